// The window left to itself: the tray and its menu, the start at login, the schedule dialog and
// the scheduled runs, on the offscreen platform (which shows no tray, yet keeps its menu).

#include "GuiTest.h"
#include "UnattendedFolder.h"

#include "gui/Autostart.h"
#include "gui/TrayIcon.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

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

} // namespace

class UnattendedTest : public QObject {
    Q_OBJECT

private slots:
    void trayMenu();
    void execArgument_data();
    void execArgument();
    void autostartEntry();
};

// The tray's menu opens the window, runs as 开始统计 does and quits through the window's own
// close, which asks about unsaved results first; the tip follows the run.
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
    QCOMPARE(tray.icon().isNull(), false);

    win.showMinimized();
    win.hide();
    tray.actOpenWindow->trigger();
    QVERIFY(win.isVisible());
    QVERIFY(!win.isMinimized());

    tray.actRunNow->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(w.Progress(), QStringLiteral("完成 2/2，失败 0"), kRunTimeoutMs);
    QCOMPARE(tray.toolTip(), QStringLiteral("Tolmi网站收录查询工具\n完成 2/2，失败 0"));

    QSignalSpy closed(&win, &TFrmMain::Closed);
    TModalAnswerer modal;
    modal.Choose(QMessageBox::Cancel);
    tray.actQuit->trigger();
    QCOMPARE(modal.Seen().size(), size_t{1});
    QCOMPARE(modal.Seen()[0].Text, QStringLiteral("查询结果还没有保存。关闭前要保存吗？"));
    QVERIFY(win.isVisible());
    QCOMPARE(closed.count(), 0);
    modal.Choose(QMessageBox::Save);
    tray.actQuit->trigger();
    QVERIFY(!win.isVisible());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(folder.StoredRows("other.example"), 1);
}

void UnattendedTest::execArgument_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/opt/vesk/Vesk" << "\"/opt/vesk/Vesk\"";
    QTest::newRow("space") << "/home/a b/Vesk" << "\"/home/a b/Vesk\"";
    // Inside the quotes '"', '`', '$' and '\' take a backslash, which the string value doubles.
    QTest::newRow("quote and dollar") << "/x/\"$y`" << "\"/x/\\\\\"\\\\$y\\\\`\"";
    QTest::newRow("backslash") << "/x\\y" << "\"/x\\\\\\\\y\"";
    QTest::newRow("percent") << "/100%/Vesk" << "\"/100%%/Vesk\"";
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

VESK_GUI_TEST(UnattendedTest);

} // namespace vesk::test

#include "UnattendedTest.moc"
