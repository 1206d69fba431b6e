#pragma once
// The definition workbench: one query definition's address template, expression and block
// expression beside an archived answer of its service. As the user types, the answer is read
// again and the outcome shown, with the figure (or the block page's mark) highlighted; 保存
// writes the three values into config.xml, every other byte of the file kept.

#include "core/engine/ArchivedAnswer.h"

#include <QDialog>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vesk {

class TConfigParam;

class TDefinitionEditor : public QDialog {
    Q_OBJECT
public:
    // AConfigFile: the config.xml to save into; AName: the metric key of ADefinition; ASite:
    // the domain the template is tried with; AAnswer: the site's latest archived answer for the
    // metric, if any.
    TDefinitionEditor(QWidget* Parent, std::string AConfigFile, std::string AName,
                      std::string ASite, const TConfigParam& ADefinition,
                      const std::optional<TArchivedAnswer>& AAnswer);

    QLineEdit* edtUrl;
    QLineEdit* edtEx;
    QLineEdit* edtBlock;
    QLabel* lblOutcome;
    QPlainTextEdit* txtAnswer;
    QPushButton* btnSave;

signals:
    // config.xml now holds the definition as edited.
    void Saved();

private:
    // Reads the answer again with the values in the fields.
    void Evaluate();
    void Save();

    std::string FConfigFile;
    std::string FName;
    std::string FSite;
    std::string FZero;
    std::string FPage;
    std::string FFinalUrl;
};

} // namespace vesk
