#pragma once
// The figures vesk-cli prints, exports and checks alert rules against: per site its ID, domain,
// date and, per metric, the figure with its change when one is known, or the reason of a failed
// query. A run's changes are against the latest stored figures; with a compare day they are
// against the figures stored on or before that day instead.

#include "cli/TerminalOutput.h"
#include "core/engine/DataBase.h"
#include "core/engine/SearchDataItem.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::cli {

struct TFigure {
    std::int64_t Value = -1; // -1: none
    std::optional<std::int64_t> Change;
    bool Failed = false;
    std::string Reason;
};

struct TSiteFigures {
    int ID = 0;
    std::string Site;
    TDateTime Time{};
    int State = 0;
    std::array<TFigure, 9> Figures; // by TMetric::Index
};

// A record's figures with the changes its run found.
TSiteFigures FiguresOf(const TSearchDataItem& ARecord);

// Every change replaced by the change against the baseline's figure (none where either has no
// figure). Without a baseline (the site had no row by the compare day), no change is known.
void CompareWith(TSiteFigures& AFigures, const std::optional<TSearchDataItem>& ABaseline);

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

// One alert rule: "failed", or a metric key, "<" or ">", a signed number and an optional "%":
// "baidu<-10%" (fell by more than 10 %), "google<-1000", "alexa>+500". A change rule applies to
// figures whose change is known; a percentage to those whose earlier figure was above 0.
// Keyword positions have their own, with the sign of their change (up is better): "rank<-5"
// (fell by more than five places), "rank>+3" (rose by more than three) and "rank-lost" (was
// found, now not in the pages read).
struct TAlertRule {
    std::string Text;
    const TMetric* Metric = nullptr; // null: the rule "failed", or a position's rule
    bool Rank = false;
    bool Lost = false;
    bool Below = true;
    double Limit = 0;
    bool Percent = false;
};

// Raises std::invalid_argument saying what is wrong with the text.
TAlertRule ParseAlertRule(const std::string& AText);

struct TAlert {
    std::string Site;
    std::string Metric;
    std::string Rule;
    // "12,000 -> 10,000 (-2,000, -16.7%)" or the reason of a failed query.
    std::string Detail;
};

std::vector<TAlert> MatchAlerts(const std::vector<TSiteFigures>& ASites,
                                const std::vector<TAlertRule>& ARules);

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
