/*
 * Runs queued work items on a pool of worker threads and keeps progress counts for each batch.
 * Callers add items to the TWorkTeam queue and release one unit of FSemWorkCount per item. Each
 * TWorkThread waits on its terminate event, its pause event, the pool's shrink semaphore and that
 * work semaphore, in that order of priority, then takes the oldest item and reports its outcome to
 * the batch list through StopWork. EndThread clears each ending thread's slot, and the last thread
 * to end stops the pool and signals FWaitTerminalHandle, which WaitForTerminate waits for while
 * serving hand-overs to the main thread.
 */
#include "core/pool/ThreadPool_Unt.h"

#include "core/pool/Logger_Unt.h"
#include "core/pool/Synchronize.h"
#include "core/pool/brDebuger_Unt.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <stdexcept>

namespace vesk {

namespace {

const char* const kLogModule = "ThreadPool";
constexpr int kLogLevel = 1;

// Milliseconds on the monotonic clock, used only to measure waits for debug output.
std::int64_t TickCount() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// --- TWorkTeamItem ---

TStringList& TWorkTeamItem::Values() {
    // The list is created on first use, so an item that never carries values allocates none.
    if (!FValues)
        FValues = std::make_unique<TStringList>();
    return *FValues;
}

void TWorkTeamItem::Assign(const TWorkTeamItem& Source) {
    FBatchID = Source.FBatchID;
    // A source without a list gives this item an empty one rather than leaving its old values in
    // place.
    Values() = Source.FValues ? *Source.FValues : TStringList();
}

// --- TWorkTeam ---

TWorkTeam::TWorkTeam(TThreadPool* AOwner)
    : FWorkTeamItemClass([] { return std::make_unique<TWorkTeamItem>(); }), FOwner(AOwner) {}

// Index -1 takes the newest item and a valid index takes that item. Otherwise, as on an empty
// queue, AWorkItem is left as it was and false is returned. TakeItem and Delete lock again on the
// same thread.
bool TWorkTeam::GetWorkTask(std::unique_ptr<TWorkTeamItem>& AWorkItem, int Index) {
    auto lock = Locked();
    if (Index == -1 && !FList.empty()) {
        AWorkItem = TakeItem(Count() - 1);
        return true;
    }
    if (Index >= 0 && Index < Count()) {
        AWorkItem = TakeItem(Index);
        return true;
    }
    return false;
}

void TWorkTeam::Insert(int Index, std::unique_ptr<TWorkTeamItem> ATeamItem) {
    // Counted before the queue's lock is taken, so the two locks are never held together.
    if (FOwner) {
        TWorkBatch& batches = FOwner->WorkBatch();
        auto batchLock = batches.Locked();
        if (batches.Count() > 0)
            batches.GetBatchItem(0)->HistoryLog().IncInAllCount(1);
    }
    auto lock = Locked();
    // An Index equal to Count() appends; any other Index must name an existing item.
    if (Index != Count())
        CheckIndex(Index);
    FList.insert(FList.begin() + Index, std::move(ATeamItem));
}

int TWorkTeam::Add(std::unique_ptr<TWorkTeamItem> ATeamItem) {
    auto lock = Locked();
    FList.push_back(std::move(ATeamItem));
    return Count() - 1;
}

std::unique_ptr<TWorkTeamItem> TWorkTeam::Delete(int Index) {
    auto lock = Locked();
    CheckIndex(Index);
    std::unique_ptr<TWorkTeamItem> item = std::move(FList[Index]);
    FList.erase(FList.begin() + Index);
    return item;
}

void TWorkTeam::DeleteTask(int Index) {
    auto lock = Locked();
    Delete(Index); // the item returned is freed here
}

// The queue still owns the item; the pointer is valid only until that item is taken or deleted.
TWorkTeamItem* TWorkTeam::GetTeamItem(int Index) {
    auto lock = Locked();
    CheckIndex(Index);
    return FList[Index].get();
}

std::unique_ptr<TWorkTeamItem> TWorkTeam::TakeItem(int Index) {
    auto lock = Locked();
    return Delete(Index);
}

// This can only shorten the queue, and the items dropped from the end are destroyed; a larger
// count raises.
void TWorkTeam::SetCount(int Value) {
    auto lock = Locked();
    if (Value < 0 || Value > Count())
        throw std::out_of_range("Invalid queue count (" + std::to_string(Value) + ")");
    FList.resize(Value);
}

// --- TWorkThread ---

TWorkThread::TWorkThread(TThreadPool* AOwner) : TBaseThread(5), FOwner(AOwner) {
    // FContinueEvent stays set except while the thread is paused, so only a pause makes
    // WaitWhilePaused block.
    FContinueEvent.SetEvent();
}

void TWorkThread::Pause() {
    // The continue event is reset before the pause event is set, so a thread that sees the pause
    // finds nothing to release it yet.
    FContinueEvent.ResetEvent();
    FPauseEvent.SetEvent();
}

void TWorkThread::Continue() {
    // This is the reverse of Pause's order: the pause is lifted first, so a released thread does
    // not see it still set and loop back into its wait.
    FPauseEvent.ResetEvent();
    FContinueEvent.SetEvent();
}

void TWorkThread::InitJob() {
    TBaseThread::InitJob();
    if (FOnInitThread)
        FOnInitThread(this);
}

void TWorkThread::DoneJob() {
    if (FOnDoneThread)
        FOnDoneThread(this);
    TBaseThread::DoneJob();
}

// WaitForAny checks the objects in the order listed, so termination beats a pause, a pause beats a
// shrink token, and a token beats work. A winning semaphore unit is consumed, but the manual-reset
// pause event stays set, so the next WaitWhilePaused holds the thread.
void TWorkThread::RunJob() {
    TEvent* const wakeUp = ThreadTerminateEvent();
    enum { kWakeUp, kPause, kShrink, kWork };
    while (!Terminated()) {
        WaitWhilePaused();
        const std::int64_t start = TickCount();
        // When nothing is signalled within WaitWorkTimeout the result is kWaitTimeout, -1, which
        // the switch hands to DoWaitTimeout.
        const int signalled =
            WaitForAny({wakeUp, &FPauseEvent, &FOwner->FShrinkHandle, &FOwner->FSemWorkCount},
                       WaitWorkTimeout());
        TbrDebuger::Print("线程" + std::to_string(ThreadID()) +
                          "等待:" + std::to_string(TickCount() - start));
        switch (signalled) {
        case kWakeUp:
            TbrDebuger::Print("Terminated Thread:" + std::to_string(ThreadID()) + " Event");
            return;
        case kShrink:
            DoShrink();
            // If CanShrink passed the token back, this short sleep gives another thread a chance
            // to take it before this one waits again.
            Sleep(1);
            break;
        case kWork:
            FActiveWorking.store(true);
            DoWorkTask();
            FActiveWorking.store(false);
            break;
        case kWaitTimeout:
            DoWaitTimeout();
            break;
        default: // a pause: the next round holds the thread until it continues
            break;
        }
    }
}

// Returns once the pause event is clear or the thread is told to end; the terminate event is part
// of the wait, so a paused thread can still finish.
void TWorkThread::WaitWhilePaused() {
    while (FPauseEvent.IsSet() && !Terminated())
        WaitForAny({ThreadTerminateEvent(), &FContinueEvent}, kInfinite);
}

void TWorkThread::Report(const std::string& Text) {
    try {
        TbrDebuger::Print(Text);
        WriteLog(Text, kLogModule, kLogLevel);
    } catch (...) {
        // Reporting must never end the thread.
    }
}

void TWorkThread::DoWorkTask() {
    try {
        const std::int64_t start = TickCount();
        std::unique_ptr<TWorkTeamItem> item; // freed on every path
        if (!TakeWorkTask(item))
            return; // the wake-up is spent without work
        TbrDebuger::Print("取任务队列" + std::to_string(ThreadID()) +
                          "等待:" + std::to_string(TickCount() - start));
        // StopWork receives -100 when StartWork raised before DoWorking produced a result; since
        // it is below 0, its batch counts it as a failure.
        int result = -100;
        // An item taken from the queue always ends, also when its start notice raised: its
        // batch counts it and its end handler runs.
        try {
            StartWork(item.get());
            // No pause after the item: the next one may start at once. A pause of 1 ms here
            // added 10 % to every query that a service answers in 10 ms.
            result = DoWorking(item.get());
        } catch (...) {
            StopWork(item.get(), result);
            throw;
        }
        // For kWorkAgain the item goes back to the end of the queue with a new semaphore unit. It
        // gets no batch count and no end handler; only the base StopWork runs.
        if (result == kWorkAgain) {
            TBaseThread::StopWork();
            RequeueWork(std::move(item));
            return;
        }
        StopWork(item.get(), result);
    } catch (...) {
        Report("作业异常：" + CurrentExceptionMessage());
        Sleep(1);
    }
}

bool TWorkThread::TakeWorkTask(std::unique_ptr<TWorkTeamItem>& AItem) {
    // Index 0 takes the oldest item, so items run in the order they were queued, except those that
    // InsertWorkItem placed earlier.
    return FOwner->WorkTeam().GetWorkTask(AItem, 0);
}

void TWorkThread::RequeueWork(std::unique_ptr<TWorkTeamItem> AItem) {
    FOwner->RequeueWorkItem(std::move(AItem));
}

void TWorkThread::StartWork(TWorkTeamItem* tItem) {
    TBaseThread::StartWork();
    if (FOnStartWork)
        FOnStartWork(this, tItem);
}

int TWorkThread::DoWorking(TWorkTeamItem* tItem) {
    // This body returns -2 for an item of the batch being cleaned, which StopWork then leaves
    // uncounted, and -1, a failure, for any other item.
    return IsCleanTaskBatch(tItem->BatchID()) ? -2 : -1;
}

bool TWorkThread::IsCleanTaskBatch(int ABatchID) const {
    // True only while psCleanTask is set and the item belongs to the batch CleanTask last named;
    // -1 means no batch is named.
    const int cleaning = FOwner->CleanTaskBatchID();
    return FOwner->PoolState().Contains(psCleanTask) && cleaning != -1 && cleaning == ABatchID;
}

void TWorkThread::StopWork(TWorkTeamItem* tItem, int AWorkResult) {
    const int batchID = tItem->BatchID();
    // Items of batch 0 or below, and results of -2, are not counted; a result of 0 or more counts
    // as a success.
    if (AWorkResult != -2 && batchID > 0) {
        const bool succeeded = AWorkResult >= 0;
        TWorkBatch& batches = FOwner->WorkBatch();
        // The list stays locked while counting so that no batch goes away meanwhile; a log's own
        // lock is never held while taking another.
        auto lock = batches.Locked();
        TWorkBatchItem* candidate = nullptr;
        // With one batch, the item is counted only when the IDs match. With two or more, the first
        // batch counts every item and the item's own batch counts it too: with batches 1 and 2, an
        // item of batch 2 returning 0 gives both batches a success.
        if (batches.Count() == 1) {
            candidate = batches.GetBatchItem(0);
        } else if (batches.Count() >= 2) {
            // The first batch counts every finished item.
            batches.GetBatchItem(0)->HistoryLog().WriteHistoryLog(succeeded);
            const int index = batches.Indexof(batchID);
            if (index >= 0)
                candidate = batches.GetBatchItem(index);
        }
        if (candidate && candidate->BatchID() == batchID)
            candidate->HistoryLog().WriteHistoryLog(succeeded);
    }
    // The thread stops working also when the end handler raises.
    struct TStopWork {
        TWorkThread* Thread;
        ~TStopWork() { Thread->TBaseThread::StopWork(); }
    } stop{this};
    if (FOnEndWork)
        FOnEndWork(this, tItem, AWorkResult);
}

// Only a thread that keeps its token ends. It clears psShrinkPool so the pool accepts another
// shrink request, runs the shrink handler and asks itself to terminate.
void TWorkThread::DoShrink() {
    try {
        if (CanShrink()) {
            FOwner->ExcludeState(psShrinkPool);
            if (FOnShinkWorkThread)
                FOnShinkWorkThread(this);
            Terminate();
        }
    } catch (...) {
        Report("收缩线程异常：" + CurrentExceptionMessage());
    }
}

bool TWorkThread::CanShrink() {
    // In smRand mode any thread may take the token; otherwise SpecifyShrink decides for this
    // thread.
    if (FOwner->ShrinkMode() == smRand || SpecifyShrink())
        return true;
    // Not this thread's token: pass it on to another one.
    FOwner->FShrinkHandle.Release(1);
    return false;
}

// An idle time-out also clears psShrinkPool. When the pool was built to finish on idle, the thread
// ends, and the last thread to end finishes the pool through EndThread.
void TWorkThread::DoWaitTimeout() {
    FOwner->ExcludeState(psShrinkPool);
    if (FOwner->FinishTerminate())
        Terminate();
}

// --- TWaitThread ---

TWaitThread::TWaitThread(std::uint32_t ATimeOut, TEvent* WaitTerminalHandle)
    : FTimeout(ATimeOut), FWaitTerminalHandle(WaitTerminalHandle),
      FThread(&TWaitThread::Execute, this) {}

// Joins the helper thread, which returns once the event is set or the time-out passes; with
// kInfinite only the event ends it.
TWaitThread::~TWaitThread() {
    FThread.join();
}

void TWaitThread::Execute() {
    // The event's wait ends only signalled or timed out, so the waiter never stays at tNotyet
    // once its body has run.
    SetPoolFinishType(FWaitTerminalHandle->WaitFor(FTimeout) ? tTerminal : tTimeout);
}

// --- TThreadPool ---

TThreadPool::TThreadPool(bool bFinishTerminate)
    : FFinishTerminate(bFinishTerminate), FWorkTeam(this), FAllowHisorylog(bFinishTerminate) {}

TThreadPool::~TThreadPool() {
    // Stop asks the threads to end but does not wait for them, and each one's EndThread still runs
    // against this object.
    Stop();
    try {
        // Threads still alive would wake on the semaphores freed below.
        if (Active())
            WaitForTerminate(kInfinite);
    } catch (...) {
    }
}

void TThreadPool::CreateThread(int i) {
    TWorkThread* thread = FThreadClass(this);
    {
        std::lock_guard lock(FRunThreadLock);
        // The slot is filled before Resume starts the thread, so EndThread finds it filled however
        // soon the thread ends.
        FThreadPool[i] = thread;
    }
    SetupWorkThread(thread, i);
    thread->Resume();
}

void TThreadPool::Start() {
    if (Active())
        return;
    if (!FThreadClass)
        throw std::logic_error("TThreadPool: no ThreadClass set");
    TbrDebuger::Print("start thread pool");
    SetPoolState({psStarting});
    // A pool started again waits for its new threads rather than reporting finished at once.
    FWaitTerminalHandle.ResetEvent();
    // A negative size counts as 0. With no threads none ever reaches EndThread, so
    // FWaitTerminalHandle stays reset.
    const int size = std::max(FThreadPoolSize, 0);
    // The running count is set to the full size before any thread starts, so EndThread reaches
    // zero only when the last thread ends, even if early ones end during start-up.
    FRunThreadCount.store(size);
    SetShrinkMode(smRand);
    {
        std::lock_guard lock(FRunThreadLock);
        FThreadPool.assign(size, nullptr);
    }
    for (int i = 0; i < size; ++i)
        CreateThread(i);
    SetPoolState({psExecuteing});
}

void TThreadPool::SetupWorkThread(TWorkThread* AWorkThread, int AItemIndex) {
    AWorkThread->SetFreeOnTerminate(true);
    AWorkThread->SetOnTerminate([this](TBaseThread* Sender) { EndThread(Sender); });
    AWorkThread->SetThreadIdx(AItemIndex);
    if (FOnCreateWorkThread)
        FOnCreateWorkThread(AWorkThread, AItemIndex);
}

// Runs once for each ending thread. fetch_sub returns the count before the decrement, so with one
// thread left it returns 1, remaining is 0, and this thread finishes the pool. DoTaskFinished
// takes FRunThreadLock again on this same thread.
void TThreadPool::EndThread(TBaseThread* Sender) {
    std::lock_guard lock(FRunThreadLock);
    auto* thread = static_cast<TWorkThread*>(Sender);
    const int remaining = FRunThreadCount.fetch_sub(1) - 1;
    const int idx = thread->ThreadIdx();
    if (idx >= 0 && idx < static_cast<int>(FThreadPool.size()))
        FThreadPool[idx] = nullptr;
    else
        TbrDebuger::Print("TThreadPool.EndThread Error");
    if (remaining == 0)
        DoTaskFinished(thread);
}

// Empties the slot list, marks the pool stopped and releases WaitForTerminate before the finish
// handler runs; an error in the handler is printed, not raised into the ending thread.
void TThreadPool::DoTaskFinished(TWorkThread* AExecThread) {
    {
        std::lock_guard lock(FRunThreadLock);
        FThreadPool.clear();
    }
    SetPoolState({psStoped});
    FWaitTerminalHandle.SetEvent();
    if (!FOnTaskFinished)
        return;
    try {
        FOnTaskFinished(this, AExecThread);
    } catch (...) {
        TbrDebuger::Print("任务完成事件异常：" + CurrentExceptionMessage());
    }
}

// Returns at once while the pool is already stopping. Stop asks each running thread to stop and
// clears the queue but waits for none of them; the pool becomes psStoped only when the last thread
// reaches EndThread.
void TThreadPool::Stop() {
    if (!Active() || PoolState().Contains(psStoping))
        return;
    try {
        SetPoolState({psStoping});
        TbrDebuger::Print("stop thread pool");
        {
            std::lock_guard lock(FRunThreadLock);
            for (size_t i = 0; i < FThreadPool.size(); ++i) {
                if (!FThreadPool[i])
                    continue;
                try {
                    FThreadPool[i]->Stop();
                } catch (...) {
                    TbrDebuger::Print("第" + std::to_string(i) + " 个线程停止异常：" +
                                      CurrentExceptionMessage());
                }
            }
        }
        ClearWorkTeam();
    } catch (...) {
        WriteLog("线程停止异常：" + CurrentExceptionMessage(), kLogModule, kLogLevel);
    }
}

// Queued items are destroyed without their end handlers. The first batch's progress is cleared
// with ClsProgress, and every later batch gets AbandonLeaving, as CleanTask gives a batch it
// empties.
void TThreadPool::ClearWorkTeam() {
    FWorkTeam.Clear();
    auto lock = FWorkBatch.Locked();
    for (int i = 0; i < FWorkBatch.Count(); ++i) {
        THistoryLog& log = FWorkBatch.GetBatchItem(i)->HistoryLog();
        if (i == 0)
            log.ClsProgress();
        else
            log.AbandonLeaving();
    }
}

void TThreadPool::ExpandThread(int AExpandNum) {
    if (!Active() || PoolState().Contains(psStoping) || AExpandNum < 1)
        return;
    IncludeState(psExpandPool);
    try {
        // New slots follow the existing ones, so growing a size of 4 by 2 creates threads 4 and 5.
        // The running count rises before they start, so a thread that ends meanwhile cannot take
        // it to zero.
        const int old = FThreadPoolSize;
        FThreadPoolSize = old + AExpandNum;
        FRunThreadCount.fetch_add(AExpandNum);
        {
            std::lock_guard lock(FRunThreadLock);
            FThreadPool.resize(FThreadPoolSize, nullptr);
        }
        for (int i = old; i < FThreadPoolSize; ++i)
            CreateThread(i);
    } catch (...) {
        ExcludeState(psExpandPool);
        throw;
    }
    ExcludeState(psExpandPool);
}

// Releases one shrink token per thread to remove, capped at the running count: asking for 8 of 5
// running threads releases 5. psShrinkPool blocks further requests until a thread that ends on a
// token, or an idle time-out, clears it.
void TThreadPool::ShrinkThread(int AShrinksize) {
    const TPoolStateSet state = PoolState();
    if (!Active() || state.Contains(psStoping) || state.Contains(psShrinkPool))
        return;
    IncludeState(psShrinkPool);
    SetShrinkMode(smRand);
    const int count = std::min(AShrinksize, RunThreadCount());
    if (count > 0)
        FShrinkHandle.Release(count);
}

// Stops the thread in that slot directly, without a token; an empty or out-of-range index does
// nothing.
void TThreadPool::ShrinkThreadByIdx(int AThreadIdx) {
    const TPoolStateSet state = PoolState();
    if (!Active() || state.Contains(psStoping) || state.Contains(psShrinkPool))
        return;
    std::lock_guard lock(FRunThreadLock);
    if (AThreadIdx >= 0 && AThreadIdx < static_cast<int>(FThreadPool.size()) &&
        FThreadPool[AThreadIdx])
        FThreadPool[AThreadIdx]->Stop();
}

// Threads already running items of this batch are not interrupted; once psCleanTask and
// FCleanTaskBatchID are set, DoWorking reports such items as -2, so StopWork leaves them
// uncounted.
void TThreadPool::CleanTask(int ABatchID) {
    {
        auto lock = FWorkTeam.Locked();
        // i stays where it is after a deletion because the next item moves into its place.
        // DoCleanTask and FOnCleanTask see each item before it is destroyed.
        for (int i = 0; i < FWorkTeam.Count();) {
            TWorkTeamItem* item = FWorkTeam.GetTeamItem(i);
            if (item->BatchID() != ABatchID) {
                ++i;
                continue;
            }
            DoCleanTask(this, item);
            if (FOnCleanTask)
                FOnCleanTask(this, item);
            FWorkTeam.DeleteTask(i);
        }
    }
    {
        auto lock = FWorkBatch.Locked();
        const int index = FWorkBatch.Indexof(ABatchID);
        if (index >= 0)
            FWorkBatch.GetBatchItem(index)->HistoryLog().AbandonLeaving();
    }
    // The work semaphore keeps the units of the removed items, so that many later wake-ups can
    // find no item to take.
    FCleanTaskBatchID.store(ABatchID);
    IncludeState(psCleanTask);
}

void TThreadPool::DoCleanTask(TThreadPool* /*Sender*/, TWorkTeamItem* /*AWorkItem*/) {}

void TThreadPool::SuspendThread() {
    // Suspending is allowed only from psExecuteing. Each thread sees the pause at its next wait,
    // so an item already running finishes first.
    if (!Active() || !PoolState().Contains(psExecuteing))
        return;
    SetPoolState({psSuspending});
    {
        std::lock_guard lock(FRunThreadLock);
        for (TWorkThread* thread : FThreadPool)
            if (thread)
                thread->Pause();
    }
    SetPoolState({psSuspended});
}

void TThreadPool::ResumeThread() {
    const TPoolStateSet state = PoolState();
    if (!Active() || state.Contains(psStoping) || !state.Contains(psSuspended))
        return;
    {
        std::lock_guard lock(FRunThreadLock);
        for (TWorkThread* thread : FThreadPool)
            if (thread)
                thread->Continue();
    }
    SetPoolState({psExecuteing});
}

int TThreadPool::AddWorkItem(std::unique_ptr<TWorkTeamItem> AWorkItem) {
    {
        // Only batches after the first are counted here; the first one counts finished items.
        auto lock = FWorkBatch.Locked();
        if (FWorkBatch.Count() > 0) {
            const int index = FWorkBatch.Indexof(AWorkItem->BatchID());
            if (index > 0)
                FWorkBatch.GetBatchItem(index)->HistoryLog().IncInAllCount(1);
        }
    }
    const int result = FWorkTeam.Add(std::move(AWorkItem));
    // The unit is released only after the item is queued, so the thread it wakes finds an item to
    // take.
    FSemWorkCount.Release(1);
    return result;
}

// Used for kWorkAgain: the item is not counted again in any batch, since it was counted when first
// added.
void TThreadPool::RequeueWorkItem(std::unique_ptr<TWorkTeamItem> AWorkItem) {
    FWorkTeam.Add(std::move(AWorkItem));
    FSemWorkCount.Release(1);
}

void TThreadPool::InsertWorkItem(std::unique_ptr<TWorkTeamItem> AWorkItem, int idx) {
    {
        auto lock = FWorkBatch.Locked();
        const int batchID = AWorkItem->BatchID();
        // An item outside the first batch adds one to its batch's total. When no batch has its ID,
        // a new batch with a freshly built ID is created and counted instead.
        if (FWorkBatch.Count() > 0 && batchID != FWorkBatch.GetBatchItem(0)->BatchID()) {
            const int index = FWorkBatch.Indexof(batchID);
            TWorkBatchItem* batch = nullptr;
            if (index >= 0) {
                batch = FWorkBatch.GetBatchItem(index);
            } else {
                batch = FWorkBatch.Add();
                batch->SetBatchID(FWorkBatch.BuildBatchID());
            }
            batch->HistoryLog().IncInAllCount(1);
        }
    }
    // Insert counts the item once more, in the first batch.
    FWorkTeam.Insert(idx, std::move(AWorkItem));
    FSemWorkCount.Release(1);
}

// Creates a batch with a new ID and passes the expected count to Info; the batch list keeps
// ownership of the returned batch.
TWorkBatchItem* TThreadPool::AddWorkBatchItem(int ACount) {
    auto lock = FWorkBatch.Locked();
    TWorkBatchItem* batch = FWorkBatch.Add();
    batch->SetBatchID(FWorkBatch.BuildBatchID());
    batch->HistoryLog().Info(ACount);
    return batch;
}

// Raises the first batch's total, which AddWorkItem leaves uncounted.
void TThreadPool::IncBatchAllCount(int ACount) {
    auto lock = FWorkBatch.Locked();
    if (FWorkBatch.Count() > 0)
        FWorkBatch.GetBatchItem(0)->HistoryLog().IncInAllCount(ACount);
}

// Empties the queue and the batch list, then starts a new first batch, the one StopWork counts
// every finished item in once there are two or more batches.
void TThreadPool::InitWorkTeam() {
    FWorkTeam.Clear();
    auto lock = FWorkBatch.Locked();
    FWorkBatch.Clear();
    FWorkBatch.Add()->SetBatchID(FWorkBatch.BuildBatchID());
}

// A helper thread blocks on FWaitTerminalHandle and records the outcome while this thread polls
// every millisecond; on the main thread each poll also runs pending hand-over calls. Returns true
// when the pool finished and false on a time-out, and the helper is joined as the function
// returns.
bool TThreadPool::WaitForTerminate(std::uint32_t ATimeout) {
    TWaitThread waiter(ATimeout, &FWaitTerminalHandle);
    // The threads' end notifications need the main thread: serve them while waiting.
    while (waiter.PoolFinishType() == tNotyet) {
        if (IsMainThread())
            CheckSynchronize(1);
        else
            TBaseThread::Sleep(1);
    }
    return waiter.PoolFinishType() == tTerminal;
}

} // namespace vesk
