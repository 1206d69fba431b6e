#pragma once
// The definition workbench: a definition's fields beside an archived answer of its service. As
// the user types, the answer is read again and the outcome shown, with what the definition
// finds highlighted; an answer that failed its query shows the run's reason. 保存 writes the
// values into config.xml, every other byte of the file kept. Closing with edits not saved asks
// whether to save them first. TDefinitionEditor works on a figure definition,
// TRankDefinitionEditor (RankDefinitionEditor.h) on a rank definition.

#include "core/engine/ArchivedAnswer.h"
#include "core/engine/Config.h"
#include "core/rank/PageText.h"

#include <QDialog>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vesk {

class TConfigParam;

class TDefinitionWorkbench : public QDialog {
    Q_OBJECT
public:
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

protected:
    // AConfigFile: the config.xml to save into; AName: how the window names the definition;
    // ASite: the site of AAnswer, the latest archived answer to read, if any; AMissing: what the
    // workbench says when there is none.
    TDefinitionWorkbench(QWidget* Parent, std::string AConfigFile, QString AName,
                         const std::string& ASite, const std::optional<TArchivedAnswer>& AAnswer,
                         const QString& AMissing);

    // A field of the form holding AValue; typing in it reads the answer again.
    QLineEdit* AddField(const char* AObjectName, const QString& ALabel, const std::string& AValue);
    // Lays out the rest below the fields: the outcome, the facts, the answer's text (with AAside
    // to its right, when given) and the buttons; then reads the answer. Called last by the
    // constructor of the workbench of a kind.
    void Finish(QWidget* AAside = nullptr);
    // Reads the answer again with the values in the fields, through ShowOutcome.
    virtual void Evaluate() = 0;
    // Writes the values in the fields into AConfigFile; raises what is wrong with them or the
    // file.
    virtual void Write(const std::string& AConfigFile) = 0;
    // The outcome AText, with AMark of the answer highlighted.
    void ShowOutcome(const QString& AText, const TMatchSpan& AMark = {});

    // The answer decoded, and its final address.
    const std::string FPage;
    const std::string FFinalUrl;
    // Why the answer failed its query (TArchivedAnswer::Failed); none for one to read.
    const std::optional<std::string> FFailure;

private:
    // The texts in the fields.
    QStringList Texts() const;
    // False when the values could not be written (the user was told why).
    bool Save();

    const std::string FConfigFile;
    const QString FName;
    QFormLayout* FForm;
    std::vector<QLineEdit*> FFields;
    // The texts of the fields as config.xml holds them.
    QStringList FSaved;
};

class TDefinitionEditor : public TDefinitionWorkbench {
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

private:
    void Evaluate() override;
    void Write(const std::string& AConfigFile) override;

    // The metric key.
    const std::string FKey;
    const std::string FSite;
};

} // namespace vesk
