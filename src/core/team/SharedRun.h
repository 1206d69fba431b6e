#pragma once
// One run split among several machines that share a PostgreSQL database, so that each asks the
// services from its own outgoing address with its own pacing and proxies.
//
// A run is a row of table runs and one row of run_items per site and metric, and with keyword
// positions one per site, keyword and engine (metric "rank:<engine>"). The first machine
// to start lays the items out; every machine that starts on the same day (of the database's time
// zone) while some item has not ended joins that run; a run of an earlier day is never joined.
// A machine claims a few items at a time (FOR UPDATE SKIP LOCKED, so that two machines never
// claim the same one) under a lease that it renews while it works; an item whose machine died
// goes back to the others once its lease has run out, and one that no live machine can take
// (none queries its metric) ends failed. Each outcome is written as the item ends, only by the
// machine that holds its lease. The run has ended for everybody once every item has ended; then
// each machine reads the whole run's outcomes. Leases and liveness are judged on the server's
// clock only.

#include "core/engine/USearchSite.h"
#include "core/sql/PgConnection.h"
#include "core/store/PositionStore.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vesk {

// One item of a shared run: a metric (its key) of a site, or a keyword of a site on an engine
// (Metric "rank:<engine>", RankArchiveName) with the results that belong to the site.
struct TRunItem {
    std::int64_t ID = 0;
    std::string Site;
    std::string Metric;
    std::string Keyword;
    TSiteMatch Match;
};

// Whether the item is a keyword's, and the engine it is ranked on ("" for a figure's).
std::string RankEngineOf(const TRunItem& AItem);

// The rank items of AKeywords: one per keyword and engine, its own engines or, for a keyword
// ranked on every engine, AEngines (the rank definitions of the machine that lays the run out).
std::vector<TRunItem> RankItems(const std::vector<TKeyword>& AKeywords,
                                const std::vector<std::string>& AEngines);

// An ended item as the run keeps it.
struct TRunOutcome {
    TRunItem Item;
    TOutcome Kind = ocNotQueried;
    // The figure read (0 for a page without one); -1 for a failure.
    std::int64_t Figure = -1;
    std::string Reason;
    // When the query ended, on the clock of the machine that ran it.
    TDateTime Time{};
    // The machine that ran it (TSharedRun::Owner).
    std::string Owner;
    // A rank item's outcome; Kind and Figure then say nothing.
    TRankOutcome Rank;
};

// The positions among AOutcomes, for the store.
std::vector<TPositionSave> PositionSaves(const std::vector<TRunOutcome>& AOutcomes);

// A machine's part in the shared runs of one database, over a connection of its own.
class TSharedRun {
public:
    // ALease: how long a claim holds without renewal. The owner names this machine and process
    // ("host/pid/random"), different for every start. ATimeZone: HistoryTimeZone.
    TSharedRun(const std::string& AAddress, std::chrono::seconds ALease,
               const std::string& ATimeZone = {});

    const std::string& Owner() const { return FOwner; }
    std::chrono::seconds Lease() const { return FLease; }
    // Whether Join has found or started a run.
    bool Joined() const { return FRun != 0; }

    // Joins today's run in which some item has not ended, or starts one of AItems (site and
    // metric key, in the order to query them) and ARankItems when there is none; this machine
    // takes part querying AMetrics (keys, and "rank:<engine>" for the engines it ranks on). A
    // run started more than 30 days ago is deleted with its items when a run starts. False when
    // there is none and there are no items: nothing to run.
    bool Join(const std::vector<std::pair<std::string, std::string>>& AItems,
              const std::vector<std::string>& AMetrics,
              const std::vector<TRunItem>& ARankItems = {});
    // Claims up to ACount items of the metrics AMetrics (keys) that nobody holds: not claimed
    // yet, or whose lease has run out. In the run's order.
    std::vector<TRunItem> Claim(const std::vector<std::string>& AMetrics, int ACount);
    // The items AIDs that this machine holds get a full lease again, and the machine is seen
    // alive. A claim whose answer was lost with the connection is not among them: it runs out
    // and goes back to the run.
    void Renew(const std::vector<std::int64_t>& AIDs);
    // Ends, failed, the items that no live machine can take: not held under a lease, of a
    // metric that no machine seen within a lease queries ("no machine queried google"), once
    // the run has been going for a lease. Returns how many.
    int EndUntakeable();
    // Writes the outcomes of items this machine holds, in one statement, and returns the IDs of
    // the items written. One whose lease ran out and that another machine has claimed since is
    // not written: that one's outcome counts.
    std::set<std::int64_t> Finish(const std::vector<TRunOutcome>& AOutcomes);
    // The run's items: all, ended, and ended with a failure, figures and keywords apart, and
    // the result pages its keyword queries read.
    TRunProgress Progress();
    // Every ended item of the run, in the run's order.
    std::vector<TRunOutcome> Outcomes();

private:
    TPgConnection FConnection;
    std::string FOwner;
    std::chrono::seconds FLease;
    std::int64_t FRun = 0;
};

// Takes part in the run: claims items a few at a time for the metrics that ASearch queries
// and, with ARankItems, for the engines it has rank definitions of (ARankItems are the
// keywords' items should this machine lay the run out; without them it takes no keyword),
// queries them on one pool through ASearch (its pacing and proxies), writes each outcome and
// renews the leases, until every item of the run has ended. Then the list holds the whole run's
// figures: those of the items other machines ran are merged in as a run here would have merged
// them (a site of the run missing from the list is added to it). AProgress is called about once
// a second with the whole run's counts. Returns the final counts. While the database cannot be
// reached (a server restarting), the queries claimed go on and their outcomes wait to be
// written; the last error is raised once nothing is left to query and the database has stayed
// away for several minutes.
TRunProgress TakePart(TSearchDataFrame& ASearch, TSharedRun& ARun,
                      const std::function<void(const TRunProgress&)>& AProgress,
                      const std::optional<std::vector<TRunItem>>& ARankItems = std::nullopt);

// Merges outcomes of a shared run into the list's records, as a run here would have merged
// them; a site of the run missing from the list is added to it. A record whose metric holds a
// later outcome keeps it.
void MergeOutcomes(TSearchData& ASearch, const std::vector<TRunOutcome>& AOutcomes);

// The latest shared run as one who takes no part in it sees it.
struct TSharedRunLook {
    // The run started within the last day, or 0 when there is none.
    std::int64_t Run = 0;
    TRunProgress Progress;
    // The machines that have claimed items of it.
    int Machines = 0;

    // Whether some item of the run, of a figure or of a keyword, has not ended.
    bool Open() const {
        return Run != 0 &&
               Progress.Done + Progress.RankDone < Progress.Total + Progress.RankTotal;
    }
};

// Follows the shared runs of a database over a connection of its own, for a window opened on
// it (the window's own runs are not shared).
class TSharedRunWatch {
public:
    explicit TSharedRunWatch(const std::string& AAddress);
    TSharedRunLook Look();
    // Every ended item of the run ARun, in the run's order.
    std::vector<TRunOutcome> Outcomes(std::int64_t ARun);

private:
    TPgConnection FConnection;
};

} // namespace vesk
