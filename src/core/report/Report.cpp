/*
 * Builds a TReport for a list of sites and a range of days from a THistoryStore, and picks out its
 * biggest moves. GatherReport reads the stored rows and matches each to a listed site without
 * regard to case. It turns the rows into per-metric day points and attaches the store's kept
 * failure of each metric when that failure falls in the period. It then folds consecutive position
 * rows of one site, keyword and engine into one TReportPosition through PositionOf. BiggestMoves
 * reads the finished report and returns pointers into it, so the report must outlive the moves.
 * The day helpers parse and print "yyyy-mm-dd" through std::chrono calendar types.
 */
#include "core/report/Report.h"

#include "core/app/Helpers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <utility>

namespace vesk {

namespace {

// Accepts only exactly ten characters with dashes at offsets 4 and 7. The %n count must reach 10,
// so short fields such as a one-digit month fail. ok() then rejects impossible days such as month
// 13 or day 31 of a 30-day month.
std::optional<std::chrono::year_month_day> DayOf(const std::string& AText) {
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    int read = 0;
    if (AText.size() != 10 || AText[4] != '-' || AText[7] != '-' ||
        std::sscanf(AText.c_str(), "%4d-%2u-%2u%n", &year, &month, &day, &read) != 3 || read != 10)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(day)};
    return date.ok() ? std::optional(date) : std::nullopt;
}

// Whether a kept failure's day lies in the report's period.
bool InPeriod(const std::string& ADay, const TReport& AReport) {
    // Plain string comparison works because both sides are zero-padded "yyyy-mm-dd", where text
    // order equals day order. Both bounds are inclusive.
    return ADay >= AReport.From && ADay <= AReport.To;
}

// The rows of one keyword on one engine, in day order, summed up.
TReportPosition PositionOf(const std::vector<TPositionRow>& ARows) {
    // Searches from the end for the latest row that did not fail. When every row failed, the last
    // row is shown instead. ARows must not be empty because of back(), which flush guarantees.
    const auto latest = std::find_if(ARows.rbegin(), ARows.rend(), [](const TPositionRow& ARow) {
        return ARow.Outcome.Kind != TRankOutcome::roFailed;
    });
    const TPositionRow& shown = latest == ARows.rend() ? ARows.back() : *latest;
    // Latest comes from the shown row. First, Best and BestDay start empty and are filled only
    // from rows that yield a place.
    TReportPosition position{shown.Keyword, shown.Engine, shown.Day, shown.Outcome, {}, {}, {}};
    for (const TPositionRow& row : ARows) {
        // This is the overload taking an outcome. Rows for which it gives no place are skipped for
        // First and Best.
        const std::optional<int> place = PositionOf(row.Outcome);
        if (!place)
            continue;
        // Only rows strictly before the shown row's day count for First. Example: day 1 place 8,
        // day 3 failed, day 5 place 3 gives shown day 5, First 8, Best 3 on day 5. A keyword
        // placed on one day only gets no First and so no Change.
        if (!position.First && row.Day < shown.Day)
            position.First = place;
        // The strict < keeps the earliest day among equal best places.
        if (!position.Best || *place < *position.Best) {
            position.Best = place;
            position.BestDay = row.Day;
        }
    }
    return position;
}

} // namespace

// Points of -1 are skipped. The result is -1 when no point has a figure.
std::int64_t TReportMetric::First() const {
    const auto first = std::find_if(Points.begin(), Points.end(),
                                    [](const TReportPoint& APoint) { return APoint.Figure != -1; });
    return first == Points.end() ? -1 : first->Figure;
}

std::int64_t TReportMetric::Last() const {
    const auto last = std::find_if(Points.rbegin(), Points.rend(),
                                   [](const TReportPoint& APoint) { return APoint.Figure != -1; });
    return last == Points.rend() ? -1 : last->Figure;
}

// When First() finds a figure, Last() finds one too, so the subtraction always has two real
// figures.
std::optional<std::int64_t> TReportMetric::Change() const {
    if (!Metric->HasChange() || First() == -1)
        return std::nullopt;
    return Last() - First();
}

std::optional<double> TReportMetric::Percent() const {
    const std::optional<std::int64_t> change = Change();
    if (!change || First() <= 0)
        return std::nullopt;
    // Example: first 200, last 250 gives change 50 and 25.0 per cent. A first figure of 0 returns
    // nullopt rather than dividing by zero.
    return static_cast<double>(*change) * 100.0 / static_cast<double>(First());
}

std::optional<int> TReportPosition::Change() const {
    // Compares the First place with the Latest outcome.
    return PositionChange(First, Latest);
}

TReport GatherReport(THistoryStore& AStore, const std::vector<std::string>& ASites,
                     const std::string& AFrom, const std::string& ATo) {
    // Made is stamped with the time of gathering, not the end of the period.
    TReport report{AFrom, ATo, Now(), {}};
    // bySite maps each lowered name to its index in Sites. With two names differing only in case,
    // emplace keeps the first index, yet both still get an entry in Sites.
    std::map<std::string, size_t> bySite;
    for (const std::string& site : ASites) {
        bySite.emplace(LowerAscii(site), report.Sites.size());
        report.Sites.push_back({site, {}, {}, {}});
    }
    // The returned pointer stays valid because Sites is not resized after the loop above.
    const auto siteOf = [&](const std::string& ASite) -> TReportSite* {
        const auto found = bySite.find(LowerAscii(ASite));
        return found == bySite.end() ? nullptr : &report.Sites[found->second];
    };

    // Each site gets one slot per metric, indexed by TMetric::Index, so every Index from Metrics()
    // must be below 9.
    std::vector<std::array<TReportMetric, 9>> metrics(report.Sites.size());
    for (size_t i = 0; i < metrics.size(); ++i)
        for (const TMetric& metric : Metrics())
            metrics[i][static_cast<size_t>(metric.Index)].Metric = &metric;
    // A row's day is the one the store keeps it under, which a team's database counts in its
    // own time zone.
    std::vector<std::pair<size_t, THistoryRow>> rows;
    // Rows of sites not in ASites are dropped. The pointer difference recovers the site's index.
    AStore.ForEachRow(AFrom, ATo, [&](const THistoryRow& ARow) {
        if (const TReportSite* site = siteOf(ARow.WebSite))
            rows.emplace_back(static_cast<size_t>(site - report.Sites.data()), ARow);
    });
    // Times are gathered so DaysOf can convert them in one call. days[i] belongs to rows[i].
    std::vector<TDateTime> times;
    for (const auto& row : rows)
        times.push_back(row.second.Time);
    const std::vector<std::string> days = AStore.DaysOf(times);
    // Every metric of the row's site gets a point, -1 included, so a missing figure becomes a gap
    // in its chart.
    for (size_t i = 0; i < rows.size(); ++i)
        for (TReportMetric& metric : metrics[rows[i].first])
            metric.Points.push_back(
                {days[i], rows[i].second.Figures[static_cast<size_t>(metric.Metric->Index)]});
    // Read as one entry per site in ASites order, then one optional failure per metric index, in
    // parallel with report.Sites.
    const std::vector<TStoredFailures> failures = AStore.FailuresOf(ASites);
    for (size_t i = 0; i < report.Sites.size(); ++i) {
        TReportSite& site = report.Sites[i];
        for (TReportMetric& metric : metrics[i]) {
            const std::optional<TStoredFailure>& failure =
                failures[i][static_cast<size_t>(metric.Metric->Index)];
            if (failure && InPeriod(failure->Day, report)) {
                metric.Failure = failure;
                site.Failures.push_back({failure->Day, metric.Metric, {}, {}, failure->Reason});
            }
            // A metric with only -1 points and no failure in the period is left out of the site.
            const bool figures =
                std::any_of(metric.Points.begin(), metric.Points.end(),
                            [](const TReportPoint& APoint) { return APoint.Figure != -1; });
            if (figures || metric.Failure)
                site.Metrics.push_back(std::move(metric));
        }
    }

    // keyword buffers consecutive rows of one site, keyword and engine. Rows of one group that
    // arrive apart become separate positions.
    std::vector<TPositionRow> keyword;
    const auto flush = [&] {
        if (keyword.empty())
            return;
        // Groups of sites not in ASites are discarded.
        if (TReportSite* site = siteOf(keyword.front().Site))
            site->Positions.push_back(PositionOf(keyword));
        keyword.clear();
    };
    AStore.Positions().ForEachPosition(AFrom, ATo, [&](const TPositionRow& ARow) {
        if (!keyword.empty() &&
            (!SameText(keyword.front().Site, ARow.Site) ||
             keyword.front().Keyword != ARow.Keyword || keyword.front().Engine != ARow.Engine))
            flush();
        keyword.push_back(ARow);
        // Every failed position row is listed, whereas for metrics only the store's kept failure
        // is.
        if (ARow.Outcome.Kind == TRankOutcome::roFailed)
            if (TReportSite* site = siteOf(ARow.Site))
                site->Failures.push_back(
                    {ARow.Day, nullptr, ARow.Keyword, ARow.Engine, ARow.Outcome.Reason});
    });
    // The last group has no following row to trigger its flush.
    flush();
    // stable_sort keeps insertion order within a day. Metric failures, in Metrics() order,
    // therefore stay ahead of keyword failures on the same day.
    for (TReportSite& site : report.Sites)
        std::stable_sort(
            site.Failures.begin(), site.Failures.end(),
            [](const TReportFailure& A, const TReportFailure& B) { return A.Day < B.Day; });
    return report;
}

TReportMoves BiggestMoves(const TReport& AReport, size_t AMost) {
    TReportMoves moves;
    for (const TReportSite& site : AReport.Sites) {
        for (const TReportMetric& metric : site.Metrics)
            if (const std::optional<double> percent = metric.Percent(); percent && *percent != 0) {
                // When smaller is better the sign flips. Example: a rank going from 100 to 80 is
                // -20 per cent and scores +20, a gain.
                const double score = metric.Metric->SmallerIsBetter ? -*percent : *percent;
                (score > 0 ? moves.FigureGains : moves.FigureLosses)
                    .push_back({site.Site, metric.Metric, &metric, nullptr, score});
            }
        // The score is the change in places, positive for a rise.
        for (const TReportPosition& position : site.Positions)
            if (const std::optional<int> change = position.Change(); change && *change != 0)
                (*change > 0 ? moves.KeywordGains : moves.KeywordLosses)
                    .push_back(
                        {site.Site, nullptr, nullptr, &position, static_cast<double>(*change)});
    }
    // Gains are sorted by falling score and losses by rising score, so the most negative comes
    // first. Stable sorting keeps site and metric order among ties. Each list is then cut to
    // AMost.
    const auto keep = [AMost](std::vector<TReportMove>& AMoves, bool AGains) {
        std::stable_sort(AMoves.begin(), AMoves.end(),
                         [AGains](const TReportMove& A, const TReportMove& B) {
                             return AGains ? A.Score > B.Score : A.Score < B.Score;
                         });
        if (AMoves.size() > AMost)
            AMoves.resize(AMost);
    };
    keep(moves.FigureGains, true);
    keep(moves.FigureLosses, false);
    keep(moves.KeywordGains, true);
    keep(moves.KeywordLosses, false);
    return moves;
}

bool IsDayText(const std::string& AText) {
    return DayOf(AText).has_value();
}

// DayOf is dereferenced unchecked, so both arguments must already be valid day text (see
// IsDayText). A day and the next give 1.
int DaysBetween(const std::string& AFrom, const std::string& ATo) {
    return static_cast<int>(
        (std::chrono::sys_days(*DayOf(ATo)) - std::chrono::sys_days(*DayOf(AFrom))).count());
}

// Working through sys_days carries the subtraction across month and year ends. A negative ADays
// moves forward. ADay must be valid day text.
std::string DaysBefore(const std::string& ADay, int ADays) {
    const std::chrono::year_month_day day{std::chrono::sys_days(*DayOf(ADay)) -
                                          std::chrono::days(ADays)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

} // namespace vesk
