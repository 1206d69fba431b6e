// Desktop notices over a private session bus: what reaches a stand-in notification service, a
// click on a notice, and the log when there is no service or no bus.

#include "GuiTest.h"
#include "NotificationServer.h"

#include "core/pool/Logger_Unt.h"
#include "gui/DesktopNotifier.h"
#include "support/TempDir.h"

#include <QSignalSpy>
#include <QTest>
#include <filesystem>

namespace vesk::test {
namespace {

// Every entry of the daily logs in AFolder, unscrambled.
QString LogText(const TempDir& AFolder) {
    QString text;
    if (!std::filesystem::exists(AFolder.Path()))
        return text;
    for (const auto& entry : std::filesystem::directory_iterator(AFolder.Path())) {
        const std::string content = ReadFile(entry.path().string());
        size_t start = 0;
        for (size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2)
            text += QString::fromStdString(UnscrambleLogLine(content.substr(start, end - start))) +
                    QLatin1Char('\n');
    }
    return text;
}

// Points the log at a temporary folder while it exists.
class TLogFolder {
public:
    TLogFolder() { SetLogFolder(Dir.Path()); }
    ~TLogFolder() { SetLogFolder(""); }
    QString Text() const { return LogText(Dir); }
    TempDir Dir;
};

} // namespace

class DesktopNotifierTest : public QObject {
    Q_OBJECT

private slots:
    void noticeReachesTheServiceAndItsClickComesBack();
    void withoutServiceOrBusTheLogKeepsTheNotice_data();
    void withoutServiceOrBusTheLogKeepsTheNotice();
};

// The service gets the summary, the body and a default action; clicking the notice runs its own
// click, once per click, and another action or a closed notice runs nothing.
void DesktopNotifierTest::noticeReachesTheServiceAndItsClickComesBack() {
    TPrivateSessionBus bus;
    QVERIFY(!bus.Address().isEmpty());
    TNotificationServer server(bus.Address());
    QVERIFY(server.Registered());
    TDesktopNotifier notifier(nullptr);
    QStringList clicked;
    notifier.Notify(QStringLiteral("统计结束"), QStringLiteral("a.com 百度收录 −12%"),
                    [&] { clicked << QStringLiteral("first"); });
    notifier.Notify(QStringLiteral("定时统计失败"), QStringLiteral("列表中没有站点"),
                    [&] { clicked << QStringLiteral("second"); });
    QTRY_COMPARE(server.Notices().size(), size_t{2});
    const TNotificationServer::TNotice& first = server.Notices()[0];
    QCOMPARE(first.App, QCoreApplication::applicationName());
    QCOMPARE(first.Summary, QStringLiteral("统计结束"));
    QCOMPARE(first.Body, QStringLiteral("a.com 百度收录 −12%"));
    QCOMPARE(first.Actions.value(0), QStringLiteral("default"));
    QCOMPARE(first.Actions.size(), 2);
    QCOMPARE(server.Notices()[1].Summary, QStringLiteral("定时统计失败"));

    server.Click(2);
    QTRY_COMPARE(clicked, QStringList({QStringLiteral("second")}));
    server.Click(1, QStringLiteral("other"));
    server.Click(1);
    QTRY_COMPARE(clicked.size(), 2);
    QCOMPARE(clicked, QStringList({QStringLiteral("second"), QStringLiteral("first")}));
    server.Close(1);
    server.Click(1);
    server.Click(2);
    QTRY_COMPARE(clicked.size(), 3);
    QCOMPARE(clicked.last(), QStringLiteral("second"));
}

void DesktopNotifierTest::withoutServiceOrBusTheLogKeepsTheNotice_data() {
    QTest::addColumn<bool>("bus");
    QTest::newRow("bus without a notification service") << true;
    QTest::newRow("no bus at the address") << false;
}

// With nothing to show it and no tray, the notice goes into the log, and the window goes on.
void DesktopNotifierTest::withoutServiceOrBusTheLogKeepsTheNotice() {
    QFETCH(bool, bus);
    TLogFolder log;
    std::optional<TPrivateSessionBus> daemon;
    const TempDir nowhere;
    std::optional<TSessionBusAddress> noBus;
    if (bus)
        daemon.emplace();
    else
        noBus.emplace(QString::fromStdString("unix:path=" + nowhere.File("no-bus")));
    TDesktopNotifier notifier(nullptr);
    notifier.Notify(QStringLiteral("统计结束"), QStringLiteral("a.com 百度收录 −12%"), [] {});
    QTRY_VERIFY(log.Text().contains(QStringLiteral("统计结束\na.com 百度收录 −12%")));
}

VESK_GUI_TEST(DesktopNotifierTest);

} // namespace vesk::test

#include "DesktopNotifierTest.moc"
