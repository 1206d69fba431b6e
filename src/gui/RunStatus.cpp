#include "gui/RunStatus.h"

#include "core/frame/VeskFrame.h"
#include "gui/MessageBoxes.h"

#include <QStatusBar>
#include <QStringList>
#include <QTimer>

#include <chrono>

namespace vesk {
namespace {

// Often enough for the counts to look live, seldom enough to cost nothing beside the workers.
constexpr int kProgressRefreshMs = 500;
// How long a notice of the run (every proxy of a host failed) stays in the status bar.
constexpr int kNoticeMs = 30000;

// A time to wait for, local: its clock time, and its date too when it is not ANow's day (a long
// cool-down or a Retry-After may reach into another day).
QString UntilText(std::chrono::system_clock::time_point AUntil, const QDateTime& ANow) {
    using namespace std::chrono;
    const QDateTime until = QDateTime::fromMSecsSinceEpoch(
        duration_cast<milliseconds>(AUntil.time_since_epoch()).count());
    return until.toString(until.date() == ANow.toLocalTime().date()
                              ? QStringLiteral("HH:mm:ss")
                              : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString WaitText(const TRunWait& AWait, const QDateTime& ANow) {
    QString text = QStringLiteral("等待 %1 至 %2")
                       .arg(QString::fromStdString(AWait.Host), UntilText(AWait.Until, ANow));
    const QString why = CoreText(AWait.Why);
    if (!why.isEmpty())
        text += QStringLiteral("（%1）").arg(why);
    return text;
}

} // namespace

QString DurationText(std::int64_t ASeconds) {
    if (ASeconds < 60)
        return QStringLiteral("%1秒").arg(ASeconds);
    if (ASeconds < 3600)
        return QStringLiteral("%1分%2秒").arg(ASeconds / 60).arg(ASeconds % 60);
    return QStringLiteral("%1小时%2分").arg(ASeconds / 3600).arg(ASeconds % 3600 / 60);
}

QString RunProgressText(const TRunProgress& AProgress, TRunState AState, const QDateTime& ANow) {
    if (AProgress.Total + AProgress.RankTotal <= 0)
        return AState == TRunState::Running ? QString() : QStringLiteral("没有要查询的项目");
    QStringList parts;
    if (AProgress.Total > 0)
        parts << QStringLiteral("%1/%2，失败 %3")
                     .arg(AProgress.Done)
                     .arg(AProgress.Total)
                     .arg(AProgress.Failed);
    // A result page is what a rank query costs: the line counts them as it counts queries.
    if (AProgress.RankTotal > 0)
        parts << QStringLiteral("排名 %1/%2，失败 %3，已读 %4 个结果页")
                     .arg(AProgress.RankDone)
                     .arg(AProgress.RankTotal)
                     .arg(AProgress.RankFailed)
                     .arg(AProgress.PagesRead);
    const QString counts = parts.join(QStringLiteral("；"));
    if (AState == TRunState::Finished)
        return QStringLiteral("完成 ") + counts;
    if (AState == TRunState::Stopped)
        return QStringLiteral("已停止 ") + counts;
    QString text = QStringLiteral("进度 ") + counts;
    const QString separator = QStringLiteral(" · ");
    if (AProgress.Wait.Waiting)
        text += separator + WaitText(AProgress.Wait, ANow);
    if (AProgress.SecondsLeft >= 0)
        text += separator + QStringLiteral("预计剩余 ") + DurationText(AProgress.SecondsLeft);
    return text;
}

QString StoredText(int ASites, int AFigures, int APositions) {
    return QStringLiteral("已保存 %1 个站点的 %2 个结果").arg(ASites).arg(AFigures) +
           (APositions > 0 ? QStringLiteral("和 %1 个关键词排名").arg(APositions) : QString());
}

QString NoticeText(const TRunNotice& ANotice, const QDateTime& ANow) {
    QStringList failures;
    for (const std::string& failure : ANotice.Failures)
        failures << CoreText(failure);
    return QStringLiteral("%1：所有代理都失败了（%2），等待至 %3")
        .arg(QString::fromStdString(ANotice.Host), failures.join(QStringLiteral("；")),
             UntilText(ANotice.Until, ANow));
}

TRunStatus::TRunStatus(const std::unique_ptr<TVeskFrame>& AVesk, QStatusBar& ABar)
    : QLabel(&ABar), FVesk(AVesk), FBar(ABar) {
    setObjectName(QStringLiteral("lblProgress"));
    FBar.addWidget(this, 1);
    FProgressTimer = new QTimer(this);
    FProgressTimer->setObjectName(QStringLiteral("tmrProgress"));
    FProgressTimer->setInterval(kProgressRefreshMs);
    connect(FProgressTimer, &QTimer::timeout, this, [this] { ShowRunProgress(); });
}

void TRunStatus::ShowRunProgress() {
    if (!FVesk) {
        FProgressTimer->stop();
        return;
    }
    TSearchDataFrame& search = FVesk->Search();
    for (const TRunNotice& notice : search.TakeNotices())
        FBar.showMessage(NoticeText(notice, QDateTime::currentDateTime()), kNoticeMs);
    // Both read on this thread, where items are counted as ended, so they agree.
    const bool finished = search.IsRunFinished();
    QString text =
        RunProgressText(search.Progress(), finished ? TRunState::Finished : TRunState::Running,
                        QDateTime::currentDateTime());
    QStringList suspects;
    if (finished) {
        FProgressTimer->stop();
        // A definition that read nothing for a whole run is named where the run's end shows;
        // the tip lists them all.
        for (const std::string& suspect : search.SuspectDefinitions())
            suspects << QString::fromStdString(suspect);
        if (!suspects.isEmpty())
            text += QStringLiteral(" · ") + suspects.first();
    }
    ShowRunText(text);
    setToolTip(suspects.join(QLatin1Char('\n')));
    if (finished)
        return;
    if (!FProgressTimer->isActive())
        FProgressTimer->start();
}

void TRunStatus::HoldRunProgress() {
    if (!FProgressTimer->isActive())
        return; // no run followed, or its final counts are shown already
    FProgressTimer->stop();
    ShowRunText(RunProgressText(FVesk->Search().Progress(), TRunState::Stopped,
                                QDateTime::currentDateTime()));
}

void TRunStatus::RunFinished() {
    if (FProgressTimer->isActive())
        ShowRunProgress();
}

void TRunStatus::ShowRunText(const QString& AText) {
    setText(AText);
    emit RunShown(AText);
}

void TRunStatus::StopRefresh() {
    FProgressTimer->stop();
}

} // namespace vesk
