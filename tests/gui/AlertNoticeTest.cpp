// The alerts of the window: 报警规则… reading each rule as typed and keeping them in vesk.ini,
// and the desktop notice of a run's alerts, raised through a private session bus with a stand-in
// notification service, whose click brings the alert's row forward.

#include "GuiTest.h"
#include "NotificationServer.h"
#include "UnattendedFolder.h"

#include "core/frame/Alerts.h"
#include "gui/AlertNotices.h"
#include "gui/AlertRulesDialog.h"
#include "gui/DesktopNotifier.h"
#include "gui/KeywordPanel.h"
#include "gui/Scheduler.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

namespace vesk::test {
namespace {

constexpr int kRunTimeoutMs = 30000;

} // namespace

class AlertNoticeTest : public QObject {
    Q_OBJECT

private slots:
    void rulesReadAsTyped();
    void alertLines_data();
    void alertLines();
    void noticeOfARunAndItsClick_data();
    void noticeOfARunAndItsClick();
    void failedScheduledRun_data();
    void failedScheduledRun();
};

// OK waits until every rule reads, the first refused one named beside it; the rules go into
// alerts= and the rest of vesk.ini stays as the user wrote it.
void AlertNoticeTest::rulesReadAsTyped() {
    TUnattendedFolder folder;
    folder.Settings("; kept by hand\n[vesk]\nalerts=baidu<-10%\n");
    TFrmMain window(folder.Dir.Path(), "", "");
    TModalAnswerer modal;
    QStringList shown;
    QList<bool> accepted;
    modal.Answer([&](QWidget* ADialog) {
        auto* dialog = qobject_cast<TAlertRulesDialog*>(ADialog);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("报警规则"));
        shown << dialog->memRules->toPlainText();
        accepted << dialog->btnOk->isEnabled();
        for (const QString& text : {QStringLiteral("baidu<-10%\nbaidu<<3\nalexa>"),
                                    QStringLiteral("baidu<-10%\n  rank<-5 failed\n\n")}) {
            dialog->memRules->setPlainText(text);
            shown << dialog->lblProblem->text();
            accepted << dialog->btnOk->isEnabled();
        }
        dialog->btnOk->click();
    });
    window.actAlertRules->trigger();
    QCOMPARE(modal.Seen().size(), size_t{1});
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown[0], QStringLiteral("baidu<-10%"));
    QVERIFY2(shown[1].startsWith(QStringLiteral("报警规则“baidu<<3”无法识别。规则的写法：")),
             qPrintable(shown[1]));
    QCOMPARE(shown[2], QString());
    QCOMPARE(accepted, QList<bool>({true, false, true}));
    QCOMPARE(folder.Setting("alerts"), std::string("baidu<-10% rank<-5 failed"));
    QCOMPARE(ReadFile(folder.Dir.File("vesk.ini")),
             std::string("; kept by hand\n[vesk]\nalerts=baidu<-10% rank<-5 failed\n"));
}

void AlertNoticeTest::alertLines_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("metric"); // empty: a keyword's position
    QTest::addColumn<qint64>("before");
    QTest::addColumn<qint64>("after");
    QTest::addColumn<qint64>("change");
    QTest::addColumn<double>("percent"); // 0: none
    QTest::addColumn<QString>("line");
    QTest::newRow("figure fell") << int(TAlert::akChange) << "baidu" << qint64(12000)
                                 << qint64(10000) << qint64(-2000) << -16.66
                                 << "a.com 百度收录 −16.7%（12,000 → 10,000）";
    QTest::newRow("figure rose, no percentage")
        << int(TAlert::akChange) << "google" << qint64(0) << qint64(1500) << qint64(1500) << 0.0
        << "a.com 谷歌收录 +1,500（0 → 1,500）";
    QTest::newRow("position fell") << int(TAlert::akChange) << "" << qint64(3) << qint64(11)
                                   << qint64(-8) << 0.0 << "关键词 'xx' 百度 3 → 11";
    QTest::newRow("position lost") << int(TAlert::akLost) << "" << qint64(4) << qint64(0)
                                   << qint64(0) << 0.0 << "关键词 'xx' 百度 4 → 前50名内没有";
    QTest::newRow("figure failed")
        << int(TAlert::akFailed) << "sogou" << qint64(0) << qint64(0) << qint64(0) << 0.0
        << "a.com 搜狗收录 失败：服务器返回错误 HTTP 404";
}

// Each alert in one line: the change first, with the caption of its metric as the site list
// heads it and the figures and per cent vesk-cli prints.
void AlertNoticeTest::alertLines() {
    QFETCH(int, kind);
    QFETCH(QString, metric);
    QFETCH(qint64, before);
    QFETCH(qint64, after);
    QFETCH(qint64, change);
    QFETCH(double, percent);
    QFETCH(QString, line);
    TAlert alert;
    alert.Kind = static_cast<TAlert::TKind>(kind);
    alert.Site = "a.com";
    alert.Metric = metric.isEmpty() ? nullptr : FindMetric(metric.toStdString());
    alert.Keyword = "xx";
    alert.Engine = "baidu";
    alert.Before = before;
    alert.After = after;
    alert.Change = change;
    if (percent != 0)
        alert.Percent = percent;
    alert.Depth = 50;
    alert.Reason = "HTTP 404";
    QCOMPARE(AlertLine(alert), line);
}

void AlertNoticeTest::noticeOfARunAndItsClick_data() {
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("keyword"); // the click shows the keyword, else the site
    QTest::newRow("figure and position")
        << "baidu<-10% rank<-5"
        << "统计结束：2 条报警"
        << "mine.example 百度收录 −25.0%（2,000 → 1,500）\n关键词 'tea' 必应 3 → 11"
        << false;
    QTest::newRow("position") << "rank<-5"
                              << "统计结束：1 条报警"
                              << "关键词 'tea' 必应 3 → 11" << true;
}

// A run whose figures and positions match the rules of vesk.ini ends with one notice naming
// them; its click brings the window forward at the first alert's row.
void AlertNoticeTest::noticeOfARunAndItsClick() {
    QFETCH(QString, rules);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    QFETCH(bool, keyword);
    TPrivateSessionBus bus;
    TNotificationServer server(bus.Address());
    QVERIFY(server.Registered());
    TUnattendedFolder folder;
    folder.Settings("alerts=" + rules.toStdString() + "\n");
    TFrmMain window(folder.Dir.Path(), "", "");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.cbRunContent->setCurrentIndex(2); // 收录和排名
    QTest::mouseClick(window.rzbtbtn1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(server.Notices().size(), size_t{1}, kRunTimeoutMs);
    const TNotificationServer::TNotice& notice = server.Notices()[0];
    QCOMPARE(notice.Summary, summary);
    QCOMPARE(notice.Body, body);

    // Elsewhere when the user clicks: another site, the history's tab, the window hidden.
    window.lvSearch->SelectRow(1);
    window.History->tabLower->setCurrentIndex(0);
    window.hide();
    server.Click(notice.Id);
    QTRY_VERIFY(window.isVisible());
    QCOMPARE(window.lvSearch->SelectedSite(), std::string("mine.example"));
    QCOMPARE(window.History->tabLower->currentWidget() == window.Keywords, keyword);
    if (keyword) {
        const QModelIndex current = window.Keywords->lvKeywords->currentIndex();
        QVERIFY(current.isValid());
        QCOMPARE(window.Keywords->Model().Keyword(current.row()), std::string("tea"));
    }
}

void AlertNoticeTest::failedScheduledRun_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("body"); // how the notice's body starts
    QTest::newRow("no sites") << "sites"
                              << "列表中没有站点";
    QTest::newRow("every query failed") << "queries"
                                        << "所有查询都失败了：完成 2/2，失败 2";
    QTest::newRow("a time that is no time") << "time"
                                            << "定时统计的设置无法读取：";
}

// A scheduled run that cannot be made, or whose queries all failed, is told in a notice with
// its reason, and nothing is saved.
void AlertNoticeTest::failedScheduledRun() {
    QFETCH(QString, fault);
    QFETCH(QString, body);
    TPrivateSessionBus bus;
    TNotificationServer server(bus.Address());
    QVERIFY(server.Registered());
    TUnattendedFolder folder;
    std::string at = "08:00";
    if (fault == "sites")
        WriteFile(folder.Dir.File("WebSite.xml"),
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<websites>\n</websites>\n");
    else if (fault == "queries")
        WriteFile(
            folder.Dir.File("config.xml"),
            FigureAndRankConfig(folder.Server.Url("/gone/%s"), folder.Server.Url("/bing/%s/%r")));
    else
        at = "25:00";
    folder.Settings("schedule=on\nschedule_at=" + at + "\nschedule_last=2026-03-01\n");
    TFrmMain window(folder.Dir.Path(), "", "");
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(server.Notices().size(), size_t{1}, kRunTimeoutMs);
    QCOMPARE(server.Notices()[0].Summary, QStringLiteral("定时统计失败"));
    QVERIFY2(server.Notices()[0].Body.startsWith(body), qPrintable(server.Notices()[0].Body));
    if (fault == "time")
        QVERIFY(server.Notices()[0].Body.contains(QStringLiteral("25:00")));
    QCOMPARE(window.lblProgress->text(),
             QStringLiteral("定时统计失败：") + server.Notices()[0].Body);
    QCOMPARE(folder.StoredRows("other.example"), 0);
    // Told once, not at every check after: a notice sent after the check comes next, as the
    // window's connection keeps its messages in order.
    window.Scheduler()->Check();
    window.Notifier()->Notify(QStringLiteral("after the check"), {}, [] {});
    QTRY_COMPARE(server.Notices().size(), size_t{2});
    QCOMPARE(server.Notices()[1].Summary, QStringLiteral("after the check"));
}

VESK_GUI_TEST(AlertNoticeTest);

} // namespace vesk::test

#include "AlertNoticeTest.moc"
