#include "core/engine/USearchSite.h"

#include "core/engine/PageMatch.h"
#include "core/engine/SearchThread.h"
#include "core/engine/SiteFile.h"
#include "core/pool/Synchronize.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <stdexcept>
#include <unordered_set>

namespace vesk {

namespace {

// t as a figure: a non-negative 64-bit decimal number; false when it is empty or not wholly
// such a number.
bool ReadFigure(const std::string& AText, std::int64_t& AValue) {
    const char* first = AText.data();
    const char* last = first + AText.size();
    const auto [end, error] = std::from_chars(first, last, AValue);
    return error == std::errc() && end == last && !AText.empty() && AValue >= 0;
}

// Holds a run's filter in its field while the run's work is queued.
class TFilterScope {
public:
    TFilterScope(TQueryFilter& AField, TQueryFilter AFilter) : FField(AField) {
        FField = std::move(AFilter);
    }
    TFilterScope(const TFilterScope&) = delete;
    TFilterScope& operator=(const TFilterScope&) = delete;
    ~TFilterScope() { FField = nullptr; }

private:
    TQueryFilter& FField;
};

} // namespace

void MergeResult(TSearchDataItem& AItem, const TStringList& AValues, int AWorkResult,
                 TDateTime ATime) {
    if (AWorkResult < 0 || AValues.IndexOfName("error") >= 0) {
        if (const TMetric* metric = FindMetric(AValues.Values("name"))) {
            TMetricOutcome& outcome = metric->Outcome(AItem);
            outcome.Kind = ocFailed;
            // An item whose work raised before the query ran carries no reason of its own.
            outcome.Reason = AValues.IndexOfName("error") >= 0 ? AValues.Values("error")
                                                               : std::string("failed");
            outcome.Time = ATime;
            outcome.StoredDay.clear();
        }
        return;
    }
    for (const TMetric& metric : Metrics()) {
        const std::string key(metric.Key);
        if (AValues.IndexOfName(key) < 0)
            continue;
        TMetricOutcome& outcome = metric.Outcome(AItem);
        outcome.Time = ATime;
        // An earlier run's failure is replaced by this query's outcome.
        outcome.StoredDay.clear();
        std::int64_t figure = 0;
        if (!ReadFigure(AValues.Values(key), figure)) {
            outcome.Kind = ocFailed;
            outcome.Reason = "no figure in the match";
            continue;
        }
        // Against the stored figure, not against an unsaved reading of an earlier query.
        if (!outcome.Stored)
            outcome.Stored = metric.Value(AItem);
        const std::int64_t known = *outcome.Stored;
        // Both figures lie in 0 … 2^63 - 1, so the difference fits.
        outcome.HasChange = known != -1;
        metric.SetChange(AItem, known == -1 ? 0 : figure - known);
        metric.SetValue(AItem, figure);
        outcome.Kind = AWorkResult == 0 ? ocNoFigure : ocRead;
        outcome.Reason.clear();
    }
}

int AddReadingResult(TStringList& AValues, const std::string& AKey, const TPageReading& AReading) {
    switch (AReading.Kind) {
    case TPageReading::prRead:
        AValues.Add(AKey + "=" + std::to_string(AReading.Figure));
        return 1;
    case TPageReading::prNoFigure:
        AValues.Add(AKey + "=0");
        return 0;
    case TPageReading::prBlocked:
    case TPageReading::prFailed:
        break;
    }
    AValues.Add("error=" + AReading.Reason);
    return -1;
}

// --- TSearchData ---

TSearchData::TSearchData() = default;

TSearchData::~TSearchData() {
    // The owner is going away: the items that end while the pool stops report to nobody.
    FOnItemChange = nullptr;
    FOnRunFinished = nullptr;
    FOnRunStopped = nullptr;
    try {
        Stop();
    } catch (...) {
    }
}

void TSearchData::CreatePool() {
    FScheduler = std::make_shared<TQueryScheduler>(FConfig.Hosts(), FProxies);
    FScheduler->SetBackoffBase(FBackoffBase);
    FRunStarted = std::chrono::steady_clock::now();
    FRunStartedAt = Now();
    FSearchThreadPool = std::make_unique<TThreadPool>(true);
    FSearchThreadPool->SetThreadClass<TSearchThread>();
    FSearchThreadPool->SetThreadPoolSize(5);
    FSearchThreadPool->SetOnCreateWorkThread([this](TWorkThread* AWorkThread, int AItemIndex) {
        DoCreateWorkThread(AWorkThread, AItemIndex);
    });
    ++FRunNumber;
    FQueuedItems.store(0);
    FEndedItems.store(0);
    FFailedItems.store(0);
    FRankQueued.store(0);
    FRankEnded.store(0);
    FRankFailed.store(0);
    FPagesRead = std::make_shared<std::atomic<int>>(0);
    FRankTally.Clear();
}

void TSearchData::Start(TQueryFilter AFilter) {
    if (FSearchThreadPool) {
        Stop();
        // A pause before the new run, with the window kept alive.
        ServeUntil([] { return false; }, 200);
    }
    if (FSearchThreadPool)
        return;
    CreatePool();
    const TFilterScope filter(FFilter, std::move(AFilter));
    WorkControl();
    FSearchThreadPool->Start();
}

void TSearchData::Stop() {
    if (!FSearchThreadPool)
        return;
    FSearchThreadPool->Stop();
    // Each slice serves the workers' hand-overs; between slices the window repaints.
    while (!FSearchThreadPool->WaitForTerminate(50))
        ProcessMessages();
    // The sites with queries the stop dropped: those never end, nor does the site.
    std::unordered_set<int> stopped;
    {
        TWorkBatch& batches = FSearchThreadPool->WorkBatch();
        auto batchLock = batches.Locked();
        for (int i = 0; i < batches.Count(); ++i) {
            const THistoryLog& log = batches.GetBatchItem(i)->HistoryLog();
            if (log.FinishCount() < log.InAllCount())
                stopped.insert(batches.GetBatchItem(i)->BatchID());
        }
    }
    FSearchThreadPool.reset();
    // The workers' start reports still queued refer to this list.
    CheckSynchronize();
    for (int i = 0; i < Count(); ++i) {
        const TSearchDataItemPtr item = GetItem(i);
        {
            auto lock = Locked();
            if (!stopped.contains(item->ID()))
                continue;
            item->SetStateIndex(qsStopped);
        }
        DoItemChange(item);
    }
    // The dropped items will never end: the run ends with those that did.
    FQueuedItems.store(FEndedItems.load());
    FRankQueued.store(FRankEnded.load());
    if (FOnRunStopped)
        FOnRunStopped(this);
}

void TSearchData::TongjiWebsite(const std::string& AWebSite) {
    const int index = IndexOf(AWebSite);
    if (index >= 0)
        Queue({index});
}

bool TSearchData::EnsurePool() {
    // Once every queued item has ended, the workers are idle or already ending after their idle
    // time-out, and one that is ending takes no more work: a fresh pool runs the queries instead.
    if (FSearchThreadPool && IsRunFinished())
        Stop();
    if (FSearchThreadPool)
        return false;
    CreatePool();
    LayOutBatches();
    return true;
}

void TSearchData::Queue(const std::vector<int>& AIndexes, TQueryFilter AFilter) {
    const bool running = !EnsurePool();
    const TFilterScope filter(FFilter, std::move(AFilter));
    for (const int index : AIndexes) {
        if (running)
            EnsureSiteBatch(GetItem(index)->ID());
        AddWork(index);
    }
    if (!running)
        FSearchThreadPool->Start();
}

void TSearchData::QueueRanks(const std::vector<TRankQuery>& AQueries) {
    // Each engine's expressions are compiled once for all its queries; an unknown engine
    // queues nothing.
    std::map<std::string, std::shared_ptr<const TRankEngine>> engines;
    for (const TRankQuery& query : AQueries) {
        if (engines.contains(query.Engine))
            continue;
        const TRankDefinition* definition = FConfig.FindRank(query.Engine);
        if (!definition)
            throw std::invalid_argument(query.Engine + ": no rank definition");
        engines[query.Engine] = std::make_shared<const TRankEngine>(*definition);
    }
    if (AQueries.empty())
        return;
    const bool made = EnsurePool();
    for (const TRankQuery& query : AQueries) {
        const std::shared_ptr<const TRankEngine>& engine = engines[query.Engine];
        std::string url;
        try {
            url = RankUrl(engine->Definition, query.Keyword, 1);
        } catch (const std::exception&) {
            // The worker reports why the address cannot be made when it runs the query.
        }
        // Named as the definition names its engine, whatever letter case the caller used.
        TRankQuery named = query;
        named.Engine = engine->Definition.Name;
        auto item = std::make_unique<TRankQueryItem>(FRankQueued.load(), std::move(named),
                                                     engine, FPagesRead);
        // Batch 0 is never counted: a rank query belongs to no site's batch.
        item->SetBatchID(0);
        FRankQueued.fetch_add(1);
        Enqueue(std::move(item), url);
    }
    if (made)
        FSearchThreadPool->Start();
}

std::vector<TRunNotice> TSearchData::TakeNotices() {
    return FScheduler ? FScheduler->TakeNotices() : std::vector<TRunNotice>{};
}

TRunProgress TSearchData::Progress() const {
    TRunProgress progress;
    progress.Total = FQueuedItems.load();
    progress.Done = FEndedItems.load();
    progress.Failed = FFailedItems.load();
    progress.RankTotal = FRankQueued.load();
    progress.RankDone = FRankEnded.load();
    progress.RankFailed = FRankFailed.load();
    progress.PagesRead = FPagesRead->load();
    if (!FSearchThreadPool || !FScheduler)
        return progress;
    progress.Wait = FScheduler->Wait();
    const int done = progress.Done + progress.RankDone;
    const int left = progress.Total + progress.RankTotal - done;
    if (left <= 0) {
        progress.SecondsLeft = 0;
        return progress;
    }
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    milliseconds estimate = FScheduler->PacedTimeLeft();
    if (done > 0) {
        const auto elapsed =
            duration_cast<milliseconds>(std::chrono::steady_clock::now() - FRunStarted);
        estimate = std::max(estimate, elapsed * left / done);
    }
    if (done > 0 || estimate.count() > 0)
        progress.SecondsLeft = (estimate.count() + 999) / 1000;
    return progress;
}

std::vector<std::string> TSearchData::SuspectDefinitions() {
    constexpr int kLeastSites = 5;
    std::vector<std::string> suspects;
    auto lock = Locked();
    for (const TMetric& metric : Metrics()) {
        int queried = 0;
        int failed = 0;
        int zero = 0;
        // The failures' reasons by kind: "blocked: <address>" counts as "blocked".
        std::map<std::string, int> reasons;
        for (int i = 0; i < Count(); ++i) {
            const TSearchDataItem& site = *GetItem(i);
            const TMetricOutcome& outcome = metric.Outcome(site);
            if (outcome.Kind == ocNotQueried || outcome.Time < FRunStartedAt)
                continue;
            ++queried;
            if (outcome.Kind == ocFailed) {
                ++failed;
                ++reasons[outcome.Reason.substr(0, outcome.Reason.find(':'))];
            } else if (outcome.Kind == ocNoFigure || metric.Value(site) == 0) {
                ++zero;
            }
        }
        if (queried < kLeastSites || failed + zero < queried)
            continue;
        suspects.push_back(
            SuspectLine(std::string(metric.Key), queried, "sites", reasons, zero, "read 0"));
    }
    for (std::string& suspect : FRankTally.Suspects())
        suspects.push_back(std::move(suspect));
    return suspects;
}

bool TSearchData::WaitForRun(std::uint32_t ATimeoutMs) {
    return ServeUntil([this] { return IsRunFinished(); }, ATimeoutMs);
}

std::vector<std::string> TSearchData::LoadFromXml(const std::string& AFileName) {
    return LoadSiteFile(*this, AFileName);
}

void TSearchData::QueueItem(std::unique_ptr<TQueryItem> AItem, const std::string& AUrlTemplate,
                            const std::string& AWebSite) {
    FQueuedItems.fetch_add(1);
    std::string url;
    try {
        url = FormatUrl(AUrlTemplate, AWebSite);
    } catch (const std::exception&) {
        // The worker reports the template's fault when it runs the query.
    }
    Enqueue(std::move(AItem), url);
}

void TSearchData::Enqueue(std::unique_ptr<TQueryItem> AItem, const std::string& AUrl) {
    const bool paced = FScheduler->Active();
    if (paced)
        FScheduler->Queued(*AItem, AUrl);
    FSearchThreadPool->AddWorkItem(std::move(AItem));
    if (paced)
        FScheduler->Notify();
}

void TSearchData::LayOutBatches() {
    auto lock = Locked();
    TWorkBatch& batches = FSearchThreadPool->WorkBatch();
    auto batchLock = batches.Locked();
    batches.Clear();
    batches.Add()->SetBatchID(0);
    for (int i = 0; i < Count(); ++i)
        batches.Add()->SetBatchID(GetItem(i)->ID());
}

void TSearchData::EnsureSiteBatch(int ABatchID) {
    TWorkBatch& batches = FSearchThreadPool->WorkBatch();
    auto lock = batches.Locked();
    if (batches.Count() == 0)
        batches.Add()->SetBatchID(0);
    if (batches.Indexof(ABatchID) < 0)
        batches.Add()->SetBatchID(ABatchID);
}

void TSearchData::DoCreateWorkThread(TWorkThread* AWorkThread, int) {
    AWorkThread->SetWaitWorkTimeout(FWaitWorkTimeout);
    if (auto* search = dynamic_cast<TSearchThread*>(AWorkThread)) {
        search->Http().SetReadTimeout(FReadTimeout);
        search->SetScheduler(FScheduler);
        search->SetOnAnswer(FOnAnswer);
    }
    AWorkThread->SetOnStartWork(
        [this](TWorkThread* Sender, TWorkTeamItem* tItem) { DoStartWork(Sender, tItem); });
    AWorkThread->SetOnEndWork([this](TWorkThread* Sender, TWorkTeamItem* tItem, int AResult) {
        DoEndWork(Sender, tItem, AResult);
    });
}

void TSearchData::DoStartWork(TWorkThread*, TWorkTeamItem* tItem) {
    if (dynamic_cast<TRankQueryItem*>(tItem))
        return;
    TSearchDataItemPtr item;
    {
        auto lock = Locked();
        item = GetItem(IndexOf(tItem->Values().Values("website")));
        if (!item)
            return;
        item->SetStateIndex(qsRunning);
    }
    // The worker goes on at once: the row is repainted when the main thread gets to it, before
    // the item's end is reported, which waits.
    Post([this, item] { DoItemChange(item); });
}

void TSearchData::DoEndWork(TWorkThread* Sender, TWorkTeamItem* tItem, int AWorkResult) {
    if (const auto* rank = dynamic_cast<const TRankQueryItem*>(tItem)) {
        // The item lives until the hand-over has run.
        Synchronize([this, rank] { EndRank(*rank); });
        return;
    }
    TSearchDataItemPtr item;
    {
        auto lock = Locked();
        item = GetItem(IndexOf(tItem->Values().Values("website")));
        if (item) {
            if (AWorkResult < 0)
                item->SetStateIndex(qsFailed);
            // The pool has counted this item already: the site's batch tells whether every item
            // queued for the site has ended, and whether any of them failed.
            TWorkBatch& batches = Sender->Owner()->WorkBatch();
            auto batchLock = batches.Locked();
            const int index = batches.Indexof(tItem->BatchID());
            if (index >= 0) {
                const THistoryLog& log = batches.GetBatchItem(index)->HistoryLog();
                if (log.FinishCount() == log.InAllCount())
                    item->SetStateIndex(log.ErrorCount() > 0 ? qsFailed : qsFinished);
            }
            const TDateTime now = Now();
            item->SetTime(now);
            MergeResult(*item, tItem->Values(), AWorkResult, now);
        }
    }
    // One hand-over reports the record and counts the item as ended, so that on the main thread
    // IsRunFinished turns true only once every figure of the run has been reported. The item
    // counts however the report ends: a change handler that raises must not stall the run (the
    // error still reaches the pool, which logs it).
    Synchronize([this, &item, AWorkResult] {
        std::exception_ptr error;
        try {
            if (item)
                DoItemChange(item);
        } catch (...) {
            error = std::current_exception();
        }
        if (AWorkResult < 0)
            FFailedItems.fetch_add(1);
        FEndedItems.fetch_add(1);
        NoteItemEnded();
        if (error)
            std::rethrow_exception(error);
    });
}

void TSearchData::NoteItemEnded() {
    if (IsRunFinished() && FOnRunFinished)
        FOnRunFinished(this);
}

void TSearchData::EndRank(const TRankQueryItem& AItem) {
    TRankQueryEnd end{AItem.Index, AItem.Query, AItem.Count.Outcome(), Now()};
    // A page whose work raised leaves the count open: the query failed all the same.
    if (!AItem.Count.Done()) {
        end.Outcome.Kind = TRankOutcome::roFailed;
        end.Outcome.Reason = "failed";
    }
    FRankTally.Add(AItem);
    // The query counts however the report ends (see DoEndWork).
    std::exception_ptr error;
    try {
        if (FOnRankEnd)
            FOnRankEnd(this, end);
    } catch (...) {
        error = std::current_exception();
    }
    if (end.Outcome.Kind == TRankOutcome::roFailed)
        FRankFailed.fetch_add(1);
    FRankEnded.fetch_add(1);
    NoteItemEnded();
    if (error)
        std::rethrow_exception(error);
}

void TSearchData::DoItemChange(const TSearchDataItemPtr& AItem) {
    if (!FOnItemChange)
        return;
    const int index = IndexOfItem(AItem);
    if (index >= 0)
        FOnItemChange(this, index);
}

// --- TSearchDataFrame ---

TSearchDataFrame::TSearchDataFrame(TListView* ASearchlv, TCheckBox* Achk_Baidu,
                                   TCheckBox* Achk_Google, TCheckBox* Achk_GooglePR,
                                   TCheckBox* Achk_Alexa, TCheckBox* Achk_Sogou)
    : FSearchlv(ASearchlv), Fchk_Baidu(Achk_Baidu), Fchk_Google(Achk_Google),
      Fchk_GooglePR(Achk_GooglePR), Fchk_Alexa(Achk_Alexa), Fchk_Sogou(Achk_Sogou) {}

void TSearchDataFrame::ShowlvItems() {
    ShowItems(*FSearchlv);
}

TCheckBox* TSearchDataFrame::CheckBox(TEngine AEngine) const {
    switch (AEngine) {
    case egBaidu:
        return Fchk_Baidu;
    case egGoogle:
        return Fchk_Google;
    case egGooglePR:
        return Fchk_GooglePR;
    case egSogou:
        return Fchk_Sogou;
    case egAlexa:
        return Fchk_Alexa;
    }
    return nullptr;
}

bool TSearchDataFrame::Queries(const TMetric& AMetric) {
    const TCheckBox* box = CheckBox(AMetric.Engine);
    return box && box->Checked() && Config().IndexOf(std::string(AMetric.Key)) >= 0;
}

void TSearchDataFrame::WorkControl() {
    auto lock = Locked();
    LayOutBatches();
    for (int i = 0; i < Count(); ++i)
        AddWork(i);
}

void TSearchDataFrame::AddWork(int AIndex) {
    auto lock = Locked();
    const TSearchDataItemPtr site = GetItem(AIndex);
    if (!site)
        return;
    for (const TEngine engine : {egBaidu, egGoogle, egGooglePR, egSogou, egAlexa}) {
        for (const TMetric& metric : Metrics()) {
            if (metric.Engine != engine || !Queries(metric) || (FFilter && !FFilter(*site, metric)))
                continue;
            const std::string key(metric.Key);
            const TConfigParam* definition = Config().GetItem(Config().IndexOf(key));
            auto item = std::make_unique<TQueryItem>();
            item->SetBatchID(site->ID());
            TStringList& values = item->Values();
            values.Add("name=" + key);
            values.Add("website=" + site->WebSite());
            values.Add("ex=" + definition->Ex());
            values.Add("url=" + definition->Url());
            values.Add("action=" + definition->Action());
            if (!definition->Block().empty())
                values.Add("block=" + definition->Block());
            if (!definition->Zero().empty())
                values.Add("zero=" + definition->Zero());
            QueueItem(std::move(item), definition->Url(), site->WebSite());
        }
    }
}

} // namespace vesk
