#pragma once
// The status bar's line about the query run: how far it is, what it waits for and how long it
// may still take, in the words the window uses.

#include "core/engine/USearchSite.h"

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace vesk {

enum class TRunState {
    Running,
    Finished,
    // Ended by the user before every item had ended.
    Stopped,
};

// "45秒", "3分20秒", "2小时5分".
QString DurationText(std::int64_t ASeconds);

// "进度 45/90，失败 2 · 等待 www.baidu.com 至 10:32:05（限速） · 预计剩余 3分20秒" while running,
// "完成 90/90，失败 2" or "已停止 45/90，失败 2" after. The wait's time is local, with its date
// when that is not ANow's. A run that queued nothing reads "没有要查询的项目" once over.
QString RunProgressText(const TRunProgress& AProgress, TRunState AState, const QDateTime& ANow);

// "www.baidu.com：所有代理都失败了（proxy http://p:3128: connection refused；…），等待至 10:42:00".
QString NoticeText(const TRunNotice& ANotice, const QDateTime& ANow);

} // namespace vesk
