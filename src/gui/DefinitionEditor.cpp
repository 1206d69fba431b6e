/*
 * A workbench for trying a query definition against its latest archived page. TDefinitionWorkbench
 * holds the decoded page, its final URL and any archived failure, plus the answer pane and the
 * Save and Close buttons. A subclass adds line fields with AddField, then calls Finish, which
 * snapshots the texts, lays everything out and evaluates once. Every field edit reruns the
 * subclass's Evaluate, which reports through ShowOutcome. Save calls the subclass's Write and
 * emits Saved, and closing with unsaved edits asks whether to save, discard or cancel.
 * TDefinitionEditor edits the five parts of a config.xml definition.
 */
#include "gui/DefinitionEditor.h"

#include "core/engine/PageMatch.h"
#include "gui/AnswerView.h"
#include "gui/MessageBoxes.h"
#include "gui/QtText.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace vesk {

namespace {

} // namespace

// With no answer, FPage and FFinalUrl are empty. FFailure holds a reason only when the archived
// answer failed, and then Evaluate never reads the page.
TDefinitionWorkbench::TDefinitionWorkbench(QWidget* Parent, std::string AConfigFile, QString AName,
                                           const std::string& ASite,
                                           const std::optional<TArchivedAnswer>& AAnswer,
                                           const QString& AMissing)
    : QDialog(Parent),
      FPage(AAnswer ? DecodePage(AAnswer->Body, AAnswer->ContentType) : std::string()),
      FFinalUrl(AAnswer ? AAnswer->FinalUrl : std::string()),
      FFailure(AAnswer && AAnswer->Failed() ? std::optional(AAnswer->Reason) : std::nullopt),
      FConfigFile(std::move(AConfigFile)), FName(std::move(AName)), FForm(new QFormLayout) {
    setObjectName(QStringLiteral("dlgDefinition"));
    setWindowTitle(QStringLiteral("测试定义 · ") + FName);
    resize(820, 560);
    lblOutcome = new QLabel(this);
    lblOutcome->setObjectName(QStringLiteral("lblOutcome"));
    lblOutcome->setTextFormat(Qt::PlainText);
    // Where the answer comes from.
    lblFacts = new QLabel(
        AAnswer ? QStringLiteral("%1 的页面，%2，状态 %3")
                      .arg(Text(ASite), Text(FFinalUrl), QString::number(AAnswer->Status))
                : AMissing,
        this);
    lblFacts->setObjectName(QStringLiteral("lblFacts"));
    lblFacts->setTextFormat(Qt::PlainText);
    txtAnswer = new QPlainTextEdit(Text(FPage), this);
    txtAnswer->setObjectName(QStringLiteral("txtAnswer"));
    txtAnswer->setReadOnly(true);
    btnSave = new QPushButton(QStringLiteral("保存"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    // Without autoDefault, Enter in a field does not press Save or Close.
    btnSave->setAutoDefault(false);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);
    connect(btnSave, &QPushButton::clicked, this, [this] { Save(); });
    // close() on a dialog goes through reject(). If the override returns without hiding the
    // dialog, the close is refused, and close() returns false.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
}

// Fields enter FFields in the order they are added, and Texts and FSaved compare in that same
// order.
QLineEdit* TDefinitionWorkbench::AddField(const char* AObjectName, const QString& ALabel,
                                          const std::string& AValue) {
    auto* edit = new QLineEdit(Text(AValue), this);
    edit->setObjectName(QLatin1String(AObjectName));
    connect(edit, &QLineEdit::textChanged, this, [this] { Evaluate(); });
    FForm->addRow(ALabel, edit);
    FFields.push_back(edit);
    return edit;
}

// Must run after every AddField so the FSaved snapshot covers all fields. Evaluate runs here
// rather than in the base constructor, because there the call would not reach the subclass's
// override.
void TDefinitionWorkbench::Finish(QWidget* AAside) {
    FSaved = Texts();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(FForm);
    layout->addWidget(lblOutcome);
    layout->addWidget(lblFacts);
    // An optional side pane shares a splitter with the page, sized 3:2.
    if (AAside) {
        auto* panes = new QSplitter(Qt::Horizontal, this);
        panes->addWidget(txtAnswer);
        panes->addWidget(AAside);
        panes->setStretchFactor(0, 3);
        panes->setStretchFactor(1, 2);
        layout->addWidget(panes, 1);
    } else {
        layout->addWidget(txtAnswer, 1);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    Evaluate();
}

// A default mark is empty, so MarkSpan clears the earlier highlight.
void TDefinitionWorkbench::ShowOutcome(const QString& AText, const TMatchSpan& AMark) {
    lblOutcome->setText(AText);
    MarkSpan(*txtAnswer, FPage, AMark);
}

QStringList TDefinitionWorkbench::Texts() const {
    QStringList texts;
    for (const QLineEdit* field : FFields)
        texts << field->text();
    return texts;
}

bool TDefinitionWorkbench::Save() {
    // The texts are captured before Write, so FSaved records what was written. A failed write
    // leaves FSaved unchanged, and closing still prompts.
    const QStringList texts = Texts();
    try {
        Write(FConfigFile);
    } catch (const std::exception& e) {
        ShowErrorBox(this, CoreText(e.what()));
        return false;
    }
    FSaved = texts;
    // Appended to the current outcome; repeated saves append it again until the next edit
    // re-evaluates.
    lblOutcome->setText(lblOutcome->text() + QStringLiteral(" · 已保存"));
    emit Saved();
    return true;
}

void TDefinitionWorkbench::reject() {
    // If nothing changed since the last save, the dialog closes without asking. A failed save or a
    // cancel keeps the dialog open.
    if (Texts() != FSaved) {
        switch (AskSaveDiscardCancel(this,
                                     QStringLiteral("定义 %1 已修改，关闭前保存吗？").arg(FName))) {
        case TSaveChoice::scSave:
            if (!Save())
                return;
            break;
        case TSaveChoice::scDiscard:
            break;
        case TSaveChoice::scCancel:
            return;
        }
    }
    QDialog::reject();
}

// The base is built before FKey and FSite, so AName and ASite are still whole when the base reads
// them, and are moved afterwards.
TDefinitionEditor::TDefinitionEditor(QWidget* Parent, std::string AConfigFile, std::string AName,
                                     std::string ASite, const TConfigParam& ADefinition,
                                     const std::optional<TArchivedAnswer>& AAnswer)
    : TDefinitionWorkbench(
          Parent, std::move(AConfigFile), Text(AName), ASite, AAnswer,
          QStringLiteral("没有保存 %1 的 %2 原始页面").arg(Text(ASite), Text(AName))),
      FKey(std::move(AName)), FSite(std::move(ASite)) {
    edtUrl = AddField("edtUrl", QStringLiteral("地址模板："), ADefinition.Url());
    edtEx = AddField("edtEx", QStringLiteral("表达式："), ADefinition.Ex());
    edtBlock = AddField("edtBlock", QStringLiteral("拦截表达式："), ADefinition.Block());
    edtZero = AddField("edtZero", QStringLiteral("零结果表达式："), ADefinition.Zero());
    edtAction = AddField("edtAction", QStringLiteral("请求方式："), ADefinition.Action());
    // Called last, after all five fields exist, as Finish requires.
    Finish();
}

// The checks run in a fixed order: URL template, then whether there is a page, then compiling,
// then an archived failure, then reading. For example, with no archived answer and a valid
// template, the result is "没有保存的页面可试". A failed answer still reports expression errors before its
// reason.
void TDefinitionEditor::Evaluate() {
    try {
        FormatUrl(edtUrl->text().toStdString(), FSite);
    } catch (const std::exception& e) {
        return ShowOutcome(QStringLiteral("地址模板错误：") + CoreText(e.what()));
    }
    // A failed answer can have an empty page and still passes this check, so its expressions are
    // compiled.
    if (FPage.empty() && !FFailure)
        return ShowOutcome(QStringLiteral("没有保存的页面可试"));
    TPageExpressions expressions;
    try {
        expressions =
            CompileExpressions(edtEx->text().toStdString(), edtBlock->text().toStdString(),
                               edtZero->text().toStdString());
    } catch (const std::exception& e) {
        return ShowOutcome(QStringLiteral("表达式错误：") + CoreText(e.what()));
    }
    // The run read nothing in such an answer, and neither does the workbench.
    if (FFailure)
        return ShowOutcome(QStringLiteral("失败：") + CoreText(*FFailure));
    TPageReading reading;
    try {
        reading = expressions.Read(FPage, FFinalUrl);
    } catch (const std::exception& e) {
        return ShowOutcome(QStringLiteral("失败：") + CoreText(e.what()));
    }
    switch (reading.Kind) {
    case TPageReading::prRead:
        return ShowOutcome(QStringLiteral("读到 %1").arg(reading.Figure), reading.Mark());
    case TPageReading::prNoFigure:
        return ShowOutcome(QStringLiteral("页面上没有数字：0"), reading.Mark());
    case TPageReading::prBlocked:
        // The reason names the block itself ("被拦截：<address>").
        return ShowOutcome(CoreText(reading.Reason), reading.Mark());
    // prFailed falls through to the shared failure text after the switch.
    case TPageReading::prFailed:
        break;
    }
    ShowOutcome(QStringLiteral("失败：") + CoreText(reading.Reason), reading.Mark());
}

void TDefinitionEditor::Write(const std::string& AConfigFile) {
    // The field values are passed in the order url, ex, block, zero, action, matching the fields
    // shown.
    SaveDefinition(AConfigFile, FKey,
                   {edtUrl->text().toStdString(), edtEx->text().toStdString(),
                    edtBlock->text().toStdString(), edtZero->text().toStdString(),
                    edtAction->text().toStdString()});
}

} // namespace vesk
