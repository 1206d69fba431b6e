#pragma once
// Keyword positions as queries of a run: where a site stands in an engine's results for one
// keyword. A rank query is a work item of the same pool, scheduler and workers as the figure
// queries; each of its result pages is one request, paced like every other. After a page that
// leaves the count undecided the item goes back into the queue for its next page, so that no
// worker waits for a paced host while other hosts' queries are ready.

#include "core/engine/ArchivedAnswer.h"
#include "core/engine/QueryScheduler.h"
#include "core/rank/RankCount.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vesk {

// One keyword of one site on one engine.
struct TRankQuery {
    // The name of the engine's rank definition ("baidu").
    std::string Engine;
    std::string Keyword;
    TSiteMatch Site;
    // Pages to read at most; 0: the definition's depth.
    int Depth = 0;
};

// A rank query that has ended, as the main thread hears of it.
struct TRankQueryEnd {
    // Its place among the rank queries queued in the run, from 0.
    int Index = 0;
    TRankQuery Query;
    TRankOutcome Outcome;
    TDateTime Time{};
};

// An engine's definition with its expressions compiled once for every query of a run.
struct TRankEngine {
    // A definition whose expressions do not compile is kept, with Fault saying why, and fails
    // each of its queries.
    explicit TRankEngine(const TRankDefinition& ADefinition);

    TRankDefinition Definition;
    std::unique_ptr<const TResultReader> Reader;
    std::string Fault;
};

// The name the answer archive keeps a rank definition's answers under: "rank:baidu".
std::string RankArchiveName(const std::string& AEngine);

// The line that names a definition which gave nothing in a run: "<AName>: 3 of 6 <ANoun> failed
// (blocked), 3 <AEmptyWords> — the definition may need repair"; the commonest of AReasons (each
// a failure's reason up to its first colon) stands in the brackets.
std::string SuspectLine(const std::string& AName, int AQueried, const std::string& ANoun,
                        const std::map<std::string, int>& AReasons, int AEmpty,
                        const std::string& AEmptyWords);

// A rank query in the queue, with the pages counted so far.
class TRankQueryItem : public TQueryItem {
public:
    TRankQueryItem(int AIndex, TRankQuery AQuery, std::shared_ptr<const TRankEngine> AEngine,
                   std::shared_ptr<std::atomic<int>> APagesRead);

    const int Index;
    const TRankQuery Query;
    const std::shared_ptr<const TRankEngine> Engine;
    // The run's count of result pages read, shared by its rank queries.
    const std::shared_ptr<std::atomic<int>> PagesRead;
    TRankCount Count;
    // The page asked for next, from 1.
    int Page = 1;
    // Whether any page read so far listed a result.
    bool ListedAny = false;
};

// Per engine, over a run: how many of its queries ended, and how many of them read no results
// list on any page; for naming a definition that no longer reads its engine's pages.
class TRankTally {
public:
    void Add(const TRankQueryItem& AItem);
    void Clear() { FEngines.clear(); }
    // "rank:bing: 6 of 6 keywords failed (blocked) — the definition may need repair", for each
    // engine of at least five queries none of which read a list.
    std::vector<std::string> Suspects() const;

private:
    struct TEngineTally {
        int Queried = 0;
        int Unlisted = 0;
        // The failures' reasons by kind: "blocked: <address>" counts as "blocked".
        std::map<std::string, int> Reasons;
    };
    std::map<std::string, TEngineTally> FEngines;
};

} // namespace vesk
