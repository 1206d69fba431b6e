// The update window on its own (layout, elapsed time, close confirmation), driven by a real
// update check against a local HTTP server, and the whole update of the running program up to
// the new version's start.

#include "GuiTest.h"

#include "core/store/Database.h"
#include "core/update/UCheckUpdateThread.h"
#include "gui/UFrmUpdate.h"
#include "gui/UMain.h"
#include "support/LocalHttpServer.h"
#include "support/SigningKey.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <filesystem>

namespace vesk::test {
namespace {

// An update folder on a local server offering the startup probe, which carries the version
// 1.0.0.5, as a signed release, and a program folder for the check to save it in.
struct TRelease {
    TRelease() {
        Server.Page("/u/Update.txt", "1.0.0.5\r\n", 200, "text/plain");
        Server.Page("/u/Vesk", Program, 200, "application/octet-stream");
        Server.Page("/u/Vesk.sig", Key.Sign(Program), 200, "application/octet-stream");
    }
    // A check of the running version 1.0.0.4 shown in Form, started; it frees itself and sets
    // Ended when it has ended.
    void StartCheck(TFrmUpdate& Form) {
        auto* thread = new TCheckUpdateThread(5);
        thread->SetDownLoadPath(Server.Url("/u/"));
        thread->SetProgramPath(Dir.Path());
        thread->SetCurrentVersion("1.0.0.4");
        thread->SetPublicKey(Key.PublicHex);
        thread->SetView(&Form);
        thread->SetOnTerminate([this](TBaseThread*) { Ended = true; });
        thread->Resume();
    }

    const std::string Program = ReadFile(VESK_STARTUP_PROBE);
    TSigningKey Key;
    LocalHttpServer Server;
    TempDir Dir;
    bool Ended = false;
};

class FrmUpdateTest : public QObject {
    Q_OBJECT

private slots:
    void layout() {
        TFrmUpdate form;
        QVERIFY(!form.isVisible());
        QCOMPARE(form.windowTitle(), QStringLiteral(" 更新"));
        QCOMPARE(form.size(), QSize(504, 218));
        QCOMPARE(form.lbl1->text(), QStringLiteral("软件升级"));
        QCOMPARE(form.lbl4->text(), QStringLiteral("正在升级中"));
        QCOMPARE(form.lbl7->text(), QStringLiteral("更新版本："));
        QCOMPARE(form.lblVersion->text(), QStringLiteral("版本信息"));
        QCOMPARE(form.lbl8->text(), QStringLiteral("更新状态："));
        QCOMPARE(form.lblInfo->text(), QStringLiteral("更新状态"));
        QCOMPARE(form.lbl5->text(), QStringLiteral("已用时间："));
        QCOMPARE(form.lbl6->text(), QStringLiteral("已用时间"));
        QCOMPARE(form.rzprgrstsProgress->value(), 0);
        QCOMPARE(form.rzgrpbx1->geometry(), QRect(8, 58, 479, 129));
        QVERIFY(form.rzvrsnfsts2->text().contains(QStringLiteral("当前版本：")));
        QVERIFY(form.rzvrsnfsts2->text().contains(QStringLiteral(VESK_VERSION)));
        QCOMPARE(form.tmr1->interval(), 1000);
        QVERIFY(!form.testAttribute(Qt::WA_QuitOnClose)); // never keeps the program alive
    }

    void elapsedTime() {
        TFrmUpdate form;
        form.ShowView();
        QVERIFY(form.tmr1->isActive());
        QCOMPARE(form.lbl6->text(), QStringLiteral("0秒")); // before the first tick
        const auto tickTo = [&form](std::uint32_t Seconds) {
            while (form.Time() < Seconds)
                form.tmr1Timer();
            return form.lbl6->text();
        };
        QCOMPARE(tickTo(1), QStringLiteral("1秒"));
        QCOMPARE(tickTo(59), QStringLiteral("59秒"));
        QCOMPARE(tickTo(60), QStringLiteral("1分钟0秒"));
        QCOMPARE(tickTo(125), QStringLiteral("2分钟5秒"));

        // Showing again counts from 0; the timer drives the label by itself.
        form.CloseView();
        form.tmr1->setInterval(10);
        form.ShowView();
        QCOMPARE(form.Time(), 0u);
        QTRY_VERIFY(form.Time() >= 2);
        QCOMPARE(form.lbl6->text(), QString::fromStdString(ElapsedTimeText(form.Time())));
    }

    void closeConfirmation() {
        TFrmUpdate form;
        int stops = 0;
        form.SetOnStop([&stops] { ++stops; });
        form.ShowView();
        TModalAnswerer answerer;
        answerer.Button(false);
        form.close();
        QVERIFY(form.isVisible()); // Cancel keeps it open and the check running
        QCOMPARE(stops, 0);
        answerer.Button(true);
        form.close();
        QVERIFY(!form.isVisible());
        QCOMPARE(stops, 1);
        QCOMPARE(answerer.Seen().size(), size_t(2));
        QCOMPARE(answerer.Seen()[0].Title, QStringLiteral("升级程序"));
        QCOMPARE(answerer.Seen()[0].Text, QStringLiteral("确定退出更新程序吗？"));
        QCOMPARE(answerer.Seen()[0].Icon, QMessageBox::Warning);

        // Closed by the check itself: no question.
        form.ShowView();
        form.CloseView();
        QVERIFY(!form.isVisible());
        QVERIFY(!form.tmr1->isActive());
        QCOMPARE(answerer.Seen().size(), size_t(2));
        QCOMPARE(stops, 1);
    }

    // A newer signed version is downloaded while the window shows it; Cancel to the restart
    // question closes the window and leaves Vesk.bak behind.
    void downloadShownInTheWindow() {
        TRelease release;
        TFrmUpdate form;
        TModalAnswerer answerer;
        answerer.Button(false);
        release.StartCheck(form);
        QTRY_VERIFY_WITH_TIMEOUT(release.Ended, 15000);

        QVERIFY(!form.isVisible());
        QCOMPARE(form.lblVersion->text(), QStringLiteral("1.0.0.5"));
        QCOMPARE(form.lblInfo->text(), QStringLiteral("下载更新程序成功,准备更新!"));
        QCOMPARE(form.rzprgrstsProgress->value(), 100);
        QCOMPARE(answerer.Seen().size(), size_t(1));
        QCOMPARE(answerer.Seen()[0].Text, QStringLiteral("升级完成！程序将重新启动！"));
        QCOMPARE(answerer.Seen()[0].Icon, QMessageBox::Information);
        QVERIFY(std::filesystem::exists(release.Dir.File("Vesk.bak")));
    }

    // The user closes the window during the download and confirms: the check ends without
    // another question.
    void closingDuringTheDownloadEndsQuietly() {
        TRelease release;
        release.Server.Slow("/u/Vesk", release.Program); // held until the server goes
        TFrmUpdate form;
        TModalAnswerer answerer;
        release.StartCheck(form);
        QTRY_VERIFY_WITH_TIMEOUT(release.Server.Held() == 1, 15000);
        QVERIFY(form.isVisible());
        answerer.Button(true);
        form.close();
        QTRY_VERIFY_WITH_TIMEOUT(release.Ended, 15000);

        QVERIFY(!form.isVisible());
        QCOMPARE(answerer.Seen().size(), size_t(1));
        QCOMPARE(answerer.Seen()[0].Text, QStringLiteral("确定退出更新程序吗？"));
        QCOMPARE(form.lblInfo->text(), QStringLiteral("开始更新，下载更新程序"));
        QCOMPARE(release.Server.Requests("/u/Update.txt").size(), size_t(1));
        QVERIFY(!std::filesystem::exists(release.Dir.File("Vesk.bak")));
    }

    // The running program, its main window and update window as the entry makes them, updates
    // itself: after OK to the restart question it ends at once, asking nothing more, and the
    // started Vesk.bak puts the new version in place of Vesk and starts it.
    void restartEndsTheProgramAtOnce() {
        TRelease release;
        const TempDir& dir = release.Dir;
        MakeProgramFolder(dir);
        TModalAnswerer answerer;
        answerer.Button(true);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        watchdog.start(30000);
        {
            TFrmMain window(dir.Path(), release.Server.Url("/u/"), release.Key.PublicHex);
            TFrmUpdate form;
            form.SetMainForm(&window);
            window.SetUpdateView(&form);
            window.show();
            QCOMPARE(QApplication::exec(), 0);
            watchdog.stop();
            QVERIFY(!form.isVisible());
            // The check ends by itself, leaving nothing running.
            QTRY_VERIFY_WITH_TIMEOUT(window.Update() == nullptr, 15000);
        }
        QCOMPARE(answerer.Seen().size(), size_t(1));
        QCOMPARE(answerer.Seen()[0].Text, QStringLiteral("升级完成！程序将重新启动！"));
        const auto log = [&] {
            return std::filesystem::exists(dir.File("probe.log")) ? ReadFile(dir.File("probe.log"))
                                                                  : std::string();
        };
        QTRY_VERIFY_WITH_TIMEOUT(log().find("Vesk.bak: finished\n") != std::string::npos &&
                                     log().find("Vesk: started\n") != std::string::npos,
                                 15000);
        QCOMPARE(ReadFile(dir.File("Vesk")), release.Program);
    }

    // The user closes the main window while the new version downloads: the program ends, the
    // update window with it, and nothing is asked.
    void closingTheMainWindowDuringADownloadEndsTheProgram() {
        TRelease release;
        MakeProgramFolder(release.Dir);
        release.Server.Slow("/u/Vesk", release.Program); // held until the server goes
        TModalAnswerer answerer;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        watchdog.start(30000);
        {
            TFrmMain window(release.Dir.Path(), release.Server.Url("/u/"), release.Key.PublicHex);
            TFrmUpdate form;
            form.SetMainForm(&window);
            window.SetUpdateView(&form);
            window.show();
            QTimer closer;
            connect(&closer, &QTimer::timeout, [&] {
                if (release.Server.Held() == 1 && form.isVisible())
                    window.close();
            });
            closer.start(50);
            QCOMPARE(QApplication::exec(), 0);
            watchdog.stop();
            QVERIFY(!form.isVisible());
            QVERIFY(!window.isVisible());
        }
        QCOMPARE(answerer.Seen().size(), size_t(0));
        QVERIFY(!std::filesystem::exists(release.Dir.File("Vesk.bak")));
    }

private:
    // A program folder the main window loads without a question, with its running "Vesk".
    static void MakeProgramFolder(const TempDir& ADir) {
        for (const char* name : {"config.xml", "WebSite.xml"})
            WriteFile(ADir.File(name), ReadFile(std::string(VESK_SOURCE_DIR "/data/") + name));
        CreateHistoryDatabase(ADir.File(kHistoryDatabaseName));
        WriteFile(ADir.File("Vesk"), "the running version");
    }
};

} // namespace

VESK_GUI_TEST(FrmUpdateTest);

} // namespace vesk::test

#include "FrmUpdateTest.moc"
