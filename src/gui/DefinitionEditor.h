#pragma once
// The definition workbench: one query definition's address template, expression and block
// expression beside an archived answer of its service. As the user types, the answer is read
// again and the outcome shown, with the figure (or the block page's mark) highlighted; 保存
// writes the three values into config.xml, every other byte of the file kept.

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vesk {

class TDefinitionEditor : public QDialog {
    Q_OBJECT
public:
    // AConfigFile: the config.xml to save into; AName: the metric key of the definition; ASite:
    // the domain the template is tried with; APage and AFinalUrl: the answer, decoded (empty
    // when none was archived); AFacts: a line about where the answer comes from.
    TDefinitionEditor(QWidget* Parent, std::string AConfigFile, std::string AName,
                      std::string ASite, const std::string& AUrl, const std::string& AEx,
                      const std::string& ABlock, std::string AZero, std::string APage,
                      std::string AFinalUrl, const QString& AFacts);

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
