#pragma once
// What a report of a period holds, gathered from the store: for each site its stored figures
// day by day, its keywords' positions and its failures; and the period's biggest moves. The
// report is written as HTML by ReportHtml.h.

#include "core/engine/SearchDataItem.h"
#include "core/rank/RankCount.h"
#include "core/store/HistoryStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

// One stored row's figure of a metric: -1 where the row has none.
struct TReportPoint {
    std::string Day;
    std::int64_t Figure = -1;
};

// A metric of a site over the period. The failure is the one the store keeps (the latest that
// no later figure superseded), when it happened in the period.
struct TReportMetric {
    const TMetric* Metric = nullptr;
    std::vector<TReportPoint> Points; // by day
    std::optional<TStoredFailure> Failure;
    // The first and the last figure of the period (-1: none).
    std::int64_t First() const;
    std::int64_t Last() const;
    // Last less first, when both are there and the metric has a change.
    std::optional<std::int64_t> Change() const;
    // The change in per cent of the first figure, when that was above 0.
    std::optional<double> Percent() const;
};

// A keyword on one engine over the period: its latest row that is no failure (else its latest
// row), the first position of the period before that row, and its best position of the period.
struct TReportPosition {
    std::string Keyword;
    std::string Engine;
    std::string Day;
    TRankOutcome Latest;
    std::optional<int> First;
    std::optional<int> Best;
    std::string BestDay;
    // Up is better: 8 then 3 is +5 (PositionChange).
    std::optional<int> Change() const;
};

// A failed query of the period: of a metric, or of a keyword on an engine.
struct TReportFailure {
    std::string Day;
    const TMetric* Metric = nullptr; // null for a keyword
    std::string Keyword;
    std::string Engine;
    std::string Reason; // in the core's English words
};

struct TReportSite {
    std::string Site;
    // Each metric with a row's figure or a failure in the period, in Metrics() order.
    std::vector<TReportMetric> Metrics;
    // By keyword (in the order added), then engine.
    std::vector<TReportPosition> Positions;
    // By day.
    std::vector<TReportFailure> Failures;
};

struct TReport {
    std::string From; // "yyyy-mm-dd"
    std::string To;
    TDateTime Made{};
    std::vector<TReportSite> Sites;
};

// The report of ASites (as the site list holds them, in that order) for the calendar days AFrom
// to ATo ("yyyy-mm-dd"), as the store keeps them.
TReport GatherReport(THistoryStore& AStore, const std::vector<std::string>& ASites,
                     const std::string& AFrom, const std::string& ATo);

// A figure's or a keyword's move over the period, for the summary.
struct TReportMove {
    std::string Site;
    const TMetric* Metric = nullptr; // null for a keyword
    const TReportMetric* Figures = nullptr;
    const TReportPosition* Position = nullptr;
    // How good the move was: per cent for a figure (a rank that fell counts as a gain), places
    // for a keyword.
    double Score = 0;
};

struct TReportMoves {
    std::vector<TReportMove> FigureGains;
    std::vector<TReportMove> FigureLosses;
    std::vector<TReportMove> KeywordGains;
    std::vector<TReportMove> KeywordLosses;
};

// The AMost biggest gains and losses of the report's figures (by per cent) and keywords (by
// places), the biggest first. The moves point into AReport.
TReportMoves BiggestMoves(const TReport& AReport, size_t AMost = 5);

// Whether AText is a calendar day written "yyyy-mm-dd".
bool IsDayText(const std::string& AText);
// The day ADays before ADay ("yyyy-mm-dd").
std::string DaysBefore(const std::string& ADay, int ADays);
// The days from AFrom to ATo (0 for the same day; below 0 when ATo comes first).
int DaysBetween(const std::string& AFrom, const std::string& ATo);
// The days of a report by default: this many up to today.
inline constexpr int kReportDays = 30;

} // namespace vesk
