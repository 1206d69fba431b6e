#pragma once
// The current site list with its query definitions and its query pool, and its binding to the
// site list view and the five engine check boxes.
//
// A full run (Start) queues one work item per site and chosen metric, site after site, and
// starts five query workers. As items start and end, the pool's handlers set each site's
// state, merge every figure with its change into the site record, and hand the changed
// record's index to the main thread, where OnItemChange fires. Merges hold the list's lock from
// the lookup of the domain to the end of the merge; main-thread readers of record fields take
// the lock too.
//
// Start, Stop, TongjiWebsite, WaitForRun and the events run on the main thread, which must keep
// draining hand-overs (CheckSynchronize) while a run is active: the Qt program's event loop
// does, WaitForRun and Stop do.

#include "core/engine/ArchivedAnswer.h"
#include "core/engine/Config.h"
#include "core/engine/DataBase.h"
#include "core/engine/PageMatch.h"
#include "core/engine/QueryScheduler.h"
#include "core/engine/RankQuery.h"
#include "core/net/ProxyList.h"
#include "core/pool/ThreadPool_Unt.h"
#include "core/ui/CheckBox.h"
#include "core/ui/ListView.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesk {

class TSearchData;

// One record changed; AIndex is its index in the list at the moment the event runs.
using TItemChangeEvent = std::function<void(TSearchData* Sender, int AIndex)>;
using TRunFinishedEvent = std::function<void(TSearchData* Sender)>;
using TRunStoppedEvent = std::function<void(TSearchData* Sender)>;
// A rank query of the run has ended.
using TRankEndEvent = std::function<void(TSearchData* Sender, const TRankQueryEnd& AEnd)>;
// Chooses the queries of a run: whether the metric of the site is queried.
using TQueryFilter = std::function<bool(const TSearchDataItem& ASite, const TMetric& AMetric)>;

// Where a run stands.
struct TRunProgress {
    // Figure queries.
    int Total = 0;
    int Done = 0;
    int Failed = 0;
    // Rank queries, and the result pages they have read (a page that failed is not counted).
    int RankTotal = 0;
    int RankDone = 0;
    int RankFailed = 0;
    int PagesRead = 0;
    // What the run waits for, when a paced host or resting proxies hold it up.
    TRunWait Wait;
    // Estimated time left in seconds (the slower of the pace so far and what the paced hosts'
    // intervals still need); -1 before anything can be estimated.
    std::int64_t SecondsLeft = -1;
};

// Merges the end of one work item (its lines and its result code) into a record, at ATime.
// A failed item (result below 0, with an "error=<reason>" line unless its work raised) marks
// its metric (the "name" line) failed with that reason ("failed" without one); the figure stays
// the latest known one. Otherwise, for each metric key with a line
// "<key>=<t>": t must be a 64-bit decimal number (else the metric fails, "no figure in the
// match"); the change field becomes the difference to the latest known figure, which has none
// when that figure is -1; the figure becomes t; the outcome is read (result 1) or no figure
// on the page (result 0). "googlepr" has no change field. The caller holds the lock of the
// list that holds the record.
void MergeResult(TSearchDataItem& AItem, const TStringList& AValues, int AWorkResult,
                 TDateTime ATime);

// Appends to AValues the result line of a query of AKey whose answer read as AReading, and gives
// its result code: "<key>=<figure>" and 1 for a figure, "<key>=0" and 0 for a page without
// one, "error=<reason>" and -1 for a block page or a failure.
int AddReadingResult(TStringList& AValues, const std::string& AKey, const TPageReading& AReading);

class TSearchData : public TDataBase {
public:
    TSearchData();
    // Stops a run in progress (without firing the events) and frees the pool.
    ~TSearchData() override;

    // A full run: stops a run in progress (then waits 200 ms), makes a pool of five query
    // workers, queues the work of every site (WorkControl) and starts the workers. With
    // AFilter, only the queries it chooses are queued.
    void Start(TQueryFilter AFilter = {});
    // Ends the run: every worker is told to stop and its request in progress is aborted (those
    // items end with -1, their sites in state 2); queued items are dropped. Returns once the
    // pool has finished and is freed, serving hand-overs meanwhile, and OnRunStopped has run
    // with the run's final counts: the items that ended (the dropped ones no longer count).
    // Nothing without a pool.
    void Stop();
    // Queues the queries of one site: on the running pool while items of a run are pending,
    // otherwise on a new pool (replacing one whose workers are idle). Its progress is counted
    // like a full run's, so the site ends in state 3 (or 2) with its figures merged. A domain
    // not in the list queues nothing.
    void TongjiWebsite(const std::string& AWebSite);
    // The same for the sites at AIndexes, with only the queries AFilter chooses. Fed so before
    // the queued items run out, one pool runs every batch, keeping its hosts' pacing.
    void Queue(const std::vector<int>& AIndexes, TQueryFilter AFilter = {});
    // Queues rank queries in the same way: on the running pool while items of a run are
    // pending, otherwise on a new pool; a run may hold figure queries, rank queries or both.
    // Each query's end is reported by OnRankEnd. Raises std::invalid_argument, queueing
    // nothing, when a query names an engine without a rank definition.
    void QueueRanks(const std::vector<TRankQuery>& AQueries);

    // True when every item queued since the pool was made has ended and its end has been
    // reported on the main thread (or was dropped by Stop): the run's figures are all merged
    // and every OnItemChange and OnRankEnd has run. True without a pool.
    bool IsRunFinished() const {
        return FEndedItems.load() >= FQueuedItems.load() && FRankEnded.load() >= FRankQueued.load();
    }
    // The items of the current run: queued, ended so far, and ended with a failure.
    int QueuedItems() const { return FQueuedItems.load(); }
    int EndedItems() const { return FEndedItems.load(); }
    int FailedItems() const { return FFailedItems.load(); }
    // Counts the runs: each pool made (by Start, or by Queue without a run in progress) begins
    // the next, whose items the counts above then count.
    unsigned RunNumber() const { return FRunNumber; }
    // On the main thread: the counts of the current run, what it waits for, and an estimate of
    // the time left.
    TRunProgress Progress() const;
    // What the user must hear of at once since the last call: hosts whose every proxy failed
    // (the run waits for the first to rest out).
    std::vector<TRunNotice> TakeNotices();
    // After a run: each definition that gave nothing for any of at least five sites queried in
    // the run (each failed or read 0), as one line for the user: "google: 12 of 12 sites failed
    // (blocked) — the definition may need repair". A service that changed its pages or blocks
    // the client shows here, not as a list of zeros. Then each rank definition that listed no
    // result on any page for at least five keywords queried in the run (TRankTally).
    std::vector<std::string> SuspectDefinitions();
    // On the main thread: serves hand-overs until IsRunFinished or ATimeoutMs have passed
    // (kInfinite: no limit). Returns IsRunFinished. The workers stay for the next queries until
    // their idle time-out.
    bool WaitForRun(std::uint32_t ATimeoutMs);

    // WebSite.xml: appends its sites, returning the entries that are no valid domain (see
    // SiteFile.h).
    std::vector<std::string> LoadFromXml(const std::string& AFileName);

    TConfig& Config() { return FConfig; }
    // The outgoing proxies of the runs that start afterwards (proxies.txt); none: direct.
    const std::vector<TProxy>& Proxies() const { return FProxies; }
    void SetProxies(std::vector<TProxy> Value) { FProxies = std::move(Value); }
    // The first back-off before a query is tried again (ms); 1,000. Applies to runs that start
    // afterwards.
    void SetBackoffBase(int Value) { FBackoffBase = Value; }
    // Takes every answer the workers receive (on their threads); none by default. Applies to
    // workers made afterwards.
    void SetOnAnswer(TAnswerSink Value) { FOnAnswer = std::move(Value); }
    // The pool of the current run; nullptr before the first run and after Stop.
    TThreadPool* SearchThreadPool() const { return FSearchThreadPool.get(); }

    // Fired on the main thread for every start and end of an item of a site still in the list.
    void SetOnItemChange(TItemChangeEvent Value) { FOnItemChange = std::move(Value); }
    // Fired on the main thread when the end of the last queued item has been reported
    // (IsRunFinished has just turned true). A run that queued nothing fires nothing.
    void SetOnRunFinished(TRunFinishedEvent Value) { FOnRunFinished = std::move(Value); }
    // Fired on the main thread when Stop has ended a pool (also the stop that a new Start makes
    // of the run before), with every item's report taken in.
    void SetOnRunStopped(TRunStoppedEvent Value) { FOnRunStopped = std::move(Value); }
    // Fired on the main thread when a rank query has ended, with its outcome and the time.
    // Queries that Stop dropped before they ended are not reported.
    void SetOnRankEnd(TRankEndEvent Value) { FOnRankEnd = std::move(Value); }
    const TRankEndEvent& OnRankEnd() const { return FOnRankEnd; }

    // How long an idle worker waits for work before it ends (ms); 30,000. Applies to workers
    // made afterwards.
    std::uint32_t WaitWorkTimeout() const { return FWaitWorkTimeout; }
    void SetWaitWorkTimeout(std::uint32_t Value) { FWaitWorkTimeout = Value; }
    // The workers' HTTP read time-out (ms); 30,000. Applies to workers made afterwards.
    int ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(int Value) { FReadTimeout = Value; }

protected:
    // Lays out the batches and queues the work of every site; nothing here.
    virtual void WorkControl() {}
    // Queues the work of the site at AIndex; nothing here.
    virtual void AddWork(int /*AIndex*/) {}

    // For subclasses: queues one query on the current pool and counts it in the run. Its
    // address template and domain tell the scheduler its host.
    void QueueItem(std::unique_ptr<TQueryItem> AItem, const std::string& AUrlTemplate,
                   const std::string& AWebSite);
    // For subclasses: the batch list of a run: batch 0 for the run, and for each site a batch
    // numbered with the site's ID, which stays the site's own whatever sorts or removals happen
    // during the run.
    void LayOutBatches();

    // While WorkControl runs for a Start with a filter: the filter; otherwise empty.
    TQueryFilter FFilter;

    // The pool's handlers.
    void DoCreateWorkThread(TWorkThread* AWorkThread, int AItemIndex);
    void DoStartWork(TWorkThread* Sender, TWorkTeamItem* tItem);
    void DoEndWork(TWorkThread* Sender, TWorkTeamItem* tItem, int AWorkResult);

private:
    // Makes the pool (not started).
    void CreatePool();
    // Queues an item whose first request goes to AUrl (empty when it has none).
    void Enqueue(std::unique_ptr<TQueryItem> AItem, const std::string& AUrl);
    // Makes the pool when there is none, or none that takes more work; true when it was made
    // (and is still to be started).
    bool EnsurePool();
    // On the main thread, within an item's end report: fires OnRunFinished once the run has
    // just finished.
    void NoteItemEnded();
    // The end of a rank query, reported on the main thread.
    void EndRank(const TRankQueryItem& AItem);
    // Makes sure the batch list has batch 0 and the batch numbered ABatchID (a site's ID).
    void EnsureSiteBatch(int ABatchID);
    // On the main thread: fires OnItemChange with the record's current index.
    void DoItemChange(const TSearchDataItemPtr& AItem);

    TConfig FConfig;
    std::vector<TProxy> FProxies;
    int FBackoffBase = 1000;
    TAnswerSink FOnAnswer;
    // Made with each pool, from the host settings and proxies of that moment; the workers
    // share it.
    std::shared_ptr<TQueryScheduler> FScheduler;
    std::unique_ptr<TThreadPool> FSearchThreadPool;
    std::chrono::steady_clock::time_point FRunStarted;
    // The same moment on the clock of the outcomes' times.
    TDateTime FRunStartedAt{};
    TItemChangeEvent FOnItemChange;
    TRunFinishedEvent FOnRunFinished;
    TRunStoppedEvent FOnRunStopped;
    std::uint32_t FWaitWorkTimeout = 30000;
    int FReadTimeout = 30000;
    unsigned FRunNumber = 0;
    std::atomic<int> FQueuedItems{0};
    std::atomic<int> FEndedItems{0};
    std::atomic<int> FFailedItems{0};
    TRankEndEvent FOnRankEnd;
    std::atomic<int> FRankQueued{0};
    std::atomic<int> FRankEnded{0};
    std::atomic<int> FRankFailed{0};
    // Shared with the run's rank queries, which count their pages in it.
    std::shared_ptr<std::atomic<int>> FPagesRead = std::make_shared<std::atomic<int>>(0);
    // Kept on the main thread.
    TRankTally FRankTally;
};

// The site list bound to the main window: the site list view and the engine check boxes that
// choose the metrics of a run. None of them is owned.
class TSearchDataFrame : public TSearchData {
public:
    TSearchDataFrame(TListView* ASearchlv, TCheckBox* Achk_Baidu, TCheckBox* Achk_Google,
                     TCheckBox* Achk_GooglePR, TCheckBox* Achk_Alexa, TCheckBox* Achk_Sogou);

    // Refills the site list view from the list.
    void ShowlvItems();
    // Whether a run queries the metric: its engine is ticked and it has a definition.
    bool Queries(const TMetric& AMetric);

protected:
    // Batch 0 for the run, then for each site i: its batch and AddWork(i).
    void WorkControl() override;
    // For each ticked check box in the order Baidu, Google, PR, Sogou, Alexa and each of its
    // metric keys that has a definition: one work item with the lines "name", "website", "ex",
    // "url", "action" (and "block", "zero" when the definition has them), numbered with the
    // site's ID.
    void AddWork(int AIndex) override;

private:
    TCheckBox* CheckBox(TEngine AEngine) const;

    TListView* FSearchlv;
    TCheckBox* Fchk_Baidu;
    TCheckBox* Fchk_Google;
    TCheckBox* Fchk_GooglePR;
    TCheckBox* Fchk_Alexa;
    TCheckBox* Fchk_Sogou;
};

} // namespace vesk
