/*
 * Shows modal message boxes, questions and file dialogs whose buttons are relabeled in Chinese.
 * Every message box goes through Show, which picks the title (the application's when none is
 * given), the default button and the button texts, and widens the box so its title fits. File
 * dialogs go through ChosenFile the same way. TQtDialogs serves the core's TDialogs calls with
 * these helpers: warnings and errors pass through CoreText first, information texts as they come.
 * TCheckedInputDialog keeps an input dialog open until its check accepts the entry.
 */
#include "gui/MessageBoxes.h"

#include "core/app/Wording.h"
#include "core/frame/VeskFrame.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpacerItem>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vesk {
namespace {

// The buttons speak the language of the rest of the window.
const QString kOkText = QStringLiteral("确定");
const QString kCancelText = QStringLiteral("取消");
const QString kYesText = QStringLiteral("是");
const QString kNoText = QStringLiteral("否");
const QString kSaveText = QStringLiteral("保存");
const QString kDiscardText = QStringLiteral("不保存");

// The width a box needs for its whole title in the window manager's title bar: the title, set in
// bold as many title bars set it, beside the window's icon and its buttons. Qt sizes a box for
// its text and buttons and leaves the title bar too little room, so a short message showed
// "Tolm… 工具".
int TitleBarWidth(const QMessageBox& ABox) {
    // The bold font stands in for the title bar's, whose real font Qt does not report.
    QFont bold = ABox.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // Eight line heights are allowed for the icon and the title bar's buttons; at a line height of
    // 16 that adds 128 pixels to the title's own width.
    return metrics.horizontalAdvance(ABox.windowTitle()) + 8 * metrics.height();
}

// Default is only applied when it is one of Buttons: ShowUpdateMessage's Yes/No box keeps the
// default Ok, which is not among its buttons, so it gets no default button.
QMessageBox::StandardButton Show(QWidget* Parent, QMessageBox::Icon Icon, const QString& Text,
                                 const QString& Title, QMessageBox::StandardButtons Buttons,
                                 QMessageBox::StandardButton Default = QMessageBox::Ok) {
    // An empty Title falls back to the application's title, so callers may pass "".
    QMessageBox box(Icon, Title.isEmpty() ? ApplicationTitle() : Title, Text, Buttons, Parent);
    if (Buttons.testFlag(Default))
        box.setDefaultButton(Default);
    // The pairs refer to the file's constants rather than copying them. box.button gives nullptr
    // for a button the box lacks, so only the buttons present are relabeled.
    const std::pair<QMessageBox::StandardButton, const QString&> texts[] = {
        {QMessageBox::Ok, kOkText},     {QMessageBox::Cancel, kCancelText},
        {QMessageBox::Yes, kYesText},   {QMessageBox::No, kNoText},
        {QMessageBox::Save, kSaveText}, {QMessageBox::Discard, kDiscardText}};
    for (const auto& [button, text] : texts)
        if (QAbstractButton* b = box.button(button))
            b->setText(text);
    // QMessageBox fixes its own size when shown, from its layout's least width: a spacer that
    // wide across the layout keeps the title whole.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(TitleBarWidth(box), 0, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    // exec returns the standard button that closed the box, which the callers compare with the
    // buttons they asked for.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// Runs a file dialog with buttons in the window's language: the chosen file, or "" when the
// user cancels.
QString ChosenFile(QFileDialog& ADialog, const QString& AAcceptText) {
    // Only the two labels are set; the dialog's other texts stay in Qt's language.
    ADialog.setLabelText(QFileDialog::Accept, AAcceptText);
    ADialog.setLabelText(QFileDialog::Reject, kCancelText);
    if (ADialog.exec() != QDialog::Accepted)
        return {};
    // value(0) yields an empty string when nothing was selected, rather than failing.
    return ADialog.selectedFiles().value(0);
}

} // namespace

// What an import did, in one message: the count added, then the lines that added nothing,
// the first few of each kind.
QString ImportSummary(const TImportResult& AResult) {
    // With 7 duplicate lines, the first 5 are listed and a line of dots follows.
    constexpr size_t kShown = 5;
    QString text = QStringLiteral("已添加 %1 个站点。").arg(AResult.Added.size());
    const auto lines = [&](const std::vector<TImportLine>& ALines, const QString& AHeading) {
        if (ALines.empty())
            return;
        // AHeading's placeholder takes the total count of the kind, not the number listed.
        text += QStringLiteral("\n\n") + AHeading.arg(ALines.size());
        for (size_t i = 0; i < std::min(ALines.size(), kShown); ++i) {
            const TImportLine& line = ALines[i];
            text += QStringLiteral("\n第 %1 行：%2")
                        .arg(QString::number(line.Number), QString::fromStdString(line.Text));
            // A line's reason is a core text, translated by CoreText; lines without one show no
            // brackets.
            if (!line.Reason.empty())
                text += QStringLiteral("（%1）").arg(CoreText(line.Reason));
        }
        if (ALines.size() > kShown)
            text += QStringLiteral("\n……");
    };
    // A kind with no lines adds nothing, so a clean import reads as the count alone.
    lines(AResult.Duplicates, QStringLiteral("已在列表中的 %1 行："));
    lines(AResult.Invalid, QStringLiteral("不是域名的 %1 行："));
    return text;
}

QString ApplicationTitle() {
    return QString::fromUtf8(kApplicationTitle);
}

// Core messages are put into Chinese wording before they reach a Qt widget.
QString CoreText(const std::string& AText) {
    return QString::fromStdString(ChineseWording(AText));
}

void ShowInformation(QWidget* Parent, const QString& Text, const QString& Title) {
    Show(Parent, QMessageBox::Information, Text, Title, QMessageBox::Ok);
}

void ShowErrorBox(QWidget* Parent, const QString& Text, const QString& Title) {
    Show(Parent, QMessageBox::Critical, Text, Title, QMessageBox::Ok);
}

void ShowWarningBox(QWidget* Parent, const QString& Text, const QString& Title) {
    Show(Parent, QMessageBox::Warning, Text, Title, QMessageBox::Ok);
}

void ShowPlain(QWidget* Parent, const QString& Text, const QString& Title) {
    Show(Parent, QMessageBox::NoIcon, Text, Title, QMessageBox::Ok);
}

bool AskOkCancel(QWidget* Parent, const QString& Text, const QString& Title) {
    return Show(Parent, QMessageBox::Question, Text, Title,
                QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

// No is the default, so pressing Enter answers No.
bool AskYesNo(QWidget* Parent, const QString& Text, const QString& Title) {
    // What follows a Yes cannot be undone: Enter alone must not do it.
    return Show(Parent, QMessageBox::Question, Text, Title, QMessageBox::Yes | QMessageBox::No,
                QMessageBox::No) == QMessageBox::Yes;
}

// Save is the default, so Enter keeps the work.
TSaveChoice AskSaveDiscardCancel(QWidget* Parent, const QString& Text, const QString& Title) {
    switch (Show(Parent, QMessageBox::Question, Text, Title,
                 QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                 QMessageBox::Save)) {
    case QMessageBox::Save:
        return TSaveChoice::scSave;
    case QMessageBox::Discard:
        return TSaveChoice::scDiscard;
    default: // Cancel, Esc or the box closed
        return TSaveChoice::scCancel;
    }
}

QString AskSaveFileName(QWidget* Parent, const QString& ACaption, const QString& ASuggestedName,
                        const QString& AFilter) {
    // The suggested name is placed in the home directory, so the dialog opens there with the name
    // filled in.
    const QFileInfo suggested(QDir::home(), ASuggestedName);
    QFileDialog dialog(Parent, ACaption, suggested.absoluteFilePath(), AFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The suffix comes from the suggested name: suggesting "list.csv" turns a typed "ranks" into
    // "ranks.csv".
    dialog.setDefaultSuffix(suggested.suffix());
    return ChosenFile(dialog, kSaveText);
}

QString AskOpenFileName(QWidget* Parent, const QString& ACaption, const QString& AFilter) {
    QFileDialog dialog(Parent, ACaption, QDir::homePath(), AFilter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile lets only a file that exists be accepted.
    dialog.setFileMode(QFileDialog::ExistingFile);
    return ChosenFile(dialog, QStringLiteral("打开"));
}

// On cancel it returns "" and leaves AContents untouched; a file that cannot be opened throws
// std::runtime_error naming the file and the system's reason.
QString AskFileToRead(QWidget* Parent, const QString& ACaption, const QString& AFilter,
                      QByteArray& AContents) {
    const QString name = AskOpenFileName(Parent, ACaption, AFilter);
    if (name.isEmpty())
        return name;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("不能读取 %1：%2").arg(name, file.errorString()).toStdString());
    AContents = file.readAll();
    return name;
}

// Any icon other than question or warning shows as information, and any button choice other than
// the two named gets Ok alone. The answer is true for Ok or Yes.
bool ShowUpdateMessage(QWidget* Parent, const TUpdateMessage& Message) {
    QMessageBox::Icon icon = QMessageBox::Information;
    if (Message.Icon == TMsgIcon::miQuestion)
        icon = QMessageBox::Question;
    else if (Message.Icon == TMsgIcon::miWarning)
        icon = QMessageBox::Warning;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if (Message.Buttons == TMsgButtons::mbOKCancel)
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
    else if (Message.Buttons == TMsgButtons::mbYesNo)
        buttons = QMessageBox::Yes | QMessageBox::No;
    const QMessageBox::StandardButton answer = Show(Parent, icon, QString::fromUtf8(Message.Text),
                                                    QString::fromUtf8(kUpdateTitle), buttons);
    return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
}

namespace {

// An input dialog that stays open while its check refuses the entry, and says why under the
// prompt.
class TCheckedInputDialog : public QInputDialog {
public:
    // The plain prompt is kept so each refusal replaces the previous reason instead of adding to
    // it.
    TCheckedInputDialog(QWidget* Parent, const QString& Prompt, const TDialogs::TInputCheck& Check)
        : QInputDialog(Parent), FPrompt(Prompt), FCheck(Check) {
        setLabelText(Prompt);
    }

    // Qt calls done for accept and reject alike; only an accepted entry is checked, so Cancel and
    // closing the box always end the dialog. An empty reason from the check means the entry is
    // accepted.
    void done(int Result) override {
        if (Result == Accepted && FCheck)
            if (const std::string reason = FCheck(textValue().toStdString()); !reason.empty()) {
                setLabelText(FPrompt + QLatin1Char('\n') + QString::fromStdString(reason));
                // The refused text is selected so the next keystroke replaces it.
                if (auto* edit = findChild<QLineEdit*>())
                    edit->selectAll();
                return;
            }
        QInputDialog::done(Result);
    }

private:
    const QString FPrompt;
    // This refers to InputQuery's Check argument, which the dialog, a local of InputQuery, never
    // outlives.
    const TDialogs::TInputCheck& FCheck;
};

} // namespace

// Value is shown as the starting entry and is overwritten only when the user accepts.
bool TQtDialogs::InputQuery(const std::string& Caption, const std::string& Prompt,
                            std::string& Value, const TInputCheck& Check) {
    TCheckedInputDialog dialog(FParent, QString::fromStdString(Prompt), Check);
    dialog.setWindowTitle(QString::fromStdString(Caption));
    dialog.setTextValue(QString::fromStdString(Value));
    dialog.setOkButtonText(kOkText);
    dialog.setCancelButtonText(kCancelText);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Value = dialog.textValue().toStdString();
    return true;
}

void TQtDialogs::ShowWarning(const std::string& Text, const std::string& Caption) {
    ShowWarningBox(FParent, CoreText(Text), QString::fromStdString(Caption));
}

// The vesk:: prefix is needed because this member's own name hides the free function. Unlike
// warnings and errors, the text is not put through CoreText.
void TQtDialogs::ShowInformation(const std::string& Text, const std::string& Caption) {
    vesk::ShowInformation(FParent, QString::fromStdString(Text), QString::fromStdString(Caption));
}

// The middle argument is ignored; the box is the same as the two-argument form's.
void TQtDialogs::ShowInformation(const std::string& Text, const std::string&,
                                 const std::string& Caption) {
    ShowInformation(Text, Caption);
}

void TQtDialogs::ShowError(const std::string& Text, const std::string& Caption) {
    ShowErrorBox(FParent, CoreText(Text), QString::fromStdString(Caption));
}

} // namespace vesk
