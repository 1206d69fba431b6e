/*
 * A fixed-size window that shows an update's progress: labels and a progress bar at absolute
 * positions, with texts and percentage pushed in by SetVersion, SetInfo and SetProgress. A
 * one-second timer counts the elapsed time from each show. ShowView centres it over FMainForm or
 * the screen. CloseView closes it without a question, while a close by the user asks first and
 * then calls FOnStop.
 */
#include "gui/UFrmUpdate.h"

#include "core/app/Helpers.h"
#include "gui/MessageBoxes.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>

namespace vesk {

namespace {

// Colours of the window as 0x00BBGGRR values.
QColor BgrColor(std::uint32_t Value) {
    // The low byte is red: 0x0000FF gives QColor(255, 0, 0).
    return QColor(Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF);
}

const QColor kGreen(0, 128, 0);

QLabel* MakeLabel(QWidget* Parent, const QString& Text, int X, int Y) {
    auto* label = new QLabel(Text, Parent);
    label->move(X, Y);
    // No layout places the labels, so each is sized to its text here.
    label->adjustSize();
    return label;
}

// The labels in the group box: green 13-pixel SimSun.
QLabel* MakeGroupLabel(QWidget* Parent, const QString& Text, int X, int Y, int Width = 0) {
    QLabel* label = MakeLabel(Parent, Text, X, Y);
    QFont font(QStringLiteral("SimSun"));
    font.setPixelSize(13);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kGreen);
    label->setPalette(palette);
    label->adjustSize();
    // A fixed width gives the value labels room for texts longer than their placeholders.
    if (Width > 0)
        label->resize(Width, label->height());
    return label;
}

} // namespace

TFrmUpdate::TFrmUpdate(QWidget* Parent) : QWidget(Parent, Qt::Window) {
    setWindowTitle(QStringLiteral(" 更新"));
    // Closing the main window ends the program even while this window is shown.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Every child sits at fixed coordinates inside this size.
    setFixedSize(504, 218);
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    lbl1 = MakeLabel(this, QStringLiteral("软件升级"), 155, 10);
    QFont titleFont(QStringLiteral("SimSun"));
    titleFont.setPixelSize(19);
    titleFont.setBold(true);
    lbl1->setFont(titleFont);
    lbl1->adjustSize();

    lbl2 = new QLabel(QStringLiteral("软件升级是为了完善软件，提供更佳更快更丰富的功能，\n"
                                     "更好更方便为您使用！"),
                      this);
    lbl2->setGeometry(153, 33, 351, 26);
    lbl2->setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    QPalette grey = lbl2->palette();
    grey.setColor(QPalette::WindowText, QColor(0xA0, 0xA0, 0xA0)); // button shadow
    lbl2->setPalette(grey);

    rzgrpbx1 = new QGroupBox(this);
    rzgrpbx1->setGeometry(8, 58, 479, 129);
    rzgrpbx1->setAutoFillBackground(true);
    QPalette white = rzgrpbx1->palette();
    white.setColor(QPalette::Window, Qt::white);
    rzgrpbx1->setPalette(white);

    lbl4 = MakeGroupLabel(rzgrpbx1, QStringLiteral("正在升级中"), 8, 32);
    rzprgrstsProgress = new QProgressBar(rzgrpbx1);
    rzprgrstsProgress->setGeometry(92, 28, 365, 20);
    // A range of 0 to 100 makes SetProgress take a percentage; QProgressBar leaves its value
    // unchanged for one outside it.
    rzprgrstsProgress->setRange(0, 100);
    rzprgrstsProgress->setValue(0);
    rzprgrstsProgress->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid #a0a0a0; background: white; "
                       "text-align: center; }"
                       "QProgressBar::chunk { background: qlineargradient(x1:0, y1:0, x2:1, "
                       "y2:0, stop:0 %1, stop:1 %2); }")
            .arg(BgrColor(6942606).name(), BgrColor(6605425).name()));
    lbl7 = MakeGroupLabel(rzgrpbx1, QStringLiteral("更新版本："), 8, 63);
    lblVersion = MakeGroupLabel(rzgrpbx1, QStringLiteral("版本信息"), 92, 63, 365);
    lbl8 = MakeGroupLabel(rzgrpbx1, QStringLiteral("更新状态："), 8, 86);
    lblInfo = MakeGroupLabel(rzgrpbx1, QStringLiteral("更新状态"), 92, 86, 365);
    lbl5 = MakeGroupLabel(rzgrpbx1, QStringLiteral("已用时间："), 8, 107);
    lbl6 = MakeGroupLabel(rzgrpbx1, QStringLiteral("已用时间"), 92, 107, 365);

    rzpnl_Bottom = new QWidget(this);
    // height() is already the fixed 218, so the panel sits at y 193 across the full 504 width.
    rzpnl_Bottom->setGeometry(0, height() - 25, width(), 25);
    rzpnl_Bottom->setAutoFillBackground(true);
    QPalette panel = rzpnl_Bottom->palette();
    panel.setColor(QPalette::Window, BgrColor(8968082));
    rzpnl_Bottom->setPalette(panel);
    rzvrsnfsts2 = new QLabel(rzpnl_Bottom);
    rzvrsnfsts2->setGeometry(328, 2, 165, 21);
    rzvrsnfsts2->setTextFormat(Qt::RichText);
    // The label reads rich text, so the version is escaped to show as written.
    rzvrsnfsts2->setText(
        QStringLiteral("<span style=\"color:%1\">当前版本：</span>%2")
            .arg(kGreen.name(),
                 QString::fromStdString(GetFileVersionStr("/proc/self/exe")).toHtmlEscaped()));

    tmr1 = new QTimer(this);
    // One tick a second, so FTime counts seconds; showEvent starts it.
    tmr1->setInterval(1000);
    connect(tmr1, &QTimer::timeout, this, &TFrmUpdate::tmr1Timer);
}

TFrmUpdate::~TFrmUpdate() = default;

void TFrmUpdate::SetVersion(const std::string& Text) {
    lblVersion->setText(QString::fromStdString(Text));
}

void TFrmUpdate::SetInfo(const std::string& Text) {
    lblInfo->setText(QString::fromStdString(Text));
}

void TFrmUpdate::SetProgress(int Percent) {
    rzprgrstsProgress->setValue(Percent);
}

void TFrmUpdate::ShowView() {
    // The main form's frame when there is one, else the screen's free area; with neither, the
    // window is not moved. Example: an area centred at (960, 540) and this 504×218 window, whose
    // rect centre is (251, 108), put the top-left at (709, 432).
    const QRect area = FMainForm ? FMainForm->frameGeometry()
                                 : (screen() ? screen()->availableGeometry() : QRect());
    if (area.isValid())
        move(area.center() - rect().center());
    show();
    raise();
}

void TFrmUpdate::CloseView() {
    tmr1->stop();
    // Cleared before close() so closeEvent neither asks nor calls FOnStop.
    FConfirmClose = false;
    close();
}

bool TFrmUpdate::Ask(const TUpdateMessage& Message) {
    // While this window is visible the question opens over it; otherwise over the main form.
    return ShowUpdateMessage(isVisible() ? this : FMainForm.data(), Message);
}

void TFrmUpdate::tmr1Timer() {
    ++FTime;
    ShowElapsedTime();
}

void TFrmUpdate::ShowElapsedTime() {
    lbl6->setText(QString::fromStdString(ElapsedTimeText(FTime)));
}

void TFrmUpdate::showEvent(QShowEvent* Event) {
    // Each showing counts from zero again.
    FTime = 0;
    // "0秒" from the start, not the placeholder until the first tick.
    ShowElapsedTime();
    tmr1->start();
    QWidget::showEvent(Event);
}

void TFrmUpdate::closeEvent(QCloseEvent* Event) {
    if (FConfirmClose) {
        // A refusal ignores the close: the window stays and its timer keeps running.
        if (!ShowUpdateMessage(this, kAskQuit)) {
            Event->ignore();
            return;
        }
        // Stops the update check while it runs; after its end the handler is empty.
        if (FOnStop)
            FOnStop();
    }
    tmr1->stop();
    Event->accept();
}

} // namespace vesk
