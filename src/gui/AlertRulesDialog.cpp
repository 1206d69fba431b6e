/*
 * Edits the alert rules one per line, converting between the space-separated string that is stored
 * and the editor's one-rule-a-line text. Each edit parses every rule again. The first refusal is
 * shown in lblProblem, and OK stays disabled while any rule is refused. Edit runs the same dialog
 * again and again until the rules are stored or the user cancels. A store that fails shows an
 * error and reopens the dialog with the typed text still in it.
 */
#include "gui/AlertRulesDialog.h"

#include "core/app/ProgramSettings.h"
#include "core/frame/Alerts.h"
#include "gui/CheckedButtons.h"
#include "gui/MessageBoxes.h"
#include "gui/QtText.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <stdexcept>

namespace vesk {
namespace {

const QString kForms =
    QStringLiteral("规则的写法：failed（查询失败）；指标、“<”或“>”、带符号的变化和可选的“%”，"
                   "如 baidu<-10%、google<-1000、alexa>+500；关键词排名的 rank<-5（下降超过5名）、"
                   "rank>+3（上升超过3名）、rank-lost（跌出结果页）。");

// Splits on any run of whitespace and drops empty pieces, so "a  b\n\nc" gives three rules. Spaces
// and line breaks both separate rules, so no rule can contain whitespace.
QStringList RulesOf(const QString& AText) {
    return AText.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

} // namespace

// A rule is accepted when ParseAlertRule throws nothing. Only std::invalid_argument is turned into
// a message; any other exception passes on to the caller.
QString AlertRuleProblem(const QString& ARule) {
    try {
        ParseAlertRule(ARule.toStdString());
        return {};
    } catch (const std::invalid_argument& e) {
        return CoreText(e.what()) + kForms;
    }
}

TAlertRulesDialog::TAlertRulesDialog(const std::string& ARules, QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("dlgAlertRules"));
    setWindowTitle(QStringLiteral("报警规则"));
    auto* layout = new QVBoxLayout(this);
    auto* caption =
        new QLabel(QStringLiteral("每行一条规则。统计结束时，符合规则的站点和关键词以桌面通知报告；"
                                  "vesk-cli 也使用这些规则。"),
                   this);
    caption->setWordWrap(true);
    layout->addWidget(caption);
    // The stored space-separated rules become one rule a line, which is the inverse of Rules().
    memRules = new QPlainTextEdit(RulesOf(Text(ARules)).join(QLatin1Char('\n')), this);
    memRules->setObjectName(QStringLiteral("memRules"));
    memRules->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(memRules, 1);
    btnOk = AddCheckedButtons(*this, *layout, lblProblem);
    resize(520, 360);
    // Check also runs once at construction, so a bad stored rule disables OK as soon as the dialog
    // opens.
    connect(memRules, &QPlainTextEdit::textChanged, this, [this] { Check(); });
    Check();
}

std::string TAlertRulesDialog::Rules() const {
    return RulesOf(memRules->toPlainText()).join(QLatin1Char(' ')).toStdString();
}

// Stops at the first refused rule. Empty text has no rules, so OK is enabled and an empty rule set
// can be saved.
void TAlertRulesDialog::Check() {
    QString problem;
    for (const QString& rule : RulesOf(memRules->toPlainText()))
        if (problem = AlertRuleProblem(rule); !problem.isEmpty())
            break;
    lblProblem->setText(problem);
    btnOk->setEnabled(problem.isEmpty());
}

bool TAlertRulesDialog::Edit(const std::string& AProgramDir, QWidget* Parent) {
    TAlertRulesDialog dialog(ProgramSetting(AProgramDir, "alerts"), Parent);
    // The same dialog object is shown again after a failed store, so the typed rules survive. A
    // cancel ends the loop and returns false.
    while (dialog.exec() == QDialog::Accepted) {
        try {
            StoreAlertRules(AProgramDir, dialog.Rules());
            return true;
        } catch (const std::exception& e) {
            ShowErrorBox(Parent, CoreText(e.what()));
        }
    }
    return false;
}

} // namespace vesk
