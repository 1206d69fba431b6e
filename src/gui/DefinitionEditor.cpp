#include "gui/DefinitionEditor.h"

#include "core/engine/PageMatch.h"
#include "gui/AnswerView.h"
#include "gui/MessageBoxes.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

QString Text(const std::string& AValue) {
    return QString::fromStdString(AValue);
}

} // namespace

TDefinitionEditor::TDefinitionEditor(QWidget* Parent, std::string AConfigFile, std::string AName,
                                     std::string ASite, const TConfigParam& ADefinition,
                                     const std::optional<TArchivedAnswer>& AAnswer)
    : QDialog(Parent), FConfigFile(std::move(AConfigFile)), FName(std::move(AName)),
      FSite(std::move(ASite)),
      FPage(AAnswer ? DecodePage(AAnswer->Body, AAnswer->ContentType) : std::string()),
      FFinalUrl(AAnswer ? AAnswer->FinalUrl : std::string()),
      FFailure(AAnswer && AAnswer->Failed() ? std::optional(AAnswer->Reason) : std::nullopt),
      FSaved{ADefinition.Url(), ADefinition.Ex(), ADefinition.Block(), ADefinition.Zero(),
             ADefinition.Action()} {
    setObjectName(QStringLiteral("dlgDefinition"));
    setWindowTitle(QStringLiteral("测试定义 · ") + Text(FName));
    resize(820, 560);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const auto field = [&](const char* AObjectName, const std::string& AValue) {
        auto* edit = new QLineEdit(Text(AValue), this);
        edit->setObjectName(QLatin1String(AObjectName));
        connect(edit, &QLineEdit::textChanged, this, [this] { Evaluate(); });
        return edit;
    };
    edtUrl = field("edtUrl", FSaved.Url);
    edtEx = field("edtEx", FSaved.Ex);
    edtBlock = field("edtBlock", FSaved.Block);
    edtZero = field("edtZero", FSaved.Zero);
    edtAction = field("edtAction", FSaved.Action);
    form->addRow(QStringLiteral("地址模板："), edtUrl);
    form->addRow(QStringLiteral("表达式："), edtEx);
    form->addRow(QStringLiteral("拦截表达式："), edtBlock);
    form->addRow(QStringLiteral("零结果表达式："), edtZero);
    form->addRow(QStringLiteral("请求方式："), edtAction);
    layout->addLayout(form);
    lblOutcome = new QLabel(this);
    lblOutcome->setObjectName(QStringLiteral("lblOutcome"));
    lblOutcome->setTextFormat(Qt::PlainText);
    layout->addWidget(lblOutcome);
    // Where the answer comes from.
    lblFacts = new QLabel(
        AAnswer ? QStringLiteral("%1 的页面，%2，状态 %3")
                      .arg(Text(FSite), Text(FFinalUrl), QString::number(AAnswer->Status))
                : QStringLiteral("没有保存 %1 的 %2 原始页面").arg(Text(FSite), Text(FName)),
        this);
    lblFacts->setObjectName(QStringLiteral("lblFacts"));
    lblFacts->setTextFormat(Qt::PlainText);
    layout->addWidget(lblFacts);
    txtAnswer = new QPlainTextEdit(Text(FPage), this);
    txtAnswer->setObjectName(QStringLiteral("txtAnswer"));
    txtAnswer->setReadOnly(true);
    layout->addWidget(txtAnswer, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnSave = new QPushButton(QStringLiteral("保存"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setAutoDefault(false);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnSave, &QPushButton::clicked, this, [this] { Save(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    Evaluate();
}

void TDefinitionEditor::Evaluate() {
    TPageReading reading;
    const auto show = [&](const QString& AText) {
        lblOutcome->setText(AText);
        MarkSpan(*txtAnswer, FPage, reading.Mark());
    };
    try {
        FormatUrl(edtUrl->text().toStdString(), FSite);
    } catch (const std::exception& e) {
        return show(QStringLiteral("地址模板错误：") + CoreText(e.what()));
    }
    if (FPage.empty() && !FFailure)
        return show(QStringLiteral("没有保存的页面可试"));
    TPageExpressions expressions;
    try {
        expressions =
            CompileExpressions(edtEx->text().toStdString(), edtBlock->text().toStdString(),
                               edtZero->text().toStdString());
    } catch (const std::exception& e) {
        return show(QStringLiteral("表达式错误：") + CoreText(e.what()));
    }
    // The run read nothing in such an answer, and neither does the workbench.
    if (FFailure)
        return show(QStringLiteral("失败：") + CoreText(*FFailure));
    try {
        reading = expressions.Read(FPage, FFinalUrl);
    } catch (const std::exception& e) {
        return show(QStringLiteral("失败：") + CoreText(e.what()));
    }
    switch (reading.Kind) {
    case TPageReading::prRead:
        return show(QStringLiteral("读到 %1").arg(reading.Figure));
    case TPageReading::prNoFigure:
        return show(QStringLiteral("页面上没有数字：0"));
    case TPageReading::prBlocked:
        // The reason names the block itself ("被拦截：<address>").
        return show(CoreText(reading.Reason));
    case TPageReading::prFailed:
        break;
    }
    show(QStringLiteral("失败：") + CoreText(reading.Reason));
}

TDefinitionValues TDefinitionEditor::Values() const {
    return {edtUrl->text().toStdString(), edtEx->text().toStdString(),
            edtBlock->text().toStdString(), edtZero->text().toStdString(),
            edtAction->text().toStdString()};
}

bool TDefinitionEditor::Save() {
    const TDefinitionValues values = Values();
    try {
        SaveDefinition(FConfigFile, FName, values);
    } catch (const std::exception& e) {
        ShowErrorBox(this, CoreText(e.what()));
        return false;
    }
    FSaved = values;
    lblOutcome->setText(lblOutcome->text() + QStringLiteral(" · 已保存"));
    emit Saved();
    return true;
}

void TDefinitionEditor::reject() {
    if (Values() != FSaved) {
        switch (AskSaveDiscardCancel(
            this, QStringLiteral("定义 %1 已修改，关闭前保存吗？").arg(Text(FName)))) {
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

} // namespace vesk
