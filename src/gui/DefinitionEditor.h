#pragma once
// The definition workbench: one query definition's address template, expression, block
// expression, zero expression and request method beside an archived answer of its service. As
// the user types, the answer is read again and the outcome shown, with the figure (or the block
// page's mark) highlighted; an answer that failed its query shows the run's reason. 保存 writes
// the values into config.xml, every other byte of the file kept. Closing with edits not saved
// asks whether to save them first.

#include "core/engine/ArchivedAnswer.h"
#include "core/engine/Config.h"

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
    QLineEdit* edtZero;
    QLineEdit* edtAction;
    QLabel* lblOutcome;
    // Where the answer comes from: the site, the address and the status.
    QLabel* lblFacts;
    QPlainTextEdit* txtAnswer;
    QPushButton* btnSave;
    QPushButton* btnClose;

signals:
    // config.xml now holds the definition as edited.
    void Saved();

public slots:
    // Closing (Esc, 关闭, the title bar's button) with edits not saved asks first: 保存 saves
    // them, 不保存 drops them, 取消 keeps the workbench open.
    void reject() override;

private:
    // The values in the fields.
    TDefinitionValues Values() const;
    // Reads the answer again with the values in the fields.
    void Evaluate();
    // False when the values could not be written (the user was told why).
    bool Save();

    std::string FConfigFile;
    std::string FName;
    std::string FSite;
    std::string FPage;
    std::string FFinalUrl;
    // Why the answer failed its query (TArchivedAnswer::Failed); none for one to read.
    std::optional<std::string> FFailure;
    // The values as config.xml holds them.
    TDefinitionValues FSaved;
};

} // namespace vesk
