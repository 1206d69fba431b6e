// The status bar's line about a query run, from fixed progress figures and a fixed "now".

#include "GuiTest.h"

#include "gui/RunStatus.h"

#include <QTest>
#include <chrono>

// Tests how RunProgressText builds the status bar's line from a TRunProgress, a run state and a
// "now" passed in by the caller. Each data function fills a table, and its test function fetches
// the columns in the same order. It copies them into a fresh TRunProgress and compares the text
// for that row. FixedNow pins the clock, so wait times print the same on any day. WallClock turns
// the Qt times into the system_clock points that Wait.Until holds. TRunState is declared as a
// metatype so that QTest can use it as a column type.
Q_DECLARE_METATYPE(vesk::TRunState)

namespace vesk::test {
namespace {

// 10:30:00 local time, whatever the machine's time zone.
QDateTime FixedNow() {
    // No time spec is given, so this is local time, and the "until" values in the data are local
    // times on the same calendar.
    return QDateTime(QDate(2026, 3, 14), QTime(10, 30, 0));
}

// Goes through milliseconds since the epoch, so the QDateTime and the time_point name the same
// instant.
std::chrono::system_clock::time_point WallClock(const QDateTime& ATime) {
    return std::chrono::system_clock::time_point(
        std::chrono::milliseconds(ATime.toMSecsSinceEpoch()));
}

} // namespace

class RunStatusTest : public QObject {
    Q_OBJECT

private slots:
    void progressText_data();
    void progressText();
    void rankProgressText_data();
    void rankProgressText();
};

void RunStatusTest::progressText_data() {
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("failed");
    QTest::addColumn<bool>("waiting");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QDateTime>("until");
    QTest::addColumn<qint64>("secondsLeft");
    QTest::addColumn<TRunState>("state");
    QTest::addColumn<QString>("text");

    // soon falls on FixedNow's day and prints as a bare time; tomorrow is past midnight, so the
    // expected text carries the full date.
    const QDateTime soon(QDate(2026, 3, 14), QTime(10, 32, 5));
    const QDateTime tomorrow(QDate(2026, 3, 15), QTime(0, 10, 0));
    const auto running = TRunState::Running;
    // 200 seconds is 3×60+20, shown as "3分20秒"; the reason "pacing" is shown as 限速.
    QTest::newRow("pacing") << 90 << 45 << 2 << true << "pacing" << soon << qint64{200} << running
                            << "进度 45/90，失败 2 · 等待 www.baidu.com 至 10:32:05（限速） · "
                               "预计剩余 3分20秒";
    QTest::newRow("back-off")
        << 90 << 45 << 2 << true << "back-off" << soon << qint64{45} << running
        << "进度 45/90，失败 2 · 等待 www.baidu.com 至 10:32:05（重试等待） · "
           "预计剩余 45秒";
    // 7500 seconds is 2 h 5 min; once hours appear, the seconds are dropped ("2小时5分").
    QTest::newRow("cool-down past midnight")
        << 90 << 45 << 2 << true << "cool-down" << tomorrow << qint64{7500} << running
        << "进度 45/90，失败 2 · 等待 www.baidu.com 至 2026-03-15 00:10:00（冷却） · 预计剩余 "
           "2小时5分";
    // secondsLeft -1 means no estimate: the remaining-time part is left off entirely.
    QTest::newRow("asked to wait")
        << 90 << 45 << 2 << true << "asked to wait" << soon << qint64{-1} << running
        << "进度 45/90，失败 2 · 等待 www.baidu.com 至 10:32:05（服务要求等待）";
    QTest::newRow("proxy failing")
        << 90 << 45 << 2 << true << "proxy failing" << soon << qint64{59} << running
        << "进度 45/90，失败 2 · 等待 www.baidu.com 至 10:32:05（代理暂停） · "
           "预计剩余 59秒";
    // A wait that is over leaves its host behind; it is not shown.
    QTest::newRow("no longer waiting, no estimate yet")
        << 90 << 0 << 0 << false << "pacing" << soon << qint64{-1} << running
        << "进度 0/90，失败 0";
    // Exactly 60 seconds still shows "0秒", and 3600 seconds (next row) shows "0分".
    QTest::newRow("a minute") << 90 << 1 << 0 << false << "" << soon << qint64{60} << running
                              << "进度 1/90，失败 0 · 预计剩余 1分0秒";
    QTest::newRow("an hour") << 90 << 1 << 0 << false << "" << soon << qint64{3600} << running
                             << "进度 1/90，失败 0 · 预计剩余 1小时0分";
    // Finished and Stopped drop both the wait and the estimate, even with waiting true and a
    // nonzero secondsLeft.
    QTest::newRow("finished") << 90 << 90 << 2 << true << "pacing" << soon << qint64{0}
                              << TRunState::Finished << "完成 90/90，失败 2";
    QTest::newRow("stopped") << 90 << 45 << 2 << true << "pacing" << soon << qint64{200}
                             << TRunState::Stopped << "已停止 45/90，失败 2";
    // A total of 0 replaces the counts with its own sentence.
    QTest::newRow("nothing queued") << 0 << 0 << 0 << false << "" << soon << qint64{0}
                                    << TRunState::Finished << "没有要查询的项目";
}

void RunStatusTest::progressText() {
    QFETCH(int, total);
    QFETCH(int, done);
    QFETCH(int, failed);
    QFETCH(bool, waiting);
    QFETCH(QString, why);
    QFETCH(QDateTime, until);
    QFETCH(qint64, secondsLeft);
    QFETCH(TRunState, state);
    QFETCH(QString, text);
    TRunProgress progress;
    progress.Total = total;
    progress.Done = done;
    progress.Failed = failed;
    progress.Wait.Waiting = waiting;
    // The host is the same in every row; whether it is shown depends only on waiting.
    progress.Wait.Host = "www.baidu.com";
    progress.Wait.Why = why.toStdString();
    progress.Wait.Until = WallClock(until);
    progress.SecondsLeft = secondsLeft;
    QCOMPARE(RunProgressText(progress, state, FixedNow()), text);
}

// Rank queries are counted beside the figures, with the result pages they have read; a run of
// positions alone shows them alone.
void RunStatusTest::rankProgressText_data() {
    // Packed into lists to keep each row short; rankProgressText reads them by index.
    QTest::addColumn<QList<int>>("figures"); // total, done, failed
    QTest::addColumn<QList<int>>("ranks");   // total, done, failed, pages read
    QTest::addColumn<TRunState>("state");
    QTest::addColumn<QString>("text");
    QTest::newRow("both running")
        << QList<int>{24, 10, 1} << QList<int>{4, 2, 0, 3} << TRunState::Running
        << "进度 10/24，失败 1；排名 2/4，失败 0，已读 3 个结果页";
    // A figure total of 0 leaves only the rank part after the state word.
    QTest::newRow("positions alone finished")
        << QList<int>{0, 0, 0} << QList<int>{4, 4, 1, 7} << TRunState::Finished
        << "完成 排名 4/4，失败 1，已读 7 个结果页";
    QTest::newRow("positions alone stopped")
        << QList<int>{0, 0, 0} << QList<int>{4, 1, 0, 2} << TRunState::Stopped
        << "已停止 排名 1/4，失败 0，已读 2 个结果页";
}

void RunStatusTest::rankProgressText() {
    QFETCH(QList<int>, figures);
    QFETCH(QList<int>, ranks);
    QFETCH(TRunState, state);
    QFETCH(QString, text);
    TRunProgress progress;
    // Wait and SecondsLeft are not set in this test, so only the counts vary the text.
    progress.Total = figures[0];
    progress.Done = figures[1];
    progress.Failed = figures[2];
    progress.RankTotal = ranks[0];
    progress.RankDone = ranks[1];
    progress.RankFailed = ranks[2];
    progress.PagesRead = ranks[3];
    QCOMPARE(RunProgressText(progress, state, FixedNow()), text);
}

VESK_GUI_TEST(RunStatusTest);

} // namespace vesk::test

#include "RunStatusTest.moc"
