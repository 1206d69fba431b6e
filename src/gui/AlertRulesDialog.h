#pragma once
// 报警规则…: the alert rules of vesk.ini's alerts= key, which the window and vesk-cli both match
// against a run, one rule a line. Each is read as typed; OK stays disabled while one is refused,
// with the rule named beside it.

#include <QDialog>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vesk {

class TAlertRulesDialog : public QDialog {
    Q_OBJECT
public:
    // ARules: alerts= as vesk.ini keeps it (rules apart by spaces).
    TAlertRulesDialog(const std::string& ARules, QWidget* Parent);

    // Shows the rules of AProgramDir's vesk.ini until they are saved there or the dialog is
    // cancelled; a file that could not be written is named, and the dialog comes back as it was
    // left. True when saved.
    static bool Edit(const std::string& AProgramDir, QWidget* Parent);

    // alerts= as typed: the rules, apart by single spaces.
    std::string Rules() const;

    QPlainTextEdit* memRules;
    // Why OK is disabled; empty while every rule is accepted.
    QLabel* lblProblem;
    QPushButton* btnOk;

private:
    void Check();
};

// Why ARule is refused, naming it, with the rules' forms; empty for a rule that reads.
QString AlertRuleProblem(const QString& ARule);

} // namespace vesk
