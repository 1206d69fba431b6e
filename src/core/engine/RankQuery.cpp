/*
 * Compiles each engine's rank definition once, builds rank work items with their page counter, and
 * tallies ended rank queries per engine to name definitions that read no results list. TRankEngine
 * turns a failed compile into Fault rather than an exception. TRankQueryItem sizes its TRankCount
 * from the query's depth or the definition's. TRankTally::Add takes each ended item, and Suspects
 * turns the tallies into lines through SuspectLine.
 */
#include "core/engine/RankQuery.h"

#include <algorithm>
#include <numeric>

namespace vesk {

TRankEngine::TRankEngine(const TRankDefinition& ADefinition) : Definition(ADefinition) {
    // A throwing expression leaves Reader null and Fault set, so the engine still exists and only
    // its own queries fail.
    try {
        Reader = std::make_unique<const TResultReader>(Definition);
    } catch (const std::exception& e) {
        Fault = std::string("expression: ") + e.what();
    }
}

std::string RankArchiveName(const std::string& AEngine) {
    return "rank:" + AEngine;
}

std::string SuspectLine(const std::string& AName, int AQueried, const std::string& ANoun,
                        const std::map<std::string, int>& AReasons, int AEmpty,
                        const std::string& AEmptyWords) {
    // The total of all reason counts: {"blocked": 3, "HTTP 404": 1} gives 4.
    const int failed = std::accumulate(AReasons.begin(), AReasons.end(), 0,
                                       [](int ASum, const auto& AReason) { return ASum + AReason.second; });
    std::string text = AName + ": ";
    const std::string of = " of " + std::to_string(AQueried) + " " + ANoun + " ";
    if (failed > 0) {
        // max_element keeps the first of equal counts, so a tie goes to the key earliest in map
        // order: {"blocked": 2, "timeout": 2} names "blocked".
        const auto common =
            std::max_element(AReasons.begin(), AReasons.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        text += std::to_string(failed) + of + "failed (" + common->first + ")";
        if (AEmpty > 0)
            text += ", " + std::to_string(AEmpty) + " " + AEmptyWords;
    } else {
        text += std::to_string(AEmpty) + of + AEmptyWords;
    }
    return text + " — the definition may need repair";
}

// Count is built after Query and Engine in member order, so it reads those members rather than the
// moved-from parameters; a query Depth of 0 with a definition depth of 5 reads at most 5 pages.
TRankQueryItem::TRankQueryItem(int AIndex, TRankQuery AQuery,
                               std::shared_ptr<const TRankEngine> AEngine,
                               std::shared_ptr<std::atomic<int>> APagesRead)
    : Index(AIndex), Query(std::move(AQuery)), Engine(std::move(AEngine)),
      PagesRead(std::move(APagesRead)),
      Count(Query.Site, Query.Depth > 0 ? Query.Depth : Engine->Definition.Depth,
            Engine->Definition.PerPage) {}

void TRankTally::Add(const TRankQueryItem& AItem) {
    // operator[] starts a zero tally on an engine's first ended item.
    TEngineTally& tally = FEngines[AItem.Query.Engine];
    ++tally.Queried;
    // An item that listed any page counts only as queried, never as failed or unlisted.
    if (AItem.ListedAny)
        return;
    const TRankOutcome& outcome = AItem.Count.Outcome();
    if (outcome.Kind == TRankOutcome::roFailed)
        ++tally.Reasons[outcome.Reason.substr(0, outcome.Reason.find(':'))];
    else
        ++tally.Unlisted;
}

std::vector<std::string> TRankTally::Suspects() const {
    constexpr int kLeastKeywords = 5;
    std::vector<std::string> suspects;
    for (const auto& [engine, tally] : FEngines) {
        int failed = 0;
        for (const auto& reason : tally.Reasons)
            failed += reason.second;
        // An engine is skipped below five queries or when any query listed a result: 6 queried, 2
        // failed and 3 unlisted gives 5 < 6.
        if (tally.Queried < kLeastKeywords || failed + tally.Unlisted < tally.Queried)
            continue;
        suspects.push_back(SuspectLine(RankArchiveName(engine), tally.Queried, "keywords",
                                       tally.Reasons, tally.Unlisted, "listed no results"));
    }
    return suspects;
}

} // namespace vesk
