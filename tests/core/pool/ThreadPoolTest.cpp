/*
 * Runs the thread pool end to end with real worker threads and checks what it reports. Each test
 * builds its pool through PoolTest::MakePool, so every worker is a TestThread that acts on its
 * item's "do" line and records start, end, shrink and done events into one shared Probe. The
 * end-of-task handler is expected on the main thread, so tests wait by pumping CheckSynchronize
 * through DrainUntil or DrainFor rather than sleeping. TearDown stops any pool still held and
 * drains until WaitForTerminate succeeds before freeing it. The batch tests check which history
 * log counts each result lands in.
 */
#include "core/pool/Logger_Unt.h"
#include "core/pool/Synchronize.h"
#include "core/pool/ThreadPool_Unt.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vesk;
using namespace std::chrono_literals;
using vesk::test::TempDir;

namespace {

// What the test threads report. Threads write it; the test reads it on the main thread.
struct Probe {
    // Guards the four vectors below; Push and Read take it around each append and each copy.
    std::mutex Lock;
    std::vector<std::string> Ended; // "name:result", in end order
    std::vector<int> CreatedSlots;  // OnCreateWorkThread
    std::vector<int> ShrunkSlots;   // OnShinkWorkThread
    std::vector<int> DoneSlots;     // OnDoneThread
    std::vector<std::string> Cleaned;
    // Counts DoWorkTask calls, the times a thread woke for work; the first test expects one per
    // queued item even with idle threads to spare.
    std::atomic<int> WorkWakeUps{0};
    std::atomic<int> Started{0};
    // Raised by each "block" item once it holds BlockLock, so a test waiting for Blocked == N
    // knows N threads are parked.
    std::atomic<int> Blocked{0};
    // Every StopJob call, and the ones not made on the main thread; the tests expect the second to
    // stay 0 because StopJob runs on the thread that called Stop or ShrinkThreadByIdx.
    std::atomic<int> StopJobs{0};
    std::atomic<int> StopJobsOffMain{0};
    std::atomic<int> Finished{0};
    // Written by the OnTaskFinished handler: whether it ran on the main thread, and the index of
    // the last thread it was given, or -2 when it was given none.
    std::atomic<bool> FinishedOnMain{false};
    std::atomic<int> FinishedThreadIdx{-1};
    // Blocked work waits here until its thread's StopJob or ReleaseAll.
    std::mutex BlockLock;
    std::condition_variable Unblocked;
    // Set by ReleaseAll and never cleared, so any "block" item that starts later returns at once.
    bool Released = false;

    // Sets the flag under BlockLock before notifying, so a waiter cannot test the predicate and
    // then miss the wake-up.
    void ReleaseAll() {
        std::lock_guard lock(BlockLock);
        Released = true;
        Unblocked.notify_all();
    }

    template <typename T> void Push(std::vector<T>& List, T Value) {
        std::lock_guard lock(Lock);
        List.push_back(std::move(Value));
    }
    // Returns a copy taken under the lock, so the test can inspect it while threads keep
    // appending.
    template <typename T> std::vector<T> Read(const std::vector<T>& List) {
        std::lock_guard lock(Lock);
        return List;
    }
};

// Does what its item's "do" line says: "ok" returns the "result" line, "raise" throws, "block"
// waits until StopJob or the test releases it, "base" is the pool's own DoWorking.
class TestThread : public TWorkThread {
public:
    TestThread(TThreadPool* AOwner, Probe& P) : TWorkThread(AOwner), FProbe(P) {}

protected:
    // Text other than "raise", "block" or "base", including "ok", falls through to parsing the
    // "result" line, which Item always writes.
    int DoWorking(TWorkTeamItem* tItem) override {
        const std::string what = tItem->Values().Values("do");
        if (what == "raise")
            throw std::runtime_error("boom");
        // The wait is capped at 10 s so a missed wake-up cannot hang the test; either way the item
        // reports -1, the result the stop and destroy tests expect for blocked items.
        if (what == "block") {
            std::unique_lock lock(FProbe.BlockLock);
            ++FProbe.Blocked;
            FProbe.Unblocked.wait_for(lock, 10s, [this] { return FStopped || FProbe.Released; });
            return -1;
        }
        if (what == "base")
            return TWorkThread::DoWorking(tItem);
        return std::stoi(tItem->Values().Values("result"));
    }
    // Sets this thread's own FStopped under BlockLock and wakes every waiter, so only this
    // thread's blocked item returns; the others recheck their predicate and sleep again.
    void StopJob() override {
        ++FProbe.StopJobs;
        if (!IsMainThread())
            ++FProbe.StopJobsOffMain;
        std::lock_guard lock(FProbe.BlockLock);
        FStopped = true;
        FProbe.Unblocked.notify_all();
    }
    void DoWorkTask() override {
        ++FProbe.WorkWakeUps;
        TWorkThread::DoWorkTask();
    }

private:
    Probe& FProbe;
    bool FStopped = false; // guarded by the probe's BlockLock
};

// Runs hand-overs on the main thread until Ready holds or 10 s pass; returns Ready().
template <typename Pred> bool DrainUntil(Pred Ready) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Pumps in 5 ms slices; the final Ready() call decides the result, so a condition met right at
    // the deadline still counts.
    while (!Ready() && std::chrono::steady_clock::now() < deadline)
        CheckSynchronize(5);
    return Ready();
}

// Pumps hand-overs for a fixed time, used where a test must show that something does not happen
// within that time.
void DrainFor(std::chrono::milliseconds Time) {
    const auto end = std::chrono::steady_clock::now() + Time;
    while (std::chrono::steady_clock::now() < end)
        CheckSynchronize(5);
}

// Defaults give an "ok" item that returns 1; batch -1 is one of the numbers the result cases show
// is never counted.
std::unique_ptr<TWorkTeamItem> Item(const std::string& Name, int ABatchID,
                                    const std::string& Do = "ok", int Result = 1) {
    auto item = std::make_unique<TWorkTeamItem>();
    item->SetBatchID(ABatchID);
    item->Values().Add("name=" + Name);
    item->Values().Add("do=" + Do);
    item->Values().Add("result=" + std::to_string(Result));
    return item;
}

struct PoolTest : ::testing::Test {
    Probe probe;
    TempDir logDir;
    std::unique_ptr<TThreadPool> pool;

    void SetUp() override { SetLogFolder(logDir.Path()); }
    // Stopping and draining until WaitForTerminate succeeds means the pool has reported its end
    // before it is freed; tests that reset pool themselves skip this.
    void TearDown() override {
        if (pool) {
            pool->Stop();
            EXPECT_TRUE(DrainUntil([&] { return pool->WaitForTerminate(200); }));
            pool.reset();
        }
        SetLogFolder("");
    }

    // A pool of Size test threads whose idle waits last TimeoutMs, recording their events.
    TThreadPool& MakePool(int Size, bool FinishTerminate, std::uint32_t TimeoutMs) {
        // Replaces any earlier pool, so looping tests stop, drain and reset the old one before
        // calling again.
        pool = std::make_unique<TThreadPool>(FinishTerminate);
        pool->SetThreadPoolSize(Size);
        pool->SetThreadClass([this](TThreadPool* Owner) { return new TestThread(Owner, probe); });
        // Runs for each created worker with its slot number: it sets the idle wait time-out and
        // hooks every worker event into probe.
        pool->SetOnCreateWorkThread([this, TimeoutMs](TWorkThread* Thread, int Slot) {
            probe.Push(probe.CreatedSlots, Slot);
            Thread->SetWaitWorkTimeout(TimeoutMs);
            Thread->SetOnStartWork([this](TWorkThread*, TWorkTeamItem*) { ++probe.Started; });
            Thread->SetOnEndWork([this](TWorkThread*, TWorkTeamItem* It, int Result) {
                probe.Push(probe.Ended, It->Values().Values("name") + ":" + std::to_string(Result));
            });
            Thread->SetOnShinkWorkThread(
                [this](TWorkThread* T) { probe.Push(probe.ShrunkSlots, T->ThreadIdx()); });
            Thread->SetOnDoneThread(
                [this](TWorkThread* T) { probe.Push(probe.DoneSlots, T->ThreadIdx()); });
        });
        // Counts finishes and records whether the handler ran on the main thread and which thread
        // ended last.
        pool->SetOnTaskFinished([this](TThreadPool*, TWorkThread* Last) {
            ++probe.Finished;
            probe.FinishedOnMain = IsMainThread();
            probe.FinishedThreadIdx = Last ? Last->ThreadIdx() : -2;
        });
        return *pool;
    }

    size_t EndedCount() { return probe.Read(probe.Ended).size(); }
};

// The state set holding only psStoped, which a pool shows once it has fully ended.
const TPoolStateSet kStoped{psStoped};

} // namespace

// Five idle threads and two items: only two threads should wake, and because FinishTerminate is
// true the pool ends without Stop once every thread's 300 ms idle wait runs out.
TEST_F(PoolTest, IdlePoolWakesOneThreadPerItemAndFinishesByItself) {
    TThreadPool& p = MakePool(5, true, 300);
    const auto started = std::chrono::steady_clock::now();
    p.Start();
    EXPECT_EQ(p.PoolState(), TPoolStateSet{psExecuteing});
    EXPECT_EQ(p.RunThreadCount(), 5);
    p.AddWorkItem(Item("a", -1));
    p.AddWorkItem(Item("b", -1));

    // Not finished right after queuing, since idle threads are still waiting out their time-out.
    EXPECT_FALSE(p.WaitForTerminate(0));
    ASSERT_TRUE(DrainUntil([&] { return p.WaitForTerminate(200); }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms)
        << "idle threads end only after their wait time-out";
    EXPECT_EQ(probe.WorkWakeUps, 2);
    EXPECT_EQ(EndedCount(), 2u);
    EXPECT_EQ(p.SemWorkCount().Count(), 0);
    EXPECT_EQ(probe.Finished, 1);
    EXPECT_TRUE(probe.FinishedOnMain);
    EXPECT_GE(probe.FinishedThreadIdx, 0) << "the last ending thread is passed";
    EXPECT_LT(probe.FinishedThreadIdx, 5);
    EXPECT_EQ(p.PoolState(), kStoped);
    EXPECT_EQ(p.RunThreadCount(), 0);
    EXPECT_FALSE(p.Active());
    EXPECT_EQ(probe.Read(probe.DoneSlots).size(), 5u);
    EXPECT_TRUE(p.WaitForTerminate(200)) << "the finish signal stays set";
}

// With FinishTerminate false, 20 ms time-outs expire several times within 150 ms, yet both threads
// live on and no finish is reported until Stop.
TEST_F(PoolTest, PoolWithoutFinishTerminateOutlivesItsTimeouts) {
    TThreadPool& p = MakePool(2, false, 20);
    p.Start();
    DrainFor(150ms);
    EXPECT_EQ(p.RunThreadCount(), 2);

    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(p.WaitForTerminate(200));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 200ms);
    EXPECT_EQ(probe.Finished, 0);

    p.Stop();
    ASSERT_TRUE(DrainUntil([&] { return p.WaitForTerminate(200); }));
    EXPECT_EQ(probe.Finished, 1);
    EXPECT_EQ(p.PoolState(), kStoped);
}

// Stop before any Start only sets the stopped state and keeps the queued item; the second Start
// creates no threads, so slots 0 to 2 appear once, and the kept item still runs.
TEST_F(PoolTest, StartAndStopOnlyActWhenTheyApply) {
    TThreadPool& p = MakePool(3, false, 1000);
    p.AddWorkItem(Item("queued", -1));
    p.Stop();
    EXPECT_EQ(p.PoolState(), kStoped) << "Stop on a pool that never started";
    EXPECT_EQ(p.WorkTeam().Count(), 1);

    p.Start();
    p.Start();
    EXPECT_EQ(probe.Read(probe.CreatedSlots), (std::vector<int>{0, 1, 2}));
    ASSERT_TRUE(DrainUntil([&] { return EndedCount() == 1; }));

    // A pool with no thread class set is expected to refuse Start with logic_error and stay
    // inactive.
    TThreadPool unset(false);
    EXPECT_THROW(unset.Start(), std::logic_error);
    EXPECT_FALSE(unset.Active());
}

namespace {

// kFirstNumberedZero adds four batches numbered 0 to 3 by hand; the other two add one or two
// batches through AddWorkBatchItem, which numbers them from 1.
enum Layout { kOneBatch, kFirstNumberedZero, kFirstNumberedOne };

// Reported is the result OnEndWork receives; the First fields are the counts of the batch at index
// 0 after the item, the Own fields those of the item's batch when it sits at a later index.
struct ResultCase {
    const char* Name;
    Layout Batches;
    const char* Do;
    int Result;
    int ItemBatch;
    int Reported;
    int FirstFinished; // finished count of the first batch
    int FirstSucceeded;
    int OwnFinished; // of the batch numbered ItemBatch, when there is one other than the first
    int OwnSucceeded;
};

} // namespace

TEST_F(PoolTest, ResultCodesAndBatchCounting) {
    // For example "failure" returns -1 in batch 2: the first batch and batch 2 each count one
    // finished and none succeeded, while a -2 result counts nowhere and 0 counts as a success.
    const std::vector<ResultCase> cases = {
        {"success", kFirstNumberedZero, "ok", 1, 3, 1, 1, 1, 1, 1},
        {"zero is success", kFirstNumberedZero, "ok", 0, 3, 0, 1, 1, 1, 1},
        {"failure", kFirstNumberedZero, "ok", -1, 2, -1, 1, 0, 1, 0},
        {"other negative fails", kFirstNumberedZero, "ok", -7, 2, -7, 1, 0, 1, 0},
        {"raise gives -100", kFirstNumberedZero, "raise", 0, 3, -100, 1, 0, 1, 0},
        {"skipped is not counted", kFirstNumberedZero, "ok", -2, 3, -2, 0, 0, 0, 0},
        {"batch 0 is never counted", kFirstNumberedZero, "ok", 1, 0, 1, 0, 0, 0, 0},
        {"batch -1 is never counted", kFirstNumberedZero, "ok", 1, -1, 1, 0, 0, 0, 0},
        {"unknown batch counts in the first only", kFirstNumberedZero, "ok", 1, 9, 1, 1, 1, 0, 0},
        {"numbered like the first: counted twice", kFirstNumberedOne, "ok", 1, 1, 1, 2, 2, 0, 0},
        {"one batch counts its own items", kOneBatch, "ok", 5, 1, 5, 1, 1, 0, 0},
        {"one batch ignores other numbers", kOneBatch, "ok", 5, 2, 5, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Cleared without the lock because the previous case's pool is already freed.
        probe.Ended.clear();
        TThreadPool& p = MakePool(1, false, 1000);
        if (c.Batches == kFirstNumberedZero) {
            for (int id = 0; id <= 3; ++id)
                p.WorkBatch().Add()->SetBatchID(id);
        } else {
            p.AddWorkBatchItem(0);
            if (c.Batches == kFirstNumberedOne)
                p.AddWorkBatchItem(0);
        }
        // What the end handler sees of the counters: the item must already be counted.
        std::atomic<int> firstSeen{-1};
        // Replaces MakePool's create handler, keeping only the end record and taking a snapshot of
        // the first batch's finished count when x ends.
        p.SetOnCreateWorkThread([&](TWorkThread* Thread, int) {
            Thread->SetOnEndWork([&](TWorkThread*, TWorkTeamItem* It, int Result) {
                if (It->Values().Values("name") == "x")
                    firstSeen = p.WorkBatch().GetBatchItem(0)->HistoryLog().FinishCount();
                probe.Push(probe.Ended, It->Values().Values("name") + ":" + std::to_string(Result));
            });
        });
        p.Start();
        p.AddWorkItem(Item("x", c.ItemBatch, c.Do, c.Result));
        p.AddWorkItem(Item("next", -1));
        ASSERT_TRUE(DrainUntil([&] { return EndedCount() == 2; }));
        EXPECT_EQ(probe.Read(probe.Ended),
                  (std::vector<std::string>{"x:" + std::to_string(c.Reported), "next:1"}))
            << "the thread goes on after every result";

        THistoryLog& first = p.WorkBatch().GetBatchItem(0)->HistoryLog();
        EXPECT_EQ(first.FinishCount(), c.FirstFinished);
        EXPECT_EQ(first.SucceedCount(), c.FirstSucceeded);
        // Errors are expected to be exactly the finished items that did not succeed.
        EXPECT_EQ(first.ErrorCount(), c.FirstFinished - c.FirstSucceeded);
        // Indexof gives -1 for an unknown number and 0 for the first batch, so own counts are
        // checked only for a separate, later batch.
        const int own = p.WorkBatch().Indexof(c.ItemBatch);
        if (own > 0) {
            THistoryLog& log = p.WorkBatch().GetBatchItem(own)->HistoryLog();
            EXPECT_EQ(log.FinishCount(), c.OwnFinished);
            EXPECT_EQ(log.SucceedCount(), c.OwnSucceeded);
        }
        p.Stop();
        ASSERT_TRUE(DrainUntil([&] { return p.WaitForTerminate(200); }));
        // Freed before checking firstSeen so no handler that captures this case's locals by
        // reference can run afterwards.
        pool.reset();
        EXPECT_EQ(firstSeen, c.FirstFinished) << "counted before OnEndWork";
    }
}

// A throwing item reports -100, the same single thread takes the next item, and the exception is
// written to the log.
TEST_F(PoolTest, RaisingWorkIsLoggedAndTheThreadGoesOn) {
    TThreadPool& p = MakePool(1, false, 1000);
    p.Start();
    p.AddWorkItem(Item("bad", -1, "raise"));
    p.AddWorkItem(Item("good", -1));
    ASSERT_TRUE(DrainUntil([&] { return EndedCount() == 2; }));
    EXPECT_EQ(probe.Read(probe.Ended), (std::vector<std::string>{"bad:-100", "good:1"}));
    EXPECT_EQ(p.RunThreadCount(), 1);

    std::string entries;
    // Reads the first line of each log file, passes it through UnscrambleLogLine, and looks for
    // the pool's entry for thread 1 carrying the exception text "boom".
    for (const auto& file : std::filesystem::directory_iterator(logDir.Path())) {
        const std::string content = vesk::test::ReadFile(file.path().string());
        entries += UnscrambleLogLine(content.substr(0, content.find("\r\n")));
    }
    EXPECT_NE(entries.find("[ThreadPool][1]:作业异常：boom[#End#]"), std::string::npos) << entries;
}

// Three threads park on "block" items of batch 2 before two items are queued for batch 3; Stop
// must reach all three from the calling thread, drop the pending items, and stay in psStoping
// until the blocked items return.
TEST_F(PoolTest, StopDuringBlockingWorkStopsEveryThreadAndDropsPendingWork) {
    TThreadPool& p = MakePool(3, false, 1000);
    p.AddWorkBatchItem(5); // 1: the first batch
    p.AddWorkBatchItem(0); // 2: the running items
    p.AddWorkBatchItem(0); // 3: the pending items
    p.Start();
    for (const char* name : {"run1", "run2", "run3"})
        p.AddWorkItem(Item(name, 2, "block"));
    ASSERT_TRUE(DrainUntil([&] { return probe.Blocked == 3; }));
    p.AddWorkItem(Item("pending1", 3));
    p.AddWorkItem(Item("pending2", 3));

    p.Stop();
    EXPECT_EQ(p.PoolState(), TPoolStateSet{psStoping});
    EXPECT_TRUE(p.Active()) << "until the last end notification has run";
    EXPECT_EQ(probe.StopJobs, 3) << "every live thread";
    EXPECT_EQ(probe.StopJobsOffMain, 0) << "on the caller's thread";
    EXPECT_EQ(p.WorkTeam().Count(), 0);
    // After Stop the first batch shows no registered items, and batch 3, at index 2, lists the two
    // dropped items as ignored.
    EXPECT_EQ(p.WorkBatch().GetBatchItem(0)->HistoryLog().InAllCount(), 0);
    EXPECT_EQ(p.WorkBatch().GetBatchItem(2)->HistoryLog().IgnoreCount(), 2);
    p.Stop();
    EXPECT_EQ(probe.StopJobs, 3) << "a second Stop while stopping does nothing";

    ASSERT_TRUE(DrainUntil([&] { return p.WaitForTerminate(200); }));
    EXPECT_EQ(probe.Finished, 1);
    EXPECT_EQ(p.PoolState(), kStoped);
    const auto ended = probe.Read(probe.Ended);
    EXPECT_EQ(std::set<std::string>(ended.begin(), ended.end()),
              (std::set<std::string>{"run1:-1", "run2:-1", "run3:-1"}));
}

// One thread is held by "hold" while five "base" items wait; CleanTask(3) must remove only batch
// 3's items, through OnCleanTask on the main thread, and later batch 3 items must be skipped with
// -2.
TEST_F(PoolTest, CleanTaskDropsOneBatchAndSkipsItsLaterItems) {
    TThreadPool& p = MakePool(1, false, 1000);
    for (int i = 0; i < 4; ++i)
        p.AddWorkBatchItem(0); // numbered 1 to 4
    std::set<bool> cleanedOnMain;
    p.SetOnCleanTask([&](TThreadPool*, TWorkTeamItem* It) {
        probe.Push(probe.Cleaned, It->Values().Values("name"));
        cleanedOnMain.insert(IsMainThread());
    });
    p.Start();
    p.AddWorkItem(Item("hold", 1, "block"));
    ASSERT_TRUE(DrainUntil([&] { return probe.Blocked == 1; }));
    const std::initializer_list<std::pair<const char*, int>> items = {
        {"a", 2}, {"b", 3}, {"c", 2}, {"d", 3}, {"e", 4}};
    for (auto [name, batch] : items)
        p.AddWorkItem(Item(name, batch, "base"));
    p.WorkBatch().GetBatchItem(2)->HistoryLog().WriteHistoryLog(true); // one of batch 3 done

    // Batch 3 had two items registered and one marked finished, so after removing b and d its
    // ignored count is expected to be 1, not 2.
    p.CleanTask(3);
    EXPECT_EQ(probe.Read(probe.Cleaned), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(cleanedOnMain, std::set<bool>{true});
    std::vector<std::string> left;
    for (int i = 0; i < p.WorkTeam().Count(); ++i)
        left.push_back(p.WorkTeam().GetTeamItem(i)->Values().Values("name"));
    EXPECT_EQ(left, (std::vector<std::string>{"a", "c", "e"}));
    EXPECT_EQ(p.WorkBatch().GetBatchItem(2)->HistoryLog().IgnoreCount(), 1);
    EXPECT_EQ(p.CleanTaskBatchID(), 3);
    EXPECT_TRUE(p.PoolState().Contains(psCleanTask));

    // Queued after the clean, so it still reaches a thread but reports -2 and is not counted as
    // finished.
    p.AddWorkItem(Item("late", 3, "base"));
    probe.ReleaseAll();
    ASSERT_TRUE(DrainUntil([&] { return EndedCount() == 5; }));
    // The items run in queue order and the base DoWorking returns -1 for each of them.
    EXPECT_EQ(probe.Read(probe.Ended),
              (std::vector<std::string>{"hold:-1", "a:-1", "c:-1", "e:-1", "late:-2"}));
    EXPECT_EQ(p.WorkBatch().GetBatchItem(2)->HistoryLog().FinishCount(), 1)
        << "a skipped item is not counted";
    EXPECT_EQ(p.WorkBatch().GetBatchItem(1)->HistoryLog().ErrorCount(), 2);
}

TEST_F(PoolTest, ShrinkEndsAtMostTheLiveThreads) {
    struct ShrinkCase {
        int Shrink;
        int Left;
    };
    // Shrinking 2 of 5 leaves 3; asking for 9 ends only the 5 live threads and, with none left,
    // reports the task finished even without FinishTerminate, while ThreadPoolSize stays 5 in both
    // cases.
    for (const ShrinkCase c : {ShrinkCase{2, 3}, ShrinkCase{9, 0}}) {
        SCOPED_TRACE(c.Shrink);
        // Reset by hand because each case reuses the fixture's probe.
        probe.ShrunkSlots.clear();
        probe.Finished = 0;
        TThreadPool& p = MakePool(5, false, 1000);
        p.Start();
        p.ShrinkThread(c.Shrink);
        ASSERT_TRUE(DrainUntil([&] { return p.RunThreadCount() == c.Left; }));
        DrainFor(50ms);
        EXPECT_EQ(p.RunThreadCount(), c.Left) << "no more threads end";
        EXPECT_EQ(static_cast<int>(probe.Read(probe.ShrunkSlots).size()), 5 - c.Left);
        EXPECT_EQ(p.ThreadPoolSize(), 5);
        EXPECT_FALSE(p.PoolState().Contains(psShrinkPool));
        EXPECT_EQ(probe.Finished, c.Left == 0 ? 1 : 0);
        EXPECT_EQ(p.WaitForTerminate(0), c.Left == 0);
        p.Stop();
        ASSERT_TRUE(DrainUntil([&] { return p.WaitForTerminate(200); }));
        pool.reset();
    }
}

// ExpandThread(0) changes nothing; expanding by 2 after two threads ended raises the size from 5
// to 7 and creates slots 5 and 6 instead of reusing ended slots, with RunThreadCount already 5
// when the call returns.
TEST_F(PoolTest, ExpandAfterShrinkUsesNewSlots) {
    TThreadPool& p = MakePool(5, false, 1000);
    p.Start();
    p.ShrinkThread(2);
    ASSERT_TRUE(DrainUntil([&] { return p.RunThreadCount() == 3; }));
    p.ExpandThread(0);
    EXPECT_EQ(p.ThreadPoolSize(), 5);
    p.ExpandThread(2);
    EXPECT_EQ(p.ThreadPoolSize(), 7);
    EXPECT_EQ(p.RunThreadCount(), 5);
    EXPECT_FALSE(p.PoolState().Contains(psExpandPool));
    EXPECT_EQ(probe.Read(probe.CreatedSlots), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    p.AddWorkItem(Item("after", -1));
    ASSERT_TRUE(DrainUntil([&] { return EndedCount() == 1; }));
}

TEST_F(PoolTest, ShrinkByIndexAndSpecifiedShrinkEndTheChosenThreads) {
    TThreadPool& p = MakePool(4, false, 1000);
    std::atomic<int> running{0};
    p.SetOnCreateWorkThread([&](TWorkThread* Thread, int Slot) {
        // Only slot 2 is marked for specified shrinking, and this create handler records no start
        // or end events.
        Thread->SetSpecifyShrink(Slot == 2);
        Thread->SetOnInitThread([&](TWorkThread*) { ++running; });
        Thread->SetOnShinkWorkThread(
            [this](TWorkThread* T) { probe.Push(probe.ShrunkSlots, T->ThreadIdx()); });
        Thread->SetOnDoneThread(
            [this](TWorkThread* T) { probe.Push(probe.DoneSlots, T->ThreadIdx()); });
    });
    p.Start();
    ASSERT_TRUE(DrainUntil([&] { return running == 4; }));
    // Ends slot 1 by calling its StopJob on this thread, so it reports done but no shrink event;
    // an index beyond the threads does nothing.
    p.ShrinkThreadByIdx(1);
    p.ShrinkThreadByIdx(9);
    EXPECT_EQ(probe.StopJobs, 1);
    EXPECT_EQ(probe.StopJobsOffMain, 0);
    ASSERT_TRUE(DrainUntil([&] { return p.RunThreadCount() == 3; }));
    EXPECT_EQ(probe.Read(probe.DoneSlots), std::vector<int>{1});

    p.SetShrinkMode(smSpecify);
    // In smSpecify mode the test expects the one released token to end the marked slot 2, and none
    // to be left in ShrinkHandle.
    p.ShrinkHandle().Release(1);
    ASSERT_TRUE(DrainUntil([&] { return p.RunThreadCount() == 2; }));
    EXPECT_EQ(probe.Read(probe.ShrunkSlots), std::vector<int>{2}) << "the token passed on";
    EXPECT_EQ(p.ShrinkHandle().Count(), 0);
}

// While suspended the queued items stay in the queue; a stop given while suspended still ends the
// pool, and ResumeThread on a stopped pool leaves it stopped.
TEST_F(PoolTest, SuspendedThreadsTakeNoWorkUntilResumed) {
    TThreadPool& p = MakePool(2, true, 1000);
    p.Start();
    p.SuspendThread();
    EXPECT_EQ(p.PoolState(), TPoolStateSet{psSuspended});
    p.AddWorkItem(Item("a", -1));
    p.AddWorkItem(Item("b", -1));
    DrainFor(150ms);
    EXPECT_EQ(probe.Started, 0);
    EXPECT_EQ(p.WorkTeam().Count(), 2);

    p.ResumeThread();
    EXPECT_EQ(p.PoolState(), TPoolStateSet{psExecuteing});
    ASSERT_TRUE(DrainUntil([&] { return EndedCount() == 2; }));

    p.SuspendThread();
    p.Stop();
    ASSERT_TRUE(DrainUntil([&] { return p.WaitForTerminate(200); })) << "a stop ends the pause";
    p.ResumeThread();
    EXPECT_EQ(p.PoolState(), kStoped);
}

// Without starting the pool, checks where queued and inserted items are counted: AddWorkItem
// counts only in the item's own batch and returns its queue index, and batches 0 and unknown
// numbers get nothing.
TEST(ThreadPool, QueueingCountsInTheItemsBatch) {
    TThreadPool p(false);
    p.IncBatchAllCount(4); // no batch yet: nothing to count in
    for (int id = 0; id <= 3; ++id)
        p.WorkBatch().Add()->SetBatchID(id);
    auto all = [&](int Index) {
        return p.WorkBatch().GetBatchItem(Index)->HistoryLog().InAllCount();
    };

    EXPECT_EQ(p.AddWorkItem(Item("three", 3)), 0);
    EXPECT_EQ(p.AddWorkItem(Item("first", 0)), 1);
    EXPECT_EQ(p.AddWorkItem(Item("unknown", 7)), 2);
    EXPECT_EQ(all(0), 0);
    EXPECT_EQ(all(3), 1) << "only batch 3";

    // Each Insert counts in the first batch and in its own batch; "nine" with the unknown number 9
    // inserted at position 5 adds a new batch numbered 5 that counts it.
    p.InsertWorkItem(Item("two", 2), 0);
    p.InsertWorkItem(Item("zero", 0), 1);
    p.InsertWorkItem(Item("nine", 9), 5);
    EXPECT_EQ(all(0), 3) << "every inserted item counts in the first batch";
    EXPECT_EQ(all(2), 1);
    ASSERT_EQ(p.WorkBatch().Count(), 5);
    EXPECT_EQ(p.WorkBatch().GetBatchItem(4)->BatchID(), 5) << "a new batch by position";
    EXPECT_EQ(all(4), 1);
    std::vector<std::string> order;
    for (int i = 0; i < p.WorkTeam().Count(); ++i)
        order.push_back(p.WorkTeam().GetTeamItem(i)->Values().Values("name"));
    EXPECT_EQ(order,
              (std::vector<std::string>{"two", "zero", "three", "first", "unknown", "nine"}));
    EXPECT_EQ(p.WorkTeam().GetTeamItem(5)->BatchID(), 9) << "the item keeps its number";
    EXPECT_EQ(p.SemWorkCount().Count(), 6);

    // Adds to the first batch only: 3 inserted plus 4 gives 7.
    p.IncBatchAllCount(4);
    EXPECT_EQ(all(0), 7);
    // With five batches present the new one is numbered 6 and starts with the count given.
    TWorkBatchItem* added = p.AddWorkBatchItem(5);
    EXPECT_EQ(added->BatchID(), 6);
    EXPECT_EQ(added->HistoryLog().InAllCount(), 5);

    // Empties the queue and leaves one batch, numbered 1 with nothing registered.
    p.InitWorkTeam();
    EXPECT_EQ(p.WorkTeam().Count(), 0);
    ASSERT_EQ(p.WorkBatch().Count(), 1);
    EXPECT_EQ(p.WorkBatch().GetBatchItem(0)->BatchID(), 1);
    EXPECT_EQ(p.WorkBatch().GetBatchItem(0)->HistoryLog().InAllCount(), 0);
}

// Freeing a pool whose thread is still blocked is expected to stop it and wait: the blocked item
// reports -1 and the finish handler runs once before reset returns.
TEST_F(PoolTest, DestroyingARunningPoolWaitsForItsThreads) {
    TThreadPool& p = MakePool(3, false, 1000);
    p.Start();
    p.AddWorkItem(Item("blocked", -1, "block"));
    ASSERT_TRUE(DrainUntil([&] { return probe.Blocked == 1; }));
    pool.reset();
    EXPECT_EQ(probe.Finished, 1);
    EXPECT_EQ(probe.Read(probe.Ended), std::vector<std::string>{"blocked:-1"});
}
