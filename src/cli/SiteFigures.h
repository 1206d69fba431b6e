#pragma once
// The figures vesk-cli prints and exports (TSiteFigures): a run's changes are against the latest
// stored figures; with a compare day they are against the figures stored on or before that day
// instead. Alerts are worded here as the terminal shows them.

#include "cli/TerminalOutput.h"
#include "core/engine/DataBase.h"
#include "core/frame/Alerts.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vesk::cli {

// The metrics of the columns: the keys of AColumns (comma list, in its order) when given,
// otherwise each metric that is defined and chosen. Raises std::invalid_argument naming an
// unknown key.
std::vector<const TMetric*> ChosenMetrics(const std::string& AColumns,
                                          const std::vector<bool>& ADefinedAndChosen);

// The site list as vesk-cli prints it: ID, site, date, then one column per metric. In a table a
// failed query reads "failed" and figures and changes have thousands separated by commas; in
// CSV a failed query leaves the cell empty and figures are plain.
TGrid SiteGrid(const std::vector<TSiteFigures>& ASites, const std::vector<const TMetric*>& AMetrics,
               bool ATable);

// A site's stored rows, newest first, numbered from 1 for the oldest ("#"): the same numbers
// FormatJson gives them as "row".
TGrid HistoryGrid(const std::vector<TSiteFigures>& ARows, bool ATable);

// How vesk-cli names what an alert is about: the metric's key, or "tea (bing)" for a keyword
// on an engine.
std::string AlertSubject(const TAlert& AAlert);

// What an alert found, in vesk-cli's words: "12,000 -> 10,000 (-2,000, -16.7%)" for a figure,
// "3 -> 11 (-8)" or "4 -> not in top 50" for a position, or the reason of a failed query.
std::string AlertDetail(const TAlert& AAlert);

// One JSON object per site: id, website, time (ISO 8601 with the local offset), state, each
// metric's value (null for none and for a failed query, which adds "<key>_error" with its
// reason) and the change of the metrics that have one (null unless known). With ARows, each
// also carries "row", its number as HistoryGrid gives it; with AAlerts, each carries "alerts",
// the alerts of that site.
nlohmann::ordered_json SitesJson(const std::vector<TSiteFigures>& ASites, bool ARows = false,
                                 const std::vector<TAlert>* AAlerts = nullptr);
std::string FormatJson(const std::vector<TSiteFigures>& ASites, bool ARows = false,
                       const std::vector<TAlert>* AAlerts = nullptr);

// A JSON document as vesk-cli prints it: indented by two, ending with a line break; bytes that
// are no UTF-8 become U+FFFD rather than failing the output.
std::string Dumped(const nlohmann::ordered_json& AJson);

} // namespace vesk::cli
