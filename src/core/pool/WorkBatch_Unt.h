#pragma once
// Batches of work items and their progress counters. A batch counts how many items were
// registered, finished (succeeded or failed) and given up; users read the counters to learn when
// a group of items is complete (finished = registered, or finished + given up >= registered).

#include "core/pool/Base_Thread.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vesk {

enum TBatchTaskState { tsRun, tsPause, tsStop, tsFinish };

// The counters of one batch. Work threads count finished items concurrently with the main
// thread registering new ones, so every counter changes atomically and the derived percentage is
// computed under the log's own lock.
class THistoryLog {
public:
    THistoryLog() = default;
    THistoryLog(const THistoryLog&) = delete;
    THistoryLog& operator=(const THistoryLog&) = delete;
    virtual ~THistoryLog() = default;

    int InAllCount() const { return FInAllCount.load(); }
    int FinishCount() const { return FFinishCount.load(); }
    int SucceedCount() const { return FSucceedCount.load(); }
    int ErrorCount() const { return FErrorCount.load(); }
    int IgnoreCount() const { return FIgnoreCount.load(); }
    int Progress() const { return FProgress.load(); }

    // Registered := iCount, everything else 0. Meant for a batch nobody is counting right now.
    void Info(int iCount);
    void ClsProgress() { Info(0); }
    // Adds to the registered count; the percentage is not recomputed.
    void IncInAllCount(int ACount);
    // Counts one finished item; sInfo is a note for the caller's own records.
    void WriteHistoryLog(bool bSucceed, const std::string& sInfo = {});
    // Gives up the rest: given up := registered - finished. The percentage keeps its value until
    // the next recomputation.
    void AbandonLeaving(const std::string& sInfo = {});
    void RestoreProgress(int AErrorCount, int ASucceedCount, int AIgnoreCount, int AInAllCount);
    void ResetInAllCount(int AInAllCount);
    // Progress := (finished + given up) * 100 / registered, at least 1 once anything is
    // registered, 0 when nothing is; not capped at 100.
    void CalcProgress();

protected:
    std::mutex FLock;

private:
    std::atomic<int> FInAllCount{0};
    std::atomic<int> FFinishCount{0};
    std::atomic<int> FSucceedCount{0};
    std::atomic<int> FErrorCount{0};
    std::atomic<int> FIgnoreCount{0};
    std::atomic<int> FProgress{0};
};

// One batch: its number and its counters.
class TWorkBatchItem {
public:
    TWorkBatchItem() = default;
    TWorkBatchItem(const TWorkBatchItem&) = delete;
    TWorkBatchItem& operator=(const TWorkBatchItem&) = delete;
    virtual ~TWorkBatchItem() = default;

    THistoryLog& HistoryLog() { return FHistoryLog; }
    // Work threads look batches up by number while the main thread numbers new ones.
    int BatchID() const { return FBatchID.load(); }
    void SetBatchID(int Value) { FBatchID.store(Value); }
    int WorkType() const { return FWorkType.load(); }
    void SetWorkType(int Value) { FWorkType.store(Value); }
    TBatchTaskState TaskState() const { return FTaskState.load(); }
    void SetTaskState(TBatchTaskState Value) { FTaskState.store(Value); }
    // A subclass describes its state here; a plain batch has no text.
    virtual std::string TaskStateStr() const { return {}; }

private:
    THistoryLog FHistoryLog;
    std::atomic<int> FBatchID{-1};
    std::atomic<int> FWorkType{-1};
    std::atomic<TBatchTaskState> FTaskState{tsRun};
};

// Makes the batches a batch list adds, so a user can keep batches of its own subclass.
using TWorkBatchItemClass = std::function<std::unique_ptr<TWorkBatchItem>()>;

// The batch list; it owns its batches. Every operation holds the list's lock for its whole run.
// Callers keep the pointers it hands out only while the batch stays in the list.
class TWorkBatch : public TBaseThreadList<std::unique_ptr<TWorkBatchItem>> {
public:
    TWorkBatch();

    const TWorkBatchItemClass& WorkBatchItemClass() const { return FWorkBatchItemClass; }
    void SetWorkBatchItemClass(TWorkBatchItemClass Value) {
        FWorkBatchItemClass = std::move(Value);
    }

    // Appends a new batch; its BatchID is still -1.
    TWorkBatchItem* Add();
    // The number of batches: right after Add, the new batch's position + 1.
    int BuildBatchID();
    // Index of the first batch numbered ABatchID, or -1.
    int Indexof(int ABatchID);
    // Raises std::out_of_range for an index outside the list.
    TWorkBatchItem* GetBatchItem(int Index);
    // Frees and removes the batch at index; an index outside the list does nothing.
    void Delete(int index);

private:
    TWorkBatchItemClass FWorkBatchItemClass;
};

} // namespace vesk
