/*
 * Turns site figures into text grids for tables or plain output, into JSON, and into alert text,
 * with the metric columns chosen either from the window's settings or from a comma list.
 * ChosenMetrics decides the columns, and the grid builders then read each figure by its metric's
 * Index. SitesJson always writes every metric and adds the alerts for each site when the caller
 * passes any.
 */
#include "cli/SiteFigures.h"

#include "core/app/Helpers.h"
#include "core/sql/Query.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace vesk::cli {

namespace {

// "+12.5%" style, one decimal.
std::string PercentText(double APercent) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f%%", APercent);
    return text;
}

} // namespace

std::vector<const TMetric*> ChosenMetrics(const std::string& AColumns,
                                          const std::vector<bool>& ADefinedAndChosen) {
    std::vector<const TMetric*> metrics;
    if (AColumns.empty()) {
        // ADefinedAndChosen is indexed by each metric's Index, so it must hold an entry for every
        // metric.
        for (const TMetric& metric : Metrics())
            if (ADefinedAndChosen[static_cast<size_t>(metric.Index)])
                metrics.push_back(&metric);
        // A table's columns follow the window's order.
        std::sort(metrics.begin(), metrics.end(),
                  [](const TMetric* A, const TMetric* B) { return A->Column < B->Column; });
        return metrics;
    }
    std::vector<std::string> keys;
    // The listed columns keep the order typed. A key given twice is kept once, and an unknown key
    // throws with every valid key named.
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
    // A failed figure shows "failed" in a table and an empty cell elsewhere, so plain output has
    // no text where a number should be.
    if (AFigure.Failed)
        return ATable ? "failed" : "";
    const std::string text = FigureText(AMetric, AFigure.Value, AFigure.Change);
    // Only tables group thousands, so plain output keeps digits a program can parse.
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
    // Rows are printed last first but keep their original 1-based number: three rows print as 3, 2
    // and 1.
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

std::string AlertSubject(const TAlert& AAlert) {
    // A metric alert is named by its key, and a keyword alert as "keyword (engine)".
    return AAlert.Metric ? std::string(AAlert.Metric->Key)
                         : AAlert.Keyword + " (" + AAlert.Engine + ")";
}

std::string AlertDetail(const TAlert& AAlert) {
    switch (AAlert.Kind) {
    case TAlert::akFailed:
        return AAlert.Reason;
    case TAlert::akLost:
        // A keyword at 4 that leaves a search of depth 100 reads "4 -> not in top 100".
        return std::to_string(AAlert.Before) + " -> not in top " + std::to_string(AAlert.Depth);
    case TAlert::akChange:
        break;
    }
    const auto number = [&](std::int64_t AValue) {
        // Positions are small; figures read better grouped.
        return AAlert.Metric ? GroupThousands(std::to_string(AValue)) : std::to_string(AValue);
    };
    // Only a positive change gets its plus sign added; a negative one carries its minus from
    // to_string. A position going from 8 to 5 reads "8 -> 5 (-3".
    std::string detail = number(AAlert.Before) + " -> " + number(AAlert.After) + " (" +
                         (AAlert.Change > 0 ? "+" : "") + number(AAlert.Change);
    if (AAlert.Percent)
        detail += ", " + PercentText(*AAlert.Percent);
    return detail + ")";
}

nlohmann::ordered_json SitesJson(const std::vector<TSiteFigures>& ASites, bool ARows,
                                 const std::vector<TAlert>* AAlerts) {
    // A multimap, because one site can have several alerts; equal_range then yields them in the
    // order they were added.
    std::multimap<std::string, const TAlert*> alertsOf;
    if (AAlerts)
        for (const TAlert& alert : *AAlerts)
            alertsOf.emplace(alert.Site, &alert);
    nlohmann::ordered_json sites = nlohmann::ordered_json::array();
    for (size_t i = 0; i < ASites.size(); ++i) {
        const TSiteFigures& record = ASites[i];
        nlohmann::ordered_json site;
        // The row number is 1-based and is written only when asked for.
        if (ARows)
            site["row"] = i + 1;
        site["id"] = record.ID;
        site["website"] = record.Site;
        site["time"] = IsoTime(record.Time);
        site["state"] = record.State;
        for (const TMetric& metric : Metrics()) {
            const TFigure& figure = record.Figures[static_cast<size_t>(metric.Index)];
            const std::string key(metric.Key);
            // A value of -1 or a failed figure is written as null, not as a number.
            site[key] = figure.Value == -1 || figure.Failed ? nlohmann::ordered_json()
                                                            : nlohmann::ordered_json(figure.Value);
            // Only metrics that have a change get a _change key, null when the change is missing
            // or the figure failed. The _error key appears only for a failed figure.
            if (metric.HasChange())
                site[key + "_change"] = figure.Change && !figure.Failed
                                            ? nlohmann::ordered_json(*figure.Change)
                                            : nlohmann::ordered_json();
            if (figure.Failed)
                site[key + "_error"] = figure.Reason;
        }
        // With AAlerts given, every site gets an alerts array, even an empty one. Without it the
        // key is left out.
        if (AAlerts) {
            nlohmann::ordered_json alerts = nlohmann::ordered_json::array();
            const auto [from, to] = alertsOf.equal_range(record.Site);
            for (auto it = from; it != to; ++it)
                alerts.push_back({{"metric", AlertSubject(*it->second)},
                                  {"rule", it->second->Rule},
                                  {"detail", AlertDetail(*it->second)}});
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
    // Indented by two spaces and not limited to ASCII. Invalid UTF-8 in a site or reason is
    // replaced rather than throwing, and a newline ends the output.
    return AJson.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace vesk::cli
