#include "gui/MessageBoxes.h"

#include <QAbstractButton>
#include <QInputDialog>
#include <QMessageBox>
#include <utility>

namespace vesk {
namespace {

// The buttons speak the language of the rest of the window.
const QString kOkText = QStringLiteral("确定");
const QString kCancelText = QStringLiteral("取消");
const QString kYesText = QStringLiteral("是");
const QString kNoText = QStringLiteral("否");

QMessageBox::StandardButton Show(QWidget* Parent, QMessageBox::Icon Icon, const QString& Text,
                                 const QString& Title, QMessageBox::StandardButtons Buttons) {
    QMessageBox box(Icon, Title.isEmpty() ? ApplicationTitle() : Title, Text, Buttons, Parent);
    if (Buttons.testFlag(QMessageBox::Ok))
        box.setDefaultButton(QMessageBox::Ok);
    const std::pair<QMessageBox::StandardButton, const QString&> texts[] = {
        {QMessageBox::Ok, kOkText},
        {QMessageBox::Cancel, kCancelText},
        {QMessageBox::Yes, kYesText},
        {QMessageBox::No, kNoText}};
    for (const auto& [button, text] : texts)
        if (QAbstractButton* b = box.button(button))
            b->setText(text);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

QString ApplicationTitle() {
    return QString::fromUtf8(kApplicationTitle);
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

bool TQtDialogs::InputQuery(const std::string& Caption, const std::string& Prompt,
                            std::string& Value) {
    QInputDialog dialog(FParent);
    dialog.setWindowTitle(QString::fromStdString(Caption));
    dialog.setLabelText(QString::fromStdString(Prompt));
    dialog.setTextValue(QString::fromStdString(Value));
    dialog.setOkButtonText(kOkText);
    dialog.setCancelButtonText(kCancelText);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Value = dialog.textValue().toStdString();
    return true;
}

void TQtDialogs::ShowWarning(const std::string& Text, const std::string& Caption) {
    ShowWarningBox(FParent, QString::fromStdString(Text), QString::fromStdString(Caption));
}

void TQtDialogs::ShowInformation(const std::string& Text, const std::string& Caption) {
    vesk::ShowInformation(FParent, QString::fromStdString(Text), QString::fromStdString(Caption));
}

void TQtDialogs::ShowError(const std::string& Text, const std::string& Caption) {
    ShowErrorBox(FParent, QString::fromStdString(Text), QString::fromStdString(Caption));
}

} // namespace vesk
