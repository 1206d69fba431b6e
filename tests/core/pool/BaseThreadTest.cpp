#include "core/pool/Base_Thread.h"
#include "core/pool/Synchronize.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace vesk;

namespace {

// A thread whose RunJob blocks until StopJob releases it, recording what ran where.
class BlockingThread : public TBaseThread {
public:
    std::vector<std::string> Calls; // written on the thread, read after WaitFor
    std::atomic<int> StopJobCalls{0};
    std::atomic<bool> StopJobOnMainThread{false};
    std::atomic<bool> InRunJob{false};
    bool RaiseInRunJob = false;

protected:
    void InitJob() override {
        TBaseThread::InitJob();
        Calls.push_back("InitJob");
    }
    void RunJob() override {
        Calls.push_back("RunJob");
        if (RaiseInRunJob)
            throw std::runtime_error("work failed");
        std::unique_lock lock(FMutex);
        InRunJob = true;
        FCond.wait(lock, [this] { return FReleased; });
    }
    void DoneJob() override {
        Calls.push_back("DoneJob");
        TBaseThread::DoneJob();
    }
    void StopJob() override {
        ++StopJobCalls;
        StopJobOnMainThread = IsMainThread();
        std::lock_guard lock(FMutex);
        FReleased = true;
        FCond.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FCond;
    bool FReleased = false;
};

template <typename Pred>
void DrainUntil(Pred Ready) {
    while (!Ready())
        CheckSynchronize(5);
}

} // namespace

TEST(Synchronize, CallsFromManyThreadsRunOnTheMainThreadWhileItWaits) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 200;
    int counter = 0; // touched only on the main thread
    std::atomic<int> offMain{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i)
                Synchronize([&] {
                    if (!IsMainThread())
                        ++offMain;
                    ++counter;
                });
            ++finished;
        });
    DrainUntil([&] { return finished == kThreads; });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, kThreads * kCalls);
    EXPECT_EQ(offMain, 0);
}

TEST(Synchronize, RunsAtOnceOnTheMainThreadAndPassesExceptionsBack) {
    bool ran = false;
    Synchronize([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(CheckSynchronize(0));

    std::string caught;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            Synchronize([] { throw std::runtime_error("from main"); });
        } catch (const std::exception& e) {
            caught = e.what();
        }
        done = true;
    });
    DrainUntil([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(caught, "from main");
}

TEST(Synchronize, WakeHookIsCalledWhenACallIsPosted) {
    std::atomic<int> wakes{0};
    SetWakeMainThread([&] { ++wakes; });
    std::atomic<bool> done{false};
    std::thread worker([&] {
        Synchronize([] {});
        done = true;
    });
    DrainUntil([&] { return done.load(); });
    worker.join();
    SetWakeMainThread({});
    EXPECT_EQ(wakes, 1);
}

TEST(TBaseThread, StopBreaksBlockingRunJobThroughStopJobOnTheCaller) {
    BlockingThread thread;
    std::atomic<bool> endedOnMain{false};
    thread.SetOnTerminate([&](TBaseThread*) { endedOnMain = IsMainThread(); });
    thread.Resume();
    while (!thread.InRunJob)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(thread.ExistThread());

    thread.Stop();
    EXPECT_FALSE(thread.Active()); // at once, while the body may still run
    thread.WaitFor();

    EXPECT_EQ(thread.StopJobCalls, 1);
    EXPECT_TRUE(thread.StopJobOnMainThread);
    EXPECT_TRUE(endedOnMain);
    EXPECT_FALSE(thread.ExistThread());
    EXPECT_EQ(thread.Calls, (std::vector<std::string>{"InitJob", "RunJob", "DoneJob"}));
    EXPECT_FALSE(thread.FatalException());
}

TEST(TBaseThread, BodyThatRaisesStillRunsDoneJobAndTheEndNotification) {
    BlockingThread thread;
    thread.RaiseInRunJob = true;
    bool ended = false;
    thread.SetOnTerminate([&](TBaseThread*) { ended = true; });
    thread.Resume();
    thread.WaitFor();
    EXPECT_TRUE(ended);
    EXPECT_EQ(thread.Calls, (std::vector<std::string>{"InitJob", "RunJob", "DoneJob"}));
    EXPECT_FALSE(thread.ExistThread());
    ASSERT_TRUE(thread.FatalException());
    EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}

TEST(TBaseThread, TerminatedBeforeStartSkipsTheBodyButStillEnds) {
    BlockingThread thread;
    bool ended = false;
    thread.SetOnTerminate([&](TBaseThread*) { ended = true; });
    thread.Stop(); // not started: only the flag
    thread.Resume();
    thread.WaitFor();
    EXPECT_EQ(thread.StopJobCalls, 0);
    EXPECT_TRUE(thread.Calls.empty());
    EXPECT_TRUE(ended);
}

TEST(TBaseThread, SelfFreeingThreadIsDestroyedAfterItsEndNotification) {
    struct Counted : BlockingThread {
        std::atomic<int>* Destroyed;
        explicit Counted(std::atomic<int>* d) : Destroyed(d) { RaiseInRunJob = true; }
        ~Counted() override { ++*Destroyed; }
    };
    std::atomic<int> destroyed{0};
    bool ended = false;
    auto* thread = new Counted(&destroyed);
    thread->SetFreeOnTerminate(true);
    thread->SetOnTerminate([&](TBaseThread*) {
        ended = true;
        EXPECT_EQ(destroyed, 0);
    });
    thread->Resume();
    DrainUntil([&] { return destroyed.load() == 1; });
    EXPECT_TRUE(ended);
}

// A body that ends at once can finish, and a self-freeing thread destroy itself, while the
// thread that called Resume is still inside it. Many short-lived threads give that a chance;
// AddressSanitizer and ThreadSanitizer catch a Resume that touches the object afterwards.
TEST(TBaseThread, SelfFreeingThreadEndingAtOnceLeavesResumeAlone) {
    struct Quick : TBaseThread {
        std::atomic<int>* Destroyed;
        explicit Quick(std::atomic<int>* d) : Destroyed(d) {}
        ~Quick() override { ++*Destroyed; }
        void RunJob() override {}
        void StopJob() override {}
    };
    constexpr int kThreads = 300;
    std::atomic<int> destroyed{0};
    for (int i = 0; i < kThreads; ++i) {
        auto* thread = new Quick(&destroyed);
        thread->SetFreeOnTerminate(true);
        thread->Resume();
    }
    DrainUntil([&] { return destroyed.load() == kThreads; });
    EXPECT_EQ(destroyed, kThreads);
}

namespace {
class DelayThread : public TBaseThread {
public:
    int Value = 0;
    std::chrono::steady_clock::duration Took{};

protected:
    void RunJob() override {
        const auto start = std::chrono::steady_clock::now();
        Delay(Value);
        Took = std::chrono::steady_clock::now() - start;
    }
    void StopJob() override {}
};
} // namespace

TEST(TBaseThread, DelaySleepsWholeSlicesAndEndsOnTerminate) {
    for (const auto& [value, atLeastMs] : {std::pair{0, 100}, std::pair{250, 300}}) {
        DelayThread thread;
        thread.Value = value;
        thread.Resume();
        thread.WaitFor();
        EXPECT_GE(thread.Took, std::chrono::milliseconds(atLeastMs)) << "Delay(" << value << ")";
    }
    DelayThread endless;
    endless.Value = 1000 * 1000 * 1000;
    endless.Resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    endless.Terminate();
    endless.WaitFor(); // would not return for days without the terminate check
    EXPECT_GE(endless.Took, std::chrono::milliseconds(100));
}

namespace {
class WaitingThread : public TBaseThread {
public:
    std::atomic<bool> Woken{false};
    std::atomic<bool> Waiting{false};

protected:
    void RunJob() override {
        Waiting = true;
        Woken = ThreadTerminateEvent()->WaitFor(kInfinite);
    }
    void StopJob() override {}
};
} // namespace

TEST(TBaseThread, TerminateSignalsTheWakeUpEvent) {
    WaitingThread thread;
    thread.Resume();
    while (!thread.Waiting)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    thread.Terminate();
    thread.WaitFor();
    EXPECT_TRUE(thread.Woken);
    thread.Terminate(); // after DoneJob only the flag is set
    EXPECT_TRUE(thread.Terminated());
}

// Owner errors on a self-freeing thread: it may be gone before a wait looks at it, and it frees
// itself when it ends. Debug builds stop at them.
TEST(TBaseThreadDeathTest, OwnerMayNeitherWaitForNorDeleteASelfFreeingThread) {
#ifdef NDEBUG
    GTEST_SKIP() << "the checks are debug-build asserts";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* thread = new WaitingThread;
            thread->SetFreeOnTerminate(true);
            thread->WaitFor();
        },
        "WaitFor on a self-freeing thread");
    EXPECT_DEATH(
        {
            auto* thread = new WaitingThread;
            thread->SetFreeOnTerminate(true);
            thread->Resume();
            while (!thread->Waiting)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            delete thread;
        },
        "a resumed self-freeing thread destroys itself");
#endif
}

namespace {
// A body that raises Text and hands it to HandleException.
class RaisingThread : public TBaseThread {
public:
    std::string Text;
    bool Abort = false;

protected:
    void RunJob() override {
        try {
            if (Abort)
                throw EAbort();
            throw std::runtime_error(Text);
        } catch (...) {
            HandleException();
        }
    }
    void StopJob() override {}
};
} // namespace

// A modal error box runs a nested message loop on the main thread, which can show the exception
// of another thread while the first box is still open.
TEST(TBaseThread, ExceptionShownWhileAnotherThreadsBoxIsOpen) {
    RaisingThread first;
    RaisingThread second;
    first.Text = "first";
    second.Text = "second";
    std::vector<std::string> shown; // main thread only
    TBaseThread::SetShowException([&](const std::string& Message) {
        shown.push_back(Message);
        if (Message == "first") {
            second.Resume();
            DrainUntil([&] { return shown.size() == 2; });
            shown.push_back("first closed");
        }
    });
    first.Resume();
    first.WaitFor();
    second.WaitFor();
    TBaseThread::SetShowException({});
    EXPECT_EQ(shown, (std::vector<std::string>{"first", "second", "first closed"}));
}

TEST(TBaseThread, HandleExceptionShowsOnTheMainThreadExceptAborts) {
    std::vector<std::string> shown;
    bool onMain = true;
    TBaseThread::SetShowException([&](const std::string& m) {
        shown.push_back(m);
        onMain = onMain && IsMainThread();
    });
    for (bool abort : {false, true}) {
        RaisingThread thread;
        thread.Text = "shown to the user";
        thread.Abort = abort;
        thread.Resume();
        thread.WaitFor();
        EXPECT_FALSE(thread.FatalException());
    }
    TBaseThread::SetShowException({});
    EXPECT_EQ(shown, std::vector<std::string>{"shown to the user"});
    EXPECT_TRUE(onMain);
}

TEST(TBaseThreadList, DestroyingTheListFreesEveryEntryOnce) {
    struct Entry {
        explicit Entry(int* Counter) : Freed(Counter) {}
        ~Entry() { ++*Freed; }
        int* Freed;
    };
    struct List : TBaseThreadList<std::unique_ptr<Entry>> {
        void Add(std::unique_ptr<Entry> e) {
            auto lock = Locked();
            FList.push_back(std::move(e));
        }
    };
    int freed = 0;
    {
        List list;
        for (int i = 0; i < 3; ++i)
            list.Add(std::make_unique<Entry>(&freed));
        auto outer = list.Locked();
        EXPECT_EQ(list.Count(), 3); // re-enters the lock on the same thread
    }
    EXPECT_EQ(freed, 3);
}

TEST(WaitForAny, EarliestSignalledObjectWinsAndTakesOneUnit) {
    TEvent wake;
    TSemaphore shrink;
    TSemaphore work;
    work.Release(2);
    shrink.Release(1);
    EXPECT_EQ(WaitForAny({&wake, &shrink, &work}, 0), 1);
    EXPECT_EQ(WaitForAny({&wake, &shrink, &work}, 0), 2);
    EXPECT_EQ(work.Count(), 1);
    wake.SetEvent();
    EXPECT_EQ(WaitForAny({&wake, &shrink, &work}, 0), 0);
    EXPECT_EQ(WaitForAny({&wake, &shrink, &work}, 0), 0) << "an event stays set";
    EXPECT_EQ(work.Count(), 1);
    wake.ResetEvent();
    EXPECT_EQ(WaitForAny({&wake, &shrink, &work}, 0), 2);
    EXPECT_EQ(WaitForAny({&wake, &shrink, &work}, 20), kWaitTimeout);
}

TEST(WaitForAny, EachReleasedUnitWakesExactlyOneOfManyWaiters) {
    TEvent stop;
    TSemaphore work;
    std::atomic<int> wakeUps{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 5; ++i)
        waiters.emplace_back([&] {
            while (WaitForAny({&stop, &work}, kInfinite) == 1)
                ++wakeUps;
        });
    work.Release(1);
    work.Release(1);
    while (work.Count() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.SetEvent();
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(wakeUps, 2);
}
