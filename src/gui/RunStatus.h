#pragma once
// The status bar's line about the query run: how far it is, what it waits for and how long it
// may still take, in the words the window uses.

#include "core/engine/USearchSite.h"

#include <QDateTime>
#include <QLabel>
#include <QString>
#include <cstdint>
#include <memory>

class QStatusBar;
class QTimer;

namespace vesk {

class TVeskFrame;

enum class TRunState {
    Running,
    Finished,
    // Ended by the user before every item had ended.
    Stopped,
};

// "45秒", "3分20秒", "2小时5分".
QString DurationText(std::int64_t ASeconds);

// "进度 45/90，失败 2 · 等待 www.baidu.com 至 10:32:05（限速） · 预计剩余 3分20秒" while running,
// "完成 90/90，失败 2" or "已停止 45/90，失败 2" after; a run with rank queries adds (or, without
// figures, shows alone) "排名 3/8，失败 1，已读 5 个结果页". The wait's time is local, with its
// date when that is not ANow's. A run that queued nothing reads "没有要查询的项目" once over.
QString RunProgressText(const TRunProgress& AProgress, TRunState AState, const QDateTime& ANow);

// What a save stored: "已保存 3 个站点的 24 个结果和 5 个关键词排名".
QString StoredText(int ASites, int AFigures, int APositions = 0);

// "www.baidu.com：所有代理都失败了（proxy http://p:3128: connection refused；…），等待至 10:42:00".
QString NoticeText(const TRunNotice& ANotice, const QDateTime& ANow);

// The line itself (lblProgress), at the left of the status bar: while a run goes, a timer
// (tmrProgress) refreshes it; the notices of the run pass through the bar.
class TRunStatus : public QLabel {
    Q_OBJECT
public:
    // AVesk: the window's data controller, which a reload replaces; null while none is loaded.
    TRunStatus(const std::unique_ptr<TVeskFrame>& AVesk, QStatusBar& ABar);

    // Shows where the run stands; keeps the refresh going until the run has finished.
    void ShowRunProgress();
    // Before a run is stopped: its counts are about to be reset, so the line keeps them.
    void HoldRunProgress();
    // The run has finished: its final counts show at once, not at the next refresh. Only a run
    // the line follows: one that a stop ends is already shown as stopped.
    void RunFinished();
    // No refresh until the next ShowRunProgress: the controller's counts are about to change
    // outside a run, or the controller to go.
    void StopRefresh();

signals:
    // The line about the run as just shown, for the places that repeat it (the tray's tip).
    void RunShown(const QString& AText);

private:
    // Shows the line about the run.
    void ShowRunText(const QString& AText);

    const std::unique_ptr<TVeskFrame>& FVesk;
    QStatusBar& FBar;
    QTimer* FProgressTimer;
};

} // namespace vesk
