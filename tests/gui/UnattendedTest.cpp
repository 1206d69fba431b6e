// The window left to itself: the tray and its menu, the start at login, the schedule dialog and
// the scheduled runs, on the offscreen platform (which shows no tray, yet keeps its menu).

#include "GuiTest.h"
#include "UnattendedFolder.h"

#include "core/frame/VeskFrame.h"
#include "gui/Autostart.h"
#include "gui/ScheduleDialog.h"
#include "gui/Scheduler.h"
#include "gui/TrayIcon.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <ctime>
#include <filesystem>

namespace vesk::test {
namespace {

constexpr int kRunTimeoutMs = 30000;

class TWindow {
public:
    explicit TWindow(const TUnattendedFolder& AFolder) : Window(AFolder.Dir.Path(), "", "") {
        Window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Window));
    }
    TFrmMain Window;
    QString Progress() const { return Window.lblProgress->text(); }
};

// XDG_CONFIG_HOME set to AFolder while it exists.
class TConfigHome {
public:
    explicit TConfigHome(const std::string& AFolder) : FBefore(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(AFolder));
    }
    ~TConfigHome() {
        if (FBefore.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", FBefore);
    }

private:
    const QByteArray FBefore;
};

// A moment of the local time.
std::time_t LocalTime(int AYear, int AMonth, int ADay, int AHour, int AMinute) {
    std::tm tm{};
    tm.tm_year = AYear - 1900;
    tm.tm_mon = AMonth - 1;
    tm.tm_mday = ADay;
    tm.tm_hour = AHour;
    tm.tm_min = AMinute;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

QStringList Items(const QComboBox& ABox) {
    QStringList items;
    for (int i = 0; i < ABox.count(); ++i)
        items << ABox.itemText(i);
    return items;
}

} // namespace

class UnattendedTest : public QObject {
    Q_OBJECT

private slots:
    void trayMenu();
    void startInTrayWithoutTray();
    void execArgument_data();
    void execArgument();
    void autostartEntry();
    void scheduleDialog();
    void scheduledRunOnceADay();
};

// The tray's menu opens the window, runs the schedule's run now and saves it, and quits through
// the window's own close, which asks about unsaved results first; the tip follows the run.
void UnattendedTest::trayMenu() {
    TUnattendedFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TTrayIcon& tray = *win.Tray();
    QCOMPARE(tray.contextMenu(), tray.pmTray);
    QStringList captions;
    for (QAction* action : tray.pmTray->actions())
        if (!action->isSeparator())
            captions << action->text();
    QCOMPARE(captions, QStringList({"打开主窗口", "立即统计", "退出"}));
    QCOMPARE(tray.toolTip(), QStringLiteral("Tolmi网站收录查询工具"));
    QVERIFY(!tray.icon().isNull());

    win.showMinimized();
    win.hide();
    tray.actOpenWindow->trigger();
    QVERIFY(win.isVisible());
    QVERIFY(!win.isMinimized());

    tray.actRunNow->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(folder.StoredRows("other.example"), 1, kRunTimeoutMs);
    QCOMPARE(w.Progress(), QStringLiteral("定时统计：已保存 2 个站点的 2 个结果"));
    QCOMPARE(tray.toolTip(), QStringLiteral("Tolmi网站收录查询工具\n完成 2/2，失败 0"));

    QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.Progress(), QStringLiteral("完成 2/2，失败 0"), kRunTimeoutMs);
    QSignalSpy closed(&win, &TFrmMain::Closed);
    TModalAnswerer modal;
    modal.Choose(QMessageBox::Cancel);
    tray.actQuit->trigger();
    QCOMPARE(modal.Seen().size(), size_t{1});
    QCOMPARE(modal.Seen()[0].Text, QStringLiteral("查询结果还没有保存。关闭前要保存吗？"));
    QVERIFY(win.isVisible());
    QCOMPARE(closed.count(), 0);
    modal.Choose(QMessageBox::Discard);
    tray.actQuit->trigger();
    QVERIFY(!win.isVisible());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(folder.StoredRows("other.example"), 1);
}

// A start at login on a desktop without a tray (the offscreen platform) shows the window
// minimised rather than nowhere.
void UnattendedTest::startInTrayWithoutTray() {
    TUnattendedFolder folder;
    folder.Settings("schedule=on\nschedule_at=08:00\nschedule_last=2999-01-01\n");
    TFrmMain window(folder.Dir.Path(), "", "");
    window.StartInTray();
    QVERIFY(!window.Tray()->isVisible());
    QVERIFY(window.isVisible());
    QVERIFY(window.windowState() & Qt::WindowMinimized);
}

void UnattendedTest::execArgument_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/opt/vesk/Vesk"
                           << "\"/opt/vesk/Vesk\"";
    QTest::newRow("space") << "/home/a b/Vesk"
                           << "\"/home/a b/Vesk\"";
    // Inside the quotes '"', '`', '$' and '\' take a backslash, which the string value doubles.
    QTest::newRow("quote and dollar") << "/x/\"$y`"
                                      << "\"/x/\\\\\"\\\\$y\\\\`\"";
    QTest::newRow("backslash") << "/x\\y"
                               << "\"/x\\\\\\\\y\"";
    QTest::newRow("percent") << "/100%/Vesk"
                             << "\"/100%%/Vesk\"";
}

void UnattendedTest::execArgument() {
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QCOMPARE(ExecArgument(program), exec);
}

// The entry goes into $XDG_CONFIG_HOME/autostart/, made when missing, and goes again.
void UnattendedTest::autostartEntry() {
    const TempDir home;
    const TConfigHome config(home.File("config"));
    const std::string entry = home.File("config/autostart/vesk.desktop");
    QCOMPARE(AutostartFile(), QString::fromStdString(entry));
    QVERIFY(!AutostartEnabled());
    SetAutostart(true, QStringLiteral("/opt/my vesk/Vesk"));
    QVERIFY(AutostartEnabled());
    QCOMPARE(QString::fromStdString(ReadFile(entry)),
             QStringLiteral("[Desktop Entry]\nType=Application\nName=Tolmi网站收录查询工具\n"
                            "Exec=\"/opt/my vesk/Vesk\" --tray\nTerminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n"));
    SetAutostart(false, {});
    QVERIFY(!AutostartEnabled());
    SetAutostart(false, {});
    // A relative XDG_CONFIG_HOME is no base directory: ~/.config stands in for it.
    const TConfigHome relative("config");
    QCOMPARE(AutostartFile(), QDir::homePath() + QStringLiteral("/.config/autostart/vesk.desktop"));
}

// 定时统计… keeps what it was given in vesk.ini, beside the user's other lines, reads it back,
// refuses a week of no days, writes and removes the start at login, and says when vesk.ini holds
// a schedule it cannot read.
void UnattendedTest::scheduleDialog() {
    TUnattendedFolder folder;
    folder.Settings("; mine\n[vesk]\nalerts=failed\n");
    const TempDir home;
    const TConfigHome config(home.File("config"));
    const std::string entry = home.File("config/autostart/vesk.desktop");
    TWindow w(folder);
    TModalAnswerer modal;
    QStringList problems;
    QList<bool> oks;
    modal.Answer([&](QWidget* ADialog) {
        auto* dialog = qobject_cast<TScheduleDialog*>(ADialog);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("定时统计"));
        QVERIFY(!dialog->chkOn->isChecked());
        QCOMPARE(dialog->edtTime->time(), QTime(8, 0));
        for (const QCheckBox* day : dialog->chkDays)
            QVERIFY(day->isChecked());
        QCOMPARE(Items(*dialog->cbRuns), Items(*w.Window.cbRunContent));
        QCOMPARE(dialog->cbRuns->currentIndex(), 0);
        QCOMPARE(dialog->chkAutostart->text(), QStringLiteral("登录时启动（最小化到托盘）"));
        QVERIFY(!dialog->chkAutostart->isChecked());
        dialog->chkOn->setChecked(true);
        dialog->edtTime->setTime(QTime(21, 30));
        for (QCheckBox* day : dialog->chkDays)
            day->setChecked(false);
        problems << dialog->lblProblem->text();
        oks << dialog->btnOk->isEnabled();
        for (size_t day = 0; day < 5; ++day)
            dialog->chkDays[day]->setChecked(true);
        problems << dialog->lblProblem->text();
        oks << dialog->btnOk->isEnabled();
        dialog->cbRuns->setCurrentIndex(2);
        dialog->chkAutostart->setChecked(true);
        dialog->btnOk->click();
    });
    w.Window.actSchedule->trigger();
    QCOMPARE(modal.Seen().size(), size_t{1});
    QCOMPARE(problems, QStringList({QStringLiteral("请至少选择一天"), QString()}));
    QCOMPARE(oks, QList<bool>({false, true}));
    const std::pair<const char*, const char*> stored[] = {{"schedule", "on"},
                                                          {"schedule_at", "21:30"},
                                                          {"schedule_days", "mon-fri"},
                                                          {"schedule_runs", "both"},
                                                          {"alerts", "failed"}};
    for (const auto& [key, value] : stored)
        QCOMPARE(folder.Setting(key), std::string(value));
    QVERIFY(ReadFile(folder.Dir.File("vesk.ini")).starts_with("; mine\n[vesk]\n"));
    // Made now, the schedule starts at its next time rather than at 21:30 gone by.
    QVERIFY(!folder.Setting("schedule_last").empty());
    QVERIFY(QString::fromStdString(ReadFile(entry))
                .contains(QStringLiteral("\nExec=") +
                          ExecArgument(QCoreApplication::applicationFilePath()) +
                          QStringLiteral(" --tray\n")));
    // The offscreen platform has no tray: closing would end the window as without a schedule.
    QVERIFY(!w.Window.Tray()->isVisible());

    modal.Answer([&](QWidget* ADialog) {
        auto* dialog = qobject_cast<TScheduleDialog*>(ADialog);
        QVERIFY(dialog);
        QVERIFY(dialog->chkOn->isChecked());
        QCOMPARE(dialog->edtTime->time(), QTime(21, 30));
        for (size_t day = 0; day < dialog->chkDays.size(); ++day)
            QCOMPARE(dialog->chkDays[day]->isChecked(), day < 5);
        QCOMPARE(dialog->cbRuns->currentIndex(), 2);
        QVERIFY(dialog->chkAutostart->isChecked());
        dialog->chkOn->setChecked(false);
        dialog->chkAutostart->setChecked(false);
        dialog->btnOk->click();
    });
    w.Window.actSchedule->trigger();
    QCOMPARE(modal.Seen().size(), size_t{2});
    QCOMPARE(folder.Setting("schedule"), std::string("off"));
    QVERIFY(!std::filesystem::exists(entry));

    folder.Settings("schedule=on\nschedule_at=25:00\n");
    modal.Choose(QMessageBox::Ok);
    modal.Answer([&](QWidget* ADialog) {
        auto* dialog = qobject_cast<TScheduleDialog*>(ADialog);
        QVERIFY(dialog);
        QVERIFY(!dialog->chkOn->isChecked());
        dialog->reject();
    });
    w.Window.actSchedule->trigger();
    QCOMPARE(modal.Seen().size(), size_t{4});
    QVERIFY2(modal.Seen()[2].Text.startsWith(QStringLiteral("定时统计的设置无法读取：")) &&
                 modal.Seen()[2].Text.contains(QStringLiteral("25:00")),
             qPrintable(modal.Seen()[2].Text));
    QCOMPARE(modal.Seen()[2].Icon, QMessageBox::Critical);
    QCOMPARE(folder.Setting("schedule_at"), std::string("25:00"));
}

// A run due when the window starts (missed while the computer was off) runs and is saved, once
// for its day: later checks that day start nothing, the next day's starts at its time.
void UnattendedTest::scheduledRunOnceADay() {
    TUnattendedFolder folder;
    folder.Settings("schedule=on\nschedule_at=08:00\nschedule_last=2026-03-01\n");
    std::time_t now = LocalTime(2026, 3, 2, 9, 0);
    TFrmMain window(folder.Dir.Path(), "", "");
    window.Scheduler()->SetClock([&] { return now; });
    QCOMPARE(window.Scheduler()->tmrSchedule->interval(), 60000);
    QVERIFY(window.Scheduler()->tmrSchedule->isActive());
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(folder.StoredRows("other.example"), 1, kRunTimeoutMs);
    QCOMPARE(window.lblProgress->text(), QStringLiteral("定时统计：已保存 2 个站点的 2 个结果"));
    QCOMPARE(folder.Setting("schedule_last"), std::string("2026-03-02"));
    const auto asked = [&] { return folder.Server.Requests("/baidu/other.example").size(); };
    QCOMPARE(asked(), size_t{1});

    for (const std::time_t later : {LocalTime(2026, 3, 2, 10, 0), LocalTime(2026, 3, 2, 23, 59),
                                    LocalTime(2026, 3, 3, 7, 59)}) {
        now = later;
        window.Scheduler()->Check();
    }
    QVERIFY(!window.Vesk()->UnsavedResults());
    QCOMPARE(asked(), size_t{1});
    QCOMPARE(folder.Setting("schedule_last"), std::string("2026-03-02"));

    now = LocalTime(2026, 3, 3, 8, 0);
    window.Scheduler()->Check();
    QCOMPARE(folder.Setting("schedule_last"), std::string("2026-03-03"));
    window.Scheduler()->Check();
    QTRY_VERIFY_WITH_TIMEOUT(asked() == 2 && window.Vesk()->Search().IsRunFinished(),
                             kRunTimeoutMs);
    QVERIFY(!window.Vesk()->UnsavedResults());
    QCOMPARE(asked(), size_t{2});
}

VESK_GUI_TEST(UnattendedTest);

} // namespace vesk::test

#include "UnattendedTest.moc"
