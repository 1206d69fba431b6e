#pragma once
// What a run queries, as 开始统计's box (cbRunContent) and the schedule offer it: the figures,
// the keywords' positions, or both, in the order of TScheduleRuns.

#include <QString>
#include <QStringList>

namespace vesk {

enum TRunContent { rcFigures, rcRanks, rcBoth };

inline QStringList RunContentCaptions() {
    return {QStringLiteral("查收录"), QStringLiteral("查排名"), QStringLiteral("收录和排名")};
}

} // namespace vesk
