/*
 * Turns a run's site records and keyword rows into alerts against a set of rules. FiguresOf copies
 * each metric's value, failure and known change from a record, and CompareWith can then replace
 * those changes with changes against a baseline record. Rule text is parsed by ParseAlertRule,
 * split on whitespace by ParseAlertRules, and read from or written to the program settings under
 * one key. MatchAlerts checks the figure rules against sites. MatchRankAlerts checks "failed" and
 * the rank rules against keyword rows, and reads stored history only when a rank-lost rule is
 * among them.
 */
#include "core/frame/Alerts.h"

#include "core/app/Helpers.h"
#include "core/app/ProgramSettings.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <stdexcept>

namespace vesk {

namespace {
// The one settings key that StoredAlertRules reads and StoreAlertRules writes or removes.
constexpr const char* kAlertsSetting = "alerts";
} // namespace

TSiteFigures FiguresOf(const TSearchDataItem& ARecord) {
    TSiteFigures site;
    site.ID = ARecord.ID();
    site.Site = ARecord.WebSite();
    site.Time = ARecord.Time();
    site.State = ARecord.StateIndex();
    for (const TMetric& metric : Metrics()) {
        // Each metric writes the slot of its own Index, so a slot no metric of Metrics() uses
        // keeps the defaults: Value -1, no change, not failed.
        TFigure& figure = site.Figures[static_cast<size_t>(metric.Index)];
        const TMetricOutcome& outcome = metric.Outcome(ARecord);
        figure.Value = metric.Value(ARecord);
        figure.Failed = outcome.Kind == ocFailed;
        figure.Reason = outcome.FailureText();
        // Change stays empty unless the metric reports a known change, and MatchAlerts then skips
        // the figure for every change rule.
        if (metric.KnownChange(ARecord))
            figure.Change = metric.Change(ARecord);
    }
    return site;
}

void CompareWith(TSiteFigures& AFigures, const std::optional<TSearchDataItem>& ABaseline) {
    for (const TMetric& metric : Metrics()) {
        TFigure& figure = AFigures.Figures[static_cast<size_t>(metric.Index)];
        // The old change is dropped first, so a metric without change, a missing baseline or a
        // failed figure ends with no change even where FiguresOf had set one.
        figure.Change.reset();
        // -1 means no figure, as in TFigure. Example: Value 1200 against a baseline of 1500 gives
        // a change of -300.
        const std::int64_t before = ABaseline ? metric.Value(*ABaseline) : -1;
        // PageRank keeps no change anywhere; a comparison adds none.
        if (metric.HasChange() && before != -1 && figure.Value != -1 && !figure.Failed)
            figure.Change = figure.Value - before;
    }
}

TAlertRule ParseAlertRule(const std::string& AText) {
    TAlertRule rule;
    rule.Text = AText;
    // "failed" in any case returns with Metric null and Rank and Lost false, which is how both
    // matchers recognise it.
    if (SameText(AText, "failed"))
        return rule;
    // Rank is set for any text starting with "rank" in any case, so "rank-lost" has both Rank and
    // Lost set.
    rule.Rank = SameText(AText.substr(0, 4), "rank");
    rule.Lost = SameText(AText, "rank-lost");
    if (rule.Lost)
        return rule;
    // The whole text must match: letters, one "<" or ">", a signed decimal and an optional "%".
    // Example: "baidu<-10%" gives Below true, Limit -10, Percent true; a space or any extra
    // character makes it throw.
    static const std::regex pattern(R"(([A-Za-z]+)([<>])([+-]?[0-9]+(?:\.[0-9]+)?)(%?))");
    std::smatch match;
    if (!std::regex_match(AText, match, pattern))
        throw std::invalid_argument("alert rule '" + AText +
                                    "': write METRIC<CHANGE or METRIC>CHANGE, e.g. baidu<-10%, "
                                    "google<-1000, alexa>+500, rank<-5, or failed or rank-lost");
    rule.Below = match[2].str() == "<";
    rule.Limit = std::stod(match[3].str());
    // Group 4 can match an empty text, so emptiness decides whether the rule is a percentage.
    rule.Percent = match[4].matched && !match[4].str().empty();
    if (rule.Rank) {
        if (rule.Percent)
            throw std::invalid_argument("alert rule '" + AText +
                                        "': a position changes by places, not by a percentage");
        // A rank rule returns with Metric null; its letters are not looked up as a metric.
        return rule;
    }
    rule.Metric = FindMetric(match[1].str());
    if (!rule.Metric)
        throw std::invalid_argument("alert rule '" + AText + "': unknown metric '" +
                                    match[1].str() + "'");
    // Only a metric that has a change can be watched; PageRank-like metrics without one are
    // refused here rather than never firing.
    if (!rule.Metric->HasChange())
        throw std::invalid_argument("alert rule '" + AText + "': " + std::string(rule.Metric->Key) +
                                    " has no change to watch");
    return rule;
}

std::vector<TAlertRule> ParseAlertRules(const std::string& ALine) {
    std::vector<TAlertRule> rules;
    std::string text;
    // The loop runs one past the end so the last word is flushed. Runs of whitespace separate
    // words, so extra spaces make no empty rules.
    for (size_t i = 0; i <= ALine.size(); ++i)
        if (i == ALine.size() || std::isspace(static_cast<unsigned char>(ALine[i]))) {
            if (!text.empty())
                rules.push_back(ParseAlertRule(text));
            text.clear();
        } else {
            text += ALine[i];
        }
    return rules;
}

std::vector<TAlertRule> StoredAlertRules(const std::string& AProgramDir) {
    try {
        return ParseAlertRules(ProgramSetting(AProgramDir, kAlertsSetting));
    } catch (const std::invalid_argument& e) {
        // The message names the settings file (folder plus kProgramSettingsName), followed by
        // ParseAlertRule's own message.
        throw std::invalid_argument(AProgramDir + kProgramSettingsName + ": " + e.what());
    }
}

void StoreAlertRules(const std::string& AProgramDir, const std::string& ALine) {
    std::string line;
    // Every rule is parsed before anything is written, so one bad rule leaves the stored line
    // untouched. Example: "  failed   rank<-5 " is stored as "failed rank<-5".
    for (const TAlertRule& rule : ParseAlertRules(ALine))
        line += (line.empty() ? "" : " ") + rule.Text;
    if (line.empty())
        RemoveProgramSetting(AProgramDir, kAlertsSetting);
    else
        SetProgramSetting(AProgramDir, kAlertsSetting, line);
}

namespace {

// The change against the earlier figure in per cent; none when the earlier figure was 0 or
// below (nothing to take a share of).
std::optional<double> PercentChange(const TFigure& AFigure) {
    if (!AFigure.Change || AFigure.Value == -1)
        return std::nullopt;
    // The earlier figure is rebuilt from the current one. Example: Value 900 with Change -100
    // gives 1000 before and -10 %.
    const std::int64_t before = AFigure.Value - *AFigure.Change;
    if (before <= 0)
        return std::nullopt;
    return static_cast<double>(*AFigure.Change) * 100.0 / static_cast<double>(before);
}

bool Exceeds(const TAlertRule& ARule, double AMeasured) {
    // The comparison is strict: a fall of exactly 10 % does not fire "baidu<-10%".
    return ARule.Below ? AMeasured < ARule.Limit : AMeasured > ARule.Limit;
}

} // namespace

std::vector<TAlert> MatchAlerts(const std::vector<TSiteFigures>& ASites,
                                const std::vector<TAlertRule>& ARules) {
    std::vector<TAlert> alerts;
    for (const TSiteFigures& site : ASites)
        for (const TAlertRule& rule : ARules) {
            // Rank rules, rank-lost included, are matched by MatchRankAlerts instead.
            if (rule.Rank)
                continue;
            TAlert alert;
            alert.Site = site.Site;
            alert.Rule = rule.Text;
            // Only "failed" reaches here with a null Metric. It yields one alert per failed metric
            // of the site, each a copy carrying that metric and its reason.
            if (!rule.Metric) {
                alert.Kind = TAlert::akFailed;
                for (const TMetric& metric : Metrics())
                    if (const TFigure& figure = site.Figures[static_cast<size_t>(metric.Index)];
                        figure.Failed) {
                        alert.Metric = &metric;
                        alert.Reason = figure.Reason;
                        alerts.push_back(alert);
                    }
                continue;
            }
            const TFigure& figure = site.Figures[static_cast<size_t>(rule.Metric->Index)];
            // A failed figure, or one with no change or no value, cannot fire a change rule.
            if (figure.Failed || !figure.Change || figure.Value == -1)
                continue;
            const std::optional<double> percent = PercentChange(figure);
            // A percent rule measures the percentage, which is none when the earlier figure was 0
            // or below; such a figure is then skipped. Other rules measure the raw change.
            const std::optional<double> measured =
                rule.Percent ? percent : std::optional(static_cast<double>(*figure.Change));
            if (!measured || !Exceeds(rule, *measured))
                continue;
            alert.Metric = rule.Metric;
            alert.Before = figure.Value - *figure.Change;
            alert.After = figure.Value;
            alert.Change = *figure.Change;
            // Percent is filled even for a raw-change rule, whenever it can be worked out.
            alert.Percent = percent;
            alerts.push_back(alert);
        }
    return alerts;
}

namespace {

// The position of each row's keyword at its latest stored outcome before the day of the
// outcome now; none when that outcome found nothing or failed, or there is none. Only the rows
// not found now are looked up.
std::vector<std::optional<int>> FoundBefore(const std::vector<TKeywordPosition>& ARows,
                                            THistoryStore& AStore) {
    std::vector<TDateTime> times;
    for (const TKeywordPosition& row : ARows)
        times.push_back(row.Time);
    // DaysOf turns all the row times into store days in one call; days[i] belongs to ARows[i].
    const std::vector<std::string> days = AStore.DaysOf(times);
    std::vector<std::optional<int>> found(ARows.size());
    for (size_t i = 0; i < ARows.size(); ++i) {
        const TKeywordPosition& row = ARows[i];
        // Only rows not found now can become lost, so the history of the others is not read.
        if (row.Outcome->Kind != TRankOutcome::roNotFound)
            continue;
        const std::vector<TPositionRow> history =
            AStore.Positions().KeywordHistory(row.Keyword.Site, row.Keyword.Text, row.Engine);
        // History is walked from its newest row back to the first row of an earlier day.
        // PositionOf gives none when that row was not found either, so a keyword that stays lost
        // alerts only on the first day.
        for (auto earlier = history.rbegin(); earlier != history.rend(); ++earlier)
            if (earlier->Day < days[i]) {
                found[i] = PositionOf(earlier->Outcome);
                break;
            }
    }
    return found;
}

} // namespace

std::vector<TAlert> MatchRankAlerts(const std::vector<TKeywordPosition>& ARows,
                                    const std::vector<TAlertRule>& ARules, THistoryStore& AStore) {
    std::vector<TAlert> alerts;
    // Without a rank-lost rule the store is not read and every entry stays empty.
    const bool lostRule = std::any_of(ARules.begin(), ARules.end(),
                                      [](const TAlertRule& ARule) { return ARule.Lost; });
    const std::vector<std::optional<int>> foundBefore =
        lostRule ? FoundBefore(ARows, AStore) : std::vector<std::optional<int>>(ARows.size());
    for (size_t i = 0; i < ARows.size(); ++i)
        for (const TAlertRule& rule : ARules) {
            const TKeywordPosition& row = ARows[i];
            const TRankOutcome& outcome = *row.Outcome;
            TAlert alert;
            alert.Site = row.Keyword.Site;
            alert.Keyword = row.Keyword.Text;
            alert.Engine = row.Engine;
            alert.Rule = rule.Text;
            // Depth is copied for every kind; a lost alert reports it as the depth read.
            alert.Depth = outcome.Depth;
            // Neither Rank nor Metric set means the rule is "failed"; it matches only a failed
            // query of the row.
            if (!rule.Rank && !rule.Metric) {
                if (outcome.Kind != TRankOutcome::roFailed)
                    continue;
                alert.Kind = TAlert::akFailed;
                alert.Reason = outcome.Reason;
            } else if (rule.Lost) {
                if (outcome.Kind != TRankOutcome::roNotFound || !foundBefore[i])
                    continue;
                alert.Kind = TAlert::akLost;
                alert.Before = *foundBefore[i];
            } else if (rule.Rank && row.Change && outcome.Kind == TRankOutcome::roFound &&
                       Exceeds(rule, *row.Change)) {
                // Change counts places gained, so the earlier position is Position + Change.
                // Example: now 12 with change -6 was 6 before and fires "rank<-5"; a change of
                // exactly -5 would not.
                alert.Before = outcome.Position + *row.Change;
                alert.After = outcome.Position;
                alert.Change = *row.Change;
            } else {
                continue;
            }
            alerts.push_back(alert);
        }
    return alerts;
}

} // namespace vesk
