#pragma once
// Keyword positions from a terminal: the rank queries of the listed sites' keywords, printed one
// row per site, keyword and engine, with their changes and alerts, and stored on request.

#include "cli/SiteFigures.h"
#include "core/frame/Positions.h"
#include "core/frame/VeskFrame.h"

#include <string>
#include <vector>

namespace vesk::cli {

struct TOptions;

int CmdRank(const TOptions& Options);

// The rank queries' rows on stdout in Options.Format; the alerts the rules find on stderr (and
// in JSON), rank-lost reading the keywords' earlier rows in AStore. With AInto, JSON goes there
// instead of stdout. Returns the alerts found.
std::vector<TAlert> PrintPositions(const std::vector<TKeywordPosition>& ARows,
                                   const TOptions& Options, const std::vector<TAlertRule>& ARules,
                                   THistoryStore& AStore, nlohmann::ordered_json* AInto = nullptr);

// Each row's change measured instead against where its keyword stood as of ADay (PositionsAsOf):
// none without a position then, or now.
void CompareWithDay(std::vector<TKeywordPosition>& ARows, TPositionStore& AStore,
                    const std::string& ADay);

// The rows the run read (those not saved yet), with changes against ADay when one is given.
std::vector<TKeywordPosition> RunPositions(TVeskFrame& AFrame, const std::string& ADay);

// After the output: one stderr line per failed query, "<site>: <keyword>: <engine>: <reason>".
void ReportRankFailures(const std::vector<TKeywordPosition>& ARows);

} // namespace vesk::cli
