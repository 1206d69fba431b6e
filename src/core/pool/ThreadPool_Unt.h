#pragma once
// The work-thread pool: a fixed number of work threads take work items from a locked queue and
// run them, counting each finished item in its batch. Idle threads sleep on three waitable
// objects at once (their own wake-up event, the pool's shrink semaphore and its work semaphore,
// in that priority order); every queued item releases one unit of the work semaphore, so it
// wakes exactly one thread. A pool created with FinishTerminate lets idle threads end after
// WaitWorkTimeout, so a pool whose queue has run dry finishes on its own.
//
// Threads free themselves; their end notification (the pool's EndThread) runs on the main
// thread through the hand-over (Synchronize), so a main thread that waits for a pool must keep
// draining hand-overs: WaitForTerminate does.

#include "core/pool/Base_Thread.h"
#include "core/pool/StringList.h"
#include "core/pool/SyncObjects.h"
#include "core/pool/WorkBatch_Unt.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <deque>
#include <vector>

namespace vesk {

class TThreadPool;
class TWorkThread;

// One unit of work: a batch number and the name=value lines the producer fills and the worker
// reads and extends. An item is used by one thread at a time, so its lines are not locked.
class TWorkTeamItem {
public:
    TWorkTeamItem() = default;
    TWorkTeamItem(const TWorkTeamItem&) = delete;
    TWorkTeamItem& operator=(const TWorkTeamItem&) = delete;
    virtual ~TWorkTeamItem() = default;

    // Items numbered 0 or less are never counted in a batch.
    int BatchID() const { return FBatchID; }
    void SetBatchID(int Value) { FBatchID = Value; }
    // The lines; created empty on first use.
    TStringList& Values();
    // Copies the batch number and the lines; url stays as it is.
    virtual void Assign(const TWorkTeamItem& Source);

    std::string url;

private:
    int FBatchID = -1;
    std::unique_ptr<TStringList> FValues;
};

using TWorkTeamItemClass = std::function<std::unique_ptr<TWorkTeamItem>()>;

// The queue of work items; it owns the items it holds. Every operation holds the queue's lock
// (re-entrant) for its whole run and releases it on every path.
// Workers take items from the front: a deque makes that cheap however long the queue is.
class TWorkTeam : public TBaseThreadList<std::unique_ptr<TWorkTeamItem>,
                                         std::deque<std::unique_ptr<TWorkTeamItem>>> {
public:
    // AOwner's batch list is what Insert counts in; a queue without owner counts nothing.
    explicit TWorkTeam(TThreadPool* AOwner);

    // Makes items of the producer's chosen class; the queue itself never calls it.
    const TWorkTeamItemClass& WorkTeamItemClass() const { return FWorkTeamItemClass; }
    void SetWorkTeamItemClass(TWorkTeamItemClass Value) { FWorkTeamItemClass = std::move(Value); }

    // Takes the item at Index (-1: the last one) out of the queue into AWorkItem. False, and
    // AWorkItem untouched, when there is no such item.
    bool GetWorkTask(std::unique_ptr<TWorkTeamItem>& AWorkItem, int Index);
    // Raises the owner's first batch's registered count by one (when it has a batch), then
    // inserts at Index (0 … Count); another position raises std::out_of_range.
    void Insert(int Index, std::unique_ptr<TWorkTeamItem> ATeamItem);
    // Appends; counts nothing. Returns the item's index.
    int Add(std::unique_ptr<TWorkTeamItem> ATeamItem);
    // Removes the entry at Index and hands its item to the caller.
    virtual std::unique_ptr<TWorkTeamItem> Delete(int Index);
    // Frees the item at Index and removes its entry.
    virtual void DeleteTask(int Index);
    // The item at Index, left in place.
    TWorkTeamItem* GetTeamItem(int Index);
    // The item at Index, removed through Delete.
    std::unique_ptr<TWorkTeamItem> TakeItem(int Index);
    // Shrinking frees the items beyond the new count; the queue never grows empty entries, so a
    // count above the current one raises std::out_of_range.
    void SetCount(int Value);

private:
    TWorkTeamItemClass FWorkTeamItemClass;
    TThreadPool* FOwner;
};

enum TPoolState {
    psStoping,
    psStoped,
    psSuspending,
    psSuspended,
    psStarting,
    psExecuteing,
    psExpandPool,
    psShrinkPool,
    psCleanTask
};

// A set of pool states, one bit per member.
class TPoolStateSet {
public:
    constexpr TPoolStateSet() = default;
    constexpr TPoolStateSet(std::initializer_list<TPoolState> States) {
        for (TPoolState s : States)
            FBits |= Bit(s);
    }
    static constexpr TPoolStateSet FromBits(std::uint32_t Bits) {
        TPoolStateSet set;
        set.FBits = Bits;
        return set;
    }
    constexpr bool Contains(TPoolState State) const { return (FBits & Bit(State)) != 0; }
    constexpr std::uint32_t Bits() const { return FBits; }
    static constexpr std::uint32_t Bit(TPoolState State) { return 1u << State; }
    friend constexpr bool operator==(TPoolStateSet, TPoolStateSet) = default;

private:
    std::uint32_t FBits = 0;
};

enum TShrinkMode { smRand, smSpecify };
enum TPoolFinishType { tNotyet, tTimeout, tTerminal };

using TInitWorkThreadEvent = std::function<void(TWorkThread* Sender)>;
using TDoneWorkThreadEvent = std::function<void(TWorkThread* Sender)>;
using TShinkWorkThreadEvent = std::function<void(TWorkThread* Sender)>;
using TBeginWorkEvent = std::function<void(TWorkThread* Sender, TWorkTeamItem* tItem)>;
using TEndWorkEvent =
    std::function<void(TWorkThread* Sender, TWorkTeamItem* tItem, int AWorkResult)>;
using TTaskFinishEvent = std::function<void(TThreadPool* Sender, TWorkThread* AExecThread)>;
using TCreateWorkThreadEvent = std::function<void(TWorkThread* AWorkThread, int AItemIndex)>;
using TCleanTaskEvent = std::function<void(TThreadPool* Sender, TWorkTeamItem* AWorkItem)>;
// Makes one work thread of the pool's chosen class. The thread frees itself when it ends.
using TThreadClass = std::function<TWorkThread*(TThreadPool* AOwner)>;

// A work thread of the pool. A subclass overrides DoWorking to do the work and StopJob to break
// a blocking DoWorking from another thread (Stop calls it on the stopping thread).
class TWorkThread : public TBaseThread {
public:
    explicit TWorkThread(TThreadPool* AOwner);

    TThreadPool* Owner() const { return FOwner; }
    const std::string& Info() const { return FInfo; }
    void SetInfo(const std::string& Value) { FInfo = Value; }
    int ThreadIdx() const { return FThreadIdx.load(); }
    void SetThreadIdx(int Value) { FThreadIdx.store(Value); }
    // This thread accepts shrink tokens when the pool's ShrinkMode is smSpecify.
    bool SpecifyShrink() const { return FSpecifyShrink.load(); }
    void SetSpecifyShrink(bool Value) { FSpecifyShrink.store(Value); }
    // How long one idle wait lasts, in ms.
    std::uint32_t WaitWorkTimeout() const { return FWaitWorkTimeout.load(); }
    void SetWaitWorkTimeout(std::uint32_t Value) { FWaitWorkTimeout.store(Value); }
    // True while the thread handles a work wake-up.
    bool ActiveWorking() const { return FActiveWorking.load(); }
    int BatchID() const { return FBatchID; }

    // The events run on the work thread. Set them before the thread runs (the pool's
    // OnCreateWorkThread handler is the place); they are not locked.
    void SetOnInitThread(TInitWorkThreadEvent Value) { FOnInitThread = std::move(Value); }
    void SetOnDoneThread(TDoneWorkThreadEvent Value) { FOnDoneThread = std::move(Value); }
    void SetOnStartWork(TBeginWorkEvent Value) { FOnStartWork = std::move(Value); }
    void SetOnEndWork(TEndWorkEvent Value) { FOnEndWork = std::move(Value); }
    void SetOnShinkWorkThread(TShinkWorkThreadEvent Value) {
        FOnShinkWorkThread = std::move(Value);
    }

    // Pausing a running thread in place has no portable primitive: a paused thread stops at its
    // next wait (an idle wait is interrupted at once) or between two items, and goes on from there
    // when continued. A Terminate ends the pause.
    void Pause();
    void Continue();

protected:
    void InitJob() override;
    void DoneJob() override;
    // The work loop.
    void RunJob() override;
    void StopJob() override {}

    // Runs one item and returns its result code: 0 or more success, -1 (or any other negative)
    // failure, -2 skipped and not counted, kWorkAgain not ended yet (the item goes back into
    // the queue for a later try, uncounted, and no end event fires); an item whose DoWorking
    // raises ends with -100. This base gives -2 for an item of the batch being cleaned and -1
    // for any other.
    virtual int DoWorking(TWorkTeamItem* tItem);
    static constexpr int kWorkAgain = -3;
    // Takes the item a work wake-up runs out of the queue: the first one here. False when there
    // is none to take.
    virtual bool TakeWorkTask(std::unique_ptr<TWorkTeamItem>& AItem);
    // Puts an item whose DoWorking gave kWorkAgain back into the queue.
    virtual void RequeueWork(std::unique_ptr<TWorkTeamItem> AItem);
    // Marks the thread working, then OnStartWork.
    virtual void StartWork(TWorkTeamItem* tItem);
    // Counts the item in its batch, then OnEndWork (so a handler sees the item counted), then
    // marks the thread idle.
    virtual void StopWork(TWorkTeamItem* tItem, int AWorkResult);
    // Handles one wake-up of the work semaphore: takes a queued item (TakeWorkTask), if any, and
    // runs it.
    virtual void DoWorkTask();
    // True while the pool is cleaning the batch numbered ABatchID.
    bool IsCleanTaskBatch(int ABatchID) const;

private:
    void DoShrink();
    bool CanShrink();
    void DoWaitTimeout();
    void WaitWhilePaused();
    void Report(const std::string& Text);

    TThreadPool* const FOwner;
    std::atomic<int> FThreadIdx{0};
    std::atomic<bool> FSpecifyShrink{false};
    TDoneWorkThreadEvent FOnDoneThread;
    TInitWorkThreadEvent FOnInitThread;
    TBeginWorkEvent FOnStartWork;
    TEndWorkEvent FOnEndWork;
    TShinkWorkThreadEvent FOnShinkWorkThread;
    std::atomic<std::uint32_t> FWaitWorkTimeout{30000};
    std::atomic<bool> FActiveWorking{false};
    const int FBatchID = -1;
    // Set while paused: one of the objects an idle wait watches, so a pause interrupts it.
    TEvent FPauseEvent;
    // Set while not paused: what a paused thread waits for.
    TEvent FContinueEvent;
};

// Waits, on a thread of its own, for a pool's finish signal at most FTimeout ms. It starts at
// once; destroying it waits for its wait to end.
class TWaitThread {
public:
    TWaitThread(std::uint32_t ATimeOut, TEvent* WaitTerminalHandle);
    TWaitThread(const TWaitThread&) = delete;
    TWaitThread& operator=(const TWaitThread&) = delete;
    ~TWaitThread();

    TPoolFinishType PoolFinishType() const { return FPoolFinishType.load(); }
    void SetPoolFinishType(TPoolFinishType Value) { FPoolFinishType.store(Value); }

private:
    void Execute();

    const std::uint32_t FTimeout;
    TEvent* const FWaitTerminalHandle;
    std::atomic<TPoolFinishType> FPoolFinishType{tNotyet};
    std::thread FThread; // last, so the fields above are set before the thread starts
};

class TThreadPool {
public:
    explicit TThreadPool(bool bFinishTerminate);
    TThreadPool(const TThreadPool&) = delete;
    TThreadPool& operator=(const TThreadPool&) = delete;
    // Stops the pool and, should threads still live, waits for them (draining hand-overs on the
    // main thread) before freeing what they use.
    virtual ~TThreadPool();

    // Creates ThreadPoolSize threads through ThreadClass and starts them; nothing when Active.
    // Raises std::logic_error when no ThreadClass is set.
    virtual void Start();
    // Asks every thread to stop (StopJob runs on the calling thread) and drops pending work; does
    // not wait.
    virtual void Stop();
    virtual void ExpandThread(int AExpandNum);
    // Lets that many threads (at most RunThreadCount) end, whichever wake first.
    virtual void ShrinkThread(int AShrinksize);
    virtual void ShrinkThreadByIdx(int AThreadIdx);
    // Frees the queued items of batch ABatchID and gives up the rest of that batch.
    virtual void CleanTask(int ABatchID);
    virtual void SuspendThread();
    virtual void ResumeThread();

    // Queues the item at the end and wakes one thread; returns its queue index.
    int AddWorkItem(std::unique_ptr<TWorkTeamItem> AWorkItem);
    // Queues an item again for a later try: at the end, counted in no batch (it was counted
    // when first queued), waking one thread.
    void RequeueWorkItem(std::unique_ptr<TWorkTeamItem> AWorkItem);
    void InsertWorkItem(std::unique_ptr<TWorkTeamItem> AWorkItem, int idx);
    // Adds a batch numbered with its position + 1 and ACount registered items.
    TWorkBatchItem* AddWorkBatchItem(int ACount);
    void IncBatchAllCount(int ACount);
    // Empties queue and batch list and adds one fresh batch (number 1).
    void InitWorkTeam();
    // Waits up to ATimeout ms (kInfinite: no limit) for the last thread's end while draining the
    // main thread's hand-overs. True when the pool has finished.
    bool WaitForTerminate(std::uint32_t ATimeout);

    TSemaphore& ShrinkHandle() { return FShrinkHandle; }
    TSemaphore& SemWorkCount() { return FSemWorkCount; }
    // Runs on the main thread when the last thread has ended.
    void SetOnTaskFinished(TTaskFinishEvent Value) { FOnTaskFinished = std::move(Value); }
    // Runs on the thread calling CleanTask, for each item dropped, with the queue locked.
    void SetOnCleanTask(TCleanTaskEvent Value) { FOnCleanTask = std::move(Value); }
    // Runs on the thread calling Start or ExpandThread, for each new thread before it runs: the
    // place to set the thread's events and WaitWorkTimeout.
    void SetOnCreateWorkThread(TCreateWorkThreadEvent Value) {
        FOnCreateWorkThread = std::move(Value);
    }
    int CleanTaskBatchID() const { return FCleanTaskBatchID.load(); }
    bool FinishTerminate() const { return FFinishTerminate.load(); }
    void SetFinishTerminate(bool Value) { FFinishTerminate.store(Value); }
    int ThreadPoolSize() const { return FThreadPoolSize; }
    // Takes effect at the next Start.
    void SetThreadPoolSize(int Value) { FThreadPoolSize = Value; }
    const TThreadClass& ThreadClass() const { return FThreadClass; }
    void SetThreadClass(TThreadClass Value) { FThreadClass = std::move(Value); }
    template <typename T> void SetThreadClass() {
        SetThreadClass([](TThreadPool* AOwner) -> TWorkThread* { return new T(AOwner); });
    }
    TWorkTeam& WorkTeam() { return FWorkTeam; }
    TWorkBatch& WorkBatch() { return FWorkBatch; }
    const std::string& Info() const { return FInfo; }
    void SetInfo(const std::string& Value) { FInfo = Value; }
    // Threads started and not yet ended.
    int RunThreadCount() const { return FRunThreadCount.load(); }
    bool Active() const { return RunThreadCount() != 0; }
    TPoolStateSet PoolState() const { return TPoolStateSet::FromBits(FPoolState.load()); }
    bool AllowHisorylog() const { return FAllowHisorylog; }
    void SetAllowHisorylog(bool Value) { FAllowHisorylog = Value; }
    TShrinkMode ShrinkMode() const { return FShrinkMode.load(); }
    void SetShrinkMode(TShrinkMode Value) { FShrinkMode.store(Value); }

protected:
    // The last thread has ended: state [psStoped], finish signal, OnTaskFinished.
    virtual void DoTaskFinished(TWorkThread* AExecThread);
    // Makes a new thread self-freeing with EndThread as its end notification, then
    // OnCreateWorkThread.
    virtual void SetupWorkThread(TWorkThread* AWorkThread, int AItemIndex);
    // Frees the queued items, zeroes the first batch and gives up the rest of every other batch.
    virtual void ClearWorkTeam();
    virtual void DoCleanTask(TThreadPool* Sender, TWorkTeamItem* AWorkItem);
    // Every thread's end notification, on the main thread before the thread frees itself.
    void EndThread(TBaseThread* Sender);

    void SetPoolState(TPoolStateSet Value) { FPoolState.store(Value.Bits()); }
    void IncludeState(TPoolState Value) { FPoolState.fetch_or(TPoolStateSet::Bit(Value)); }
    void ExcludeState(TPoolState Value) { FPoolState.fetch_and(~TPoolStateSet::Bit(Value)); }

private:
    friend class TWorkThread;
    // Creates, sets up and starts the thread for slot i.
    void CreateThread(int i);

    TSemaphore FShrinkHandle;
    TSemaphore FSemWorkCount;
    TEvent FWaitTerminalHandle;
    TTaskFinishEvent FOnTaskFinished;
    TCleanTaskEvent FOnCleanTask;
    std::atomic<int> FCleanTaskBatchID{-1};
    // Guards the end-of-thread bookkeeping and every walk of the thread array, so a thread met in
    // the array cannot free itself meanwhile.
    std::recursive_mutex FRunThreadLock;
    std::atomic<bool> FFinishTerminate;
    std::vector<TWorkThread*> FThreadPool;
    int FThreadPoolSize = 10;
    TThreadClass FThreadClass;
    TWorkTeam FWorkTeam;
    std::string FInfo;
    std::atomic<int> FRunThreadCount{0};
    std::atomic<std::uint32_t> FPoolState{TPoolStateSet{psStoped}.Bits()};
    TWorkBatch FWorkBatch;
    TCreateWorkThreadEvent FOnCreateWorkThread;
    bool FAllowHisorylog;
    std::atomic<TShrinkMode> FShrinkMode{smRand};
};

} // namespace vesk
