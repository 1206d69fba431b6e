// The update window on its own (layout, elapsed time, close confirmation) and driven by a real
// update check against a local HTTP server.

#include "GuiTest.h"

#include "core/update/UCheckUpdateThread.h"
#include "gui/UFrmUpdate.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <sodium.h>

namespace vesk::test {
namespace {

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
        QVERIFY(sodium_init() >= 0);
        unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
        unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(publicKey, secretKey);
        char publicHex[2 * crypto_sign_PUBLICKEYBYTES + 1];
        sodium_bin2hex(publicHex, sizeof publicHex, publicKey, sizeof publicKey);
        // The startup probe carries the version 1.0.0.5, as a release must carry the offered one.
        const std::string program = ReadFile(VESK_STARTUP_PROBE);
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(program.data()), program.size(),
                             secretKey);

        LocalHttpServer server;
        server.Page("/u/Update.txt", "1.0.0.5\r\n", 200, "text/plain");
        server.Page("/u/Vesk", program, 200, "application/octet-stream");
        server.Page("/u/Vesk.sig", signature, 200, "application/octet-stream");
        TempDir dir;
        TFrmUpdate form;
        TModalAnswerer answerer;
        answerer.Button(false);
        bool ended = false;
        auto* thread = new TCheckUpdateThread(5); // frees itself
        thread->SetDownLoadPath(server.Url("/u/"));
        thread->SetProgramPath(dir.Path());
        thread->SetCurrentVersion("1.0.0.4");
        thread->SetPublicKey(publicHex);
        thread->SetView(&form);
        thread->SetOnTerminate([&ended](TBaseThread*) { ended = true; });
        thread->Resume();
        QTRY_VERIFY_WITH_TIMEOUT(ended, 15000);

        QVERIFY(!form.isVisible());
        QCOMPARE(form.lblVersion->text(), QStringLiteral("1.0.0.5"));
        QCOMPARE(form.lblInfo->text(), QStringLiteral("下载更新程序成功,准备更新!"));
        QCOMPARE(form.rzprgrstsProgress->value(), 100);
        QCOMPARE(answerer.Seen().size(), size_t(1));
        QCOMPARE(answerer.Seen()[0].Text, QStringLiteral("升级完成！程序将重新启动！"));
        QCOMPARE(answerer.Seen()[0].Icon, QMessageBox::Information);
        QVERIFY(std::filesystem::exists(dir.File("Vesk.bak")));
    }
};

} // namespace

VESK_GUI_TEST(FrmUpdateTest);

} // namespace vesk::test

#include "FrmUpdateTest.moc"
