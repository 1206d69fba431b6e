#pragma once
// The report's own words in English (vesk-cli) and Chinese (the window), side by side in one
// table, so that neither language lacks a caption the other has.

#include "core/engine/SearchDataItem.h"

#include <string>
#include <string_view>

namespace vesk {

enum TReportLanguage { rlEnglish, rlChinese };

enum TReportCaption {
    rcTitle,
    rcPeriod,
    rcMade,
    rcVersion,
    rcSummary,
    rcFigureGains,
    rcFigureLosses,
    rcKeywordGains,
    rcKeywordLosses,
    rcNoMoves,
    rcSite,
    rcMetric,
    rcLatest,
    rcFirst,
    rcChange,
    rcPositions,
    rcKeyword,
    rcEngine,
    rcBest,
    rcFailures,
    rcDay,
    rcWhat,
    rcReason,
    rcNoData,
    rcNoSites,
    rcFailed,
    rcNotInTop, // followed by the depth in English, preceded by it in Chinese
    rcCount
};

std::string_view Caption(TReportCaption ACaption, TReportLanguage ALanguage);
// The metric's name: "Baidu pages", "百度收录".
std::string_view MetricCaption(const TMetric& AMetric, TReportLanguage ALanguage);
// "not in top 50", "50名外".
std::string NotInTopText(int ADepth, TReportLanguage ALanguage);
// A failure's reason, in Chinese where the core's wording table knows it.
std::string ReasonText(const std::string& AReason, TReportLanguage ALanguage);

} // namespace vesk
