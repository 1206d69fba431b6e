/*
 * Checks the per-batch history counters and the batch list on their own. THistoryLog keeps
 * registered, finished, succeeded, failed and ignored counts plus a progress percentage that only
 * some calls recompute, so each case traces a sequence of calls rather than one call. TWorkBatch
 * numbers, finds and deletes batch items built by a factory that can be replaced, and frees each
 * one once.
 */
#include "core/pool/WorkBatch_Unt.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vesk;

namespace {

// Steps run on a fresh log; Progress and IgnoreCount are the values expected afterwards.
struct ProgressCase {
    const char* Name;
    std::function<void(THistoryLog&)> Steps;
    int Progress;
    int IgnoreCount;
};

// One finished item per call.
void Finish(THistoryLog& Log, int Count, bool Succeeded = true) {
    for (int i = 0; i < Count; ++i)
        Log.WriteHistoryLog(Succeeded);
}

} // namespace

TEST(HistoryLog, ProgressAndGivenUpCounts) {
    // Progress works out as (finished + ignored) * 100 / registered at the last recomputation: one
    // of three gives 33, and after giving up 2 of 4, one more finish gives (3 + 2) * 100 / 4 =
    // 125, while AbandonLeaving and IncInAllCount alone leave the old percentage.
    const std::vector<ProgressCase> cases = {
        {"one of three finished", [](THistoryLog& l) { l.Info(3), Finish(l, 1); }, 33, 0},
        {"nothing finished shows 1 %", [](THistoryLog& l) { l.ResetInAllCount(3); }, 1, 0},
        {"nothing registered", [](THistoryLog& l) { l.CalcProgress(); }, 0, 0},
        {"all finished then given up",
         [](THistoryLog& l) { l.Info(2), Finish(l, 2), l.AbandonLeaving(); }, 100, 0},
        {"given up keeps the old percentage",
         [](THistoryLog& l) { l.Info(5), Finish(l, 2), l.AbandonLeaving(); }, 40, 3},
        {"given up counts as done at the next recomputation",
         [](THistoryLog& l) { l.Info(5), Finish(l, 2), l.AbandonLeaving(), l.CalcProgress(); }, 100,
         3},
        {"finishing after giving up exceeds 100",
         [](THistoryLog& l) { l.Info(4), Finish(l, 2), l.AbandonLeaving(), Finish(l, 1); }, 125, 2},
        {"registering more leaves the percentage",
         [](THistoryLog& l) { l.Info(4), Finish(l, 2), l.IncInAllCount(96); }, 50, 0},
        {"cleared", [](THistoryLog& l) { l.Info(4), Finish(l, 2), l.ClsProgress(); }, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THistoryLog log;
        c.Steps(log);
        EXPECT_EQ(log.Progress(), c.Progress);
        EXPECT_EQ(log.IgnoreCount(), c.IgnoreCount);
    }
}

TEST(HistoryLog, RestoreProgressSetsEveryCounter) {
    THistoryLog log;
    // Finished is errors plus successes, 5, and progress is (5 + 1) * 100 / 10 = 60.
    log.RestoreProgress(2, 3, 1, 10);
    EXPECT_EQ(log.ErrorCount(), 2);
    EXPECT_EQ(log.SucceedCount(), 3);
    EXPECT_EQ(log.FinishCount(), 5);
    EXPECT_EQ(log.IgnoreCount(), 1);
    EXPECT_EQ(log.InAllCount(), 10);
    EXPECT_EQ(log.Progress(), 60);
}

TEST(HistoryLog, ConcurrentCountingLosesNothing) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    THistoryLog log;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] { Finish(log, kPerThread, t % 2 == 0); });
    // The registrations run on the main thread at the same time as the finishes.
    for (int i = 0; i < kThreads * kPerThread; ++i)
        log.IncInAllCount(1);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(log.InAllCount(), kThreads * kPerThread);
    EXPECT_EQ(log.FinishCount(), kThreads * kPerThread);
    EXPECT_EQ(log.SucceedCount(), kThreads * kPerThread / 2);
    EXPECT_EQ(log.ErrorCount(), kThreads * kPerThread / 2);
    // The registrations ran beside the counting, so the last recomputation may predate some.
    log.CalcProgress();
    EXPECT_EQ(log.Progress(), 100);
}

// New batches start at -1 and BuildBatchID hands out 1 then 2; Delete with an index out of range
// is ignored, whereas GetBatchItem throws out_of_range.
TEST(WorkBatch, NumbersLooksUpAndDeletesBatches) {
    TWorkBatch batches;
    for (int i = 0; i < 2; ++i) {
        TWorkBatchItem* batch = batches.Add();
        EXPECT_EQ(batch->BatchID(), -1);
        batch->SetBatchID(batches.BuildBatchID());
    }
    EXPECT_EQ(batches.GetBatchItem(0)->BatchID(), 1);
    EXPECT_EQ(batches.GetBatchItem(1)->BatchID(), 2);
    EXPECT_EQ(batches.Indexof(2), 1);
    EXPECT_EQ(batches.Indexof(7), -1);
    EXPECT_THROW(batches.GetBatchItem(2), std::out_of_range);

    batches.Delete(batches.Count());
    batches.Delete(-1);
    EXPECT_EQ(batches.Count(), 2);
    batches.Delete(0);
    ASSERT_EQ(batches.Count(), 1);
    EXPECT_EQ(batches.GetBatchItem(0)->BatchID(), 2);
}

TEST(WorkBatch, FreshBatchDefaults) {
    TWorkBatchItem batch;
    EXPECT_EQ(batch.BatchID(), -1);
    EXPECT_EQ(batch.WorkType(), -1);
    EXPECT_EQ(batch.TaskState(), tsRun);
    EXPECT_EQ(batch.TaskStateStr(), "");
    EXPECT_EQ(batch.HistoryLog().InAllCount(), 0);
    EXPECT_EQ(batch.HistoryLog().Progress(), 0);
}

namespace {

// A batch of its own class that counts how often batches are freed.
class CountedBatch : public TWorkBatchItem {
public:
    // Freed must outlive every batch built with it.
    explicit CountedBatch(int& Freed) : FFreed(Freed) {}
    ~CountedBatch() override { ++FFreed; }
    std::string TaskStateStr() const override { return "counted"; }

private:
    int& FFreed;
};

} // namespace

// Delete and Clear free batches at once and the list's destructor frees the rest: 1 by Delete, 2
// more by Clear, the last at the end of the scope, 4 in all.
TEST(WorkBatch, AddMakesBatchesOfTheChosenClassAndFreesEachOnce) {
    int freed = 0;
    {
        TWorkBatch batches;
        batches.SetWorkBatchItemClass([&freed] { return std::make_unique<CountedBatch>(freed); });
        EXPECT_EQ(batches.Add()->TaskStateStr(), "counted");
        batches.Add();
        batches.Add();
        batches.Delete(1);
        EXPECT_EQ(freed, 1);
        batches.Clear();
        EXPECT_EQ(freed, 3);
        batches.Add();
    }
    EXPECT_EQ(freed, 4);
}
