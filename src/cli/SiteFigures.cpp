#include "cli/SiteFigures.h"

#include "core/app/Helpers.h"
#include "core/sql/Query.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <regex>
#include <stdexcept>

namespace vesk::cli {

namespace {

// The change against the earlier figure in per cent; none when the earlier figure was 0 or
// below (nothing to take a share of).
std::optional<double> PercentChange(const TFigure& AFigure) {
    if (!AFigure.Change || AFigure.Value == -1)
        return std::nullopt;
    const std::int64_t before = AFigure.Value - *AFigure.Change;
    if (before <= 0)
        return std::nullopt;
    return static_cast<double>(*AFigure.Change) * 100.0 / static_cast<double>(before);
}

} // namespace

TSiteFigures FiguresOf(const TSearchDataItem& ARecord) {
    TSiteFigures site;
    site.ID = ARecord.ID();
    site.Site = ARecord.WebSite();
    site.Time = ARecord.Time();
    site.State = ARecord.StateIndex();
    for (const TMetric& metric : Metrics()) {
        TFigure& figure = site.Figures[static_cast<size_t>(metric.Index)];
        const TMetricOutcome& outcome = metric.Outcome(ARecord);
        figure.Value = metric.Value(ARecord);
        figure.Failed = outcome.Kind == ocFailed;
        figure.Reason = outcome.FailureText();
        if (metric.KnownChange(ARecord))
            figure.Change = metric.Change(ARecord);
    }
    return site;
}

void CompareWith(TSiteFigures& AFigures, const std::optional<TSearchDataItem>& ABaseline) {
    for (const TMetric& metric : Metrics()) {
        TFigure& figure = AFigures.Figures[static_cast<size_t>(metric.Index)];
        figure.Change.reset();
        const std::int64_t before = ABaseline ? metric.Value(*ABaseline) : -1;
        // PageRank keeps no change anywhere; a comparison adds none.
        if (metric.HasChange() && before != -1 && figure.Value != -1 && !figure.Failed)
            figure.Change = figure.Value - before;
    }
}

std::vector<const TMetric*> ChosenMetrics(const std::string& AColumns,
                                          const std::vector<bool>& ADefinedAndChosen) {
    std::vector<const TMetric*> metrics;
    if (AColumns.empty()) {
        for (const TMetric& metric : Metrics())
            if (ADefinedAndChosen[static_cast<size_t>(metric.Index)])
                metrics.push_back(&metric);
        // A table's columns follow the window's order.
        std::sort(metrics.begin(), metrics.end(),
                  [](const TMetric* A, const TMetric* B) { return A->Column < B->Column; });
        return metrics;
    }
    std::vector<std::string> keys;
    SplitString(AColumns, ",", keys);
    for (const std::string& key : keys) {
        const TMetric* metric = FindMetric(key);
        if (!metric) {
            std::string known;
            for (const TMetric& each : Metrics())
                known += (known.empty() ? "" : ", ") + std::string(each.Key);
            throw std::invalid_argument("unknown column '" + key + "' (use " + known + ")");
        }
        if (std::find(metrics.begin(), metrics.end(), metric) == metrics.end())
            metrics.push_back(metric);
    }
    return metrics;
}

namespace {

std::vector<std::string> Header(const std::string& AFirst,
                                const std::vector<const TMetric*>& AMetrics) {
    std::vector<std::string> header{AFirst, "site", "date"};
    for (const TMetric* metric : AMetrics)
        header.emplace_back(metric->Key);
    return header;
}

std::string CellText(const TMetric& AMetric, const TFigure& AFigure, bool ATable) {
    if (AFigure.Failed)
        return ATable ? "failed" : "";
    const std::string text = FigureText(AMetric, AFigure.Value, AFigure.Change);
    return ATable ? GroupThousands(text) : text;
}

} // namespace

TGrid SiteGrid(const std::vector<TSiteFigures>& ASites, const std::vector<const TMetric*>& AMetrics,
               bool ATable) {
    TGrid grid{Header("ID", AMetrics)};
    for (const TSiteFigures& site : ASites) {
        std::vector<std::string> row{std::to_string(site.ID), site.Site, DateText(site.Time)};
        for (const TMetric* metric : AMetrics)
            row.push_back(
                CellText(*metric, site.Figures[static_cast<size_t>(metric->Index)], ATable));
        grid.push_back(std::move(row));
    }
    return grid;
}

TGrid HistoryGrid(const std::vector<TSiteFigures>& ARows, bool ATable) {
    // Every metric, in the window's order.
    const std::vector<const TMetric*> metrics =
        ChosenMetrics({}, std::vector<bool>(Metrics().size(), true));
    TGrid grid{Header("#", metrics)};
    for (size_t i = ARows.size(); i-- > 0;) {
        const TSiteFigures& row = ARows[i];
        std::vector<std::string> cells{std::to_string(i + 1), row.Site, DateText(row.Time)};
        for (const TMetric* metric : metrics)
            cells.push_back(
                CellText(*metric, row.Figures[static_cast<size_t>(metric->Index)], ATable));
        grid.push_back(std::move(cells));
    }
    return grid;
}

TAlertRule ParseAlertRule(const std::string& AText) {
    TAlertRule rule;
    rule.Text = AText;
    if (SameText(AText, "failed"))
        return rule;
    rule.Rank = SameText(AText.substr(0, 4), "rank");
    rule.Lost = SameText(AText, "rank-lost");
    if (rule.Lost)
        return rule;
    static const std::regex pattern(R"(([A-Za-z]+)([<>])([+-]?[0-9]+(?:\.[0-9]+)?)(%?))");
    std::smatch match;
    if (!std::regex_match(AText, match, pattern))
        throw std::invalid_argument("alert rule '" + AText +
                                    "': write METRIC<CHANGE or METRIC>CHANGE, e.g. baidu<-10%, "
                                    "google<-1000, alexa>+500, rank<-5, or failed or rank-lost");
    rule.Below = match[2].str() == "<";
    rule.Limit = std::stod(match[3].str());
    rule.Percent = match[4].matched && !match[4].str().empty();
    if (rule.Rank) {
        if (rule.Percent)
            throw std::invalid_argument("alert rule '" + AText +
                                        "': a position changes by places, not by a percentage");
        return rule;
    }
    rule.Metric = FindMetric(match[1].str());
    if (!rule.Metric)
        throw std::invalid_argument("alert rule '" + AText + "': unknown metric '" +
                                    match[1].str() + "'");
    if (!rule.Metric->HasChange())
        throw std::invalid_argument("alert rule '" + AText + "': " + std::string(rule.Metric->Key) +
                                    " has no change to watch");
    return rule;
}

std::vector<TAlert> MatchAlerts(const std::vector<TSiteFigures>& ASites,
                                const std::vector<TAlertRule>& ARules) {
    std::vector<TAlert> alerts;
    for (const TSiteFigures& site : ASites)
        for (const TAlertRule& rule : ARules) {
            if (rule.Rank)
                continue;
            if (!rule.Metric) {
                for (const TMetric& metric : Metrics())
                    if (const TFigure& figure = site.Figures[static_cast<size_t>(metric.Index)];
                        figure.Failed)
                        alerts.push_back(
                            {site.Site, std::string(metric.Key), rule.Text, figure.Reason});
                continue;
            }
            const TFigure& figure = site.Figures[static_cast<size_t>(rule.Metric->Index)];
            if (figure.Failed || !figure.Change || figure.Value == -1)
                continue;
            const std::optional<double> percent = PercentChange(figure);
            const std::optional<double> measured =
                rule.Percent ? percent : std::optional(static_cast<double>(*figure.Change));
            if (!measured || (rule.Below ? *measured >= rule.Limit : *measured <= rule.Limit))
                continue;
            std::string detail = GroupThousands(std::to_string(figure.Value - *figure.Change)) +
                                 " -> " + GroupThousands(std::to_string(figure.Value)) + " (" +
                                 (*figure.Change > 0 ? "+" : "") +
                                 GroupThousands(std::to_string(*figure.Change));
            if (percent)
                detail += ", " + PercentText(*percent);
            alerts.push_back({site.Site, std::string(rule.Metric->Key), rule.Text, detail + ")"});
        }
    return alerts;
}

nlohmann::ordered_json SitesJson(const std::vector<TSiteFigures>& ASites, bool ARows,
                                 const std::vector<TAlert>* AAlerts) {
    std::multimap<std::string, const TAlert*> alertsOf;
    if (AAlerts)
        for (const TAlert& alert : *AAlerts)
            alertsOf.emplace(alert.Site, &alert);
    nlohmann::ordered_json sites = nlohmann::ordered_json::array();
    for (size_t i = 0; i < ASites.size(); ++i) {
        const TSiteFigures& record = ASites[i];
        nlohmann::ordered_json site;
        if (ARows)
            site["row"] = i + 1;
        site["id"] = record.ID;
        site["website"] = record.Site;
        site["time"] = IsoTime(record.Time);
        site["state"] = record.State;
        for (const TMetric& metric : Metrics()) {
            const TFigure& figure = record.Figures[static_cast<size_t>(metric.Index)];
            const std::string key(metric.Key);
            site[key] = figure.Value == -1 || figure.Failed ? nlohmann::ordered_json()
                                                            : nlohmann::ordered_json(figure.Value);
            if (metric.HasChange())
                site[key + "_change"] = figure.Change && !figure.Failed
                                            ? nlohmann::ordered_json(*figure.Change)
                                            : nlohmann::ordered_json();
            if (figure.Failed)
                site[key + "_error"] = figure.Reason;
        }
        if (AAlerts) {
            nlohmann::ordered_json alerts = nlohmann::ordered_json::array();
            const auto [from, to] = alertsOf.equal_range(record.Site);
            for (auto it = from; it != to; ++it)
                alerts.push_back({{"metric", it->second->Metric},
                                  {"rule", it->second->Rule},
                                  {"detail", it->second->Detail}});
            site["alerts"] = std::move(alerts);
        }
        sites.push_back(std::move(site));
    }
    return sites;
}

std::string FormatJson(const std::vector<TSiteFigures>& ASites, bool ARows,
                       const std::vector<TAlert>* AAlerts) {
    return Dumped(SitesJson(ASites, ARows, AAlerts));
}

std::string Dumped(const nlohmann::ordered_json& AJson) {
    return AJson.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace vesk::cli
