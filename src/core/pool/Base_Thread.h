#pragma once
// The two base classes the rest of the system derives from: a list guarded by one re-entrant
// lock, and a thread whose body runs three hooks in order (InitJob, RunJob, DoneJob) with a
// wake-up event that Terminate signals and a Stop that lets a subclass break blocking work.

#include "core/pool/SyncObjects.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vesk {

// A list of entries guarded by one re-entrant lock. Subclasses wrap every operation on FList in
// the lock; operations that call other operations of the same list re-enter it. A list taken
// from its front (a queue) keeps its entries in a std::deque.
template <typename T, typename TContainer = std::vector<T>> class TBaseThreadList {
public:
    TBaseThreadList() = default;
    TBaseThreadList(const TBaseThreadList&) = delete;
    TBaseThreadList& operator=(const TBaseThreadList&) = delete;
    virtual ~TBaseThreadList() = default;

    void LockList() { FLock.lock(); }
    void UnlockList() { FLock.unlock(); }
    // Holds the lock until the returned guard goes out of scope, also when an exception leaves.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> Locked() {
        return std::unique_lock(FLock);
    }

    int Count() {
        auto lock = Locked();
        return static_cast<int>(FList.size());
    }
    virtual void Clear() {
        auto lock = Locked();
        FList.clear();
    }

protected:
    // The platform list's index error for positions outside 0 … Count - 1.
    void CheckIndex(int Index) const {
        if (Index < 0 || Index >= static_cast<int>(FList.size()))
            throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
    }

    std::recursive_mutex FLock;
    TContainer FList;
};

// Raised to end work silently: HandleException does not show it.
class EAbort : public std::runtime_error {
public:
    EAbort() : std::runtime_error("Operation aborted") {}
};

// A thread object. It is always created suspended and starts with Resume: a base constructor
// cannot start a body that calls hooks of a derived class not yet constructed.
class TBaseThread {
public:
    using TNotifyEvent = std::function<void(TBaseThread* Sender)>;

    explicit TBaseThread(int iExitTimeout = 5);
    TBaseThread(const TBaseThread&) = delete;
    TBaseThread& operator=(const TBaseThread&) = delete;
    // Terminates and waits for a running body (draining hand-overs on the main thread). A
    // self-freeing thread that was resumed destroys itself; its owner deleting it is an error
    // (asserted in debug builds), as the thread would free it a second time.
    virtual ~TBaseThread();

    // Starts the body of a suspended thread; the body is skipped when Terminate came first.
    void Resume();
    // Sets Terminated and signals the wake-up event when it exists.
    virtual void Terminate();
    // Terminate, then StopJob on the calling thread when the body was running its hooks.
    void Stop();
    // Waits until the body has returned and the end notification has run. On the main thread
    // it keeps running hand-over calls meanwhile. Not for a self-freeing thread, which may be
    // gone before the wait even looks at it (asserted in debug builds): its owner waits for its
    // end notification instead.
    void WaitFor();

    bool Terminated() const { return FTerminated.load(); }
    bool Active() const { return !Terminated(); }
    bool Finished() const { return FFinished.load(); }
    bool ExistThread() const { return FExistThread.load(); }
    void SetExistThread(bool Value) { FExistThread.store(Value); }
    bool Working() const { return FWorking.load(); }
    std::chrono::system_clock::time_point BeginTime() const;
    int CodeLine() const { return FCodeLine.load(); }
    void SetCodeLine(int Value) { FCodeLine.store(Value); }
    int ExitTimeout() const { return FExitTimeout; }
    // The kernel's id of the thread, 0 before it runs.
    std::uint64_t ThreadID() const { return FThreadID.load(); }
    // What escaped the body, if anything.
    std::exception_ptr FatalException() const;

    bool FreeOnTerminate() const { return FFreeOnTerminate; }
    void SetFreeOnTerminate(bool Value) { FFreeOnTerminate = Value; }
    // The end notification, run on the main thread after the body has returned.
    void SetOnTerminate(TNotifyEvent Value) { FOnTerminate = std::move(Value); }

    // How the main thread shows an exception passed to HandleException; a front end installs it.
    static void SetShowException(std::function<void(const std::string& Message)> Show);

    // Sleeps the calling thread.
    static void Sleep(int Milliseconds);

protected:
    // Runs the hooks; see the .cpp for the order and what happens when they raise.
    virtual void Execute();
    // Records the exception being handled and, unless it is an EAbort, shows it on the main
    // thread. Call it from inside a catch block on the thread.
    virtual void HandleException();
    // First hook: creates the wake-up event. Overrides call it before their own set-up.
    virtual void InitJob();
    // Last hook: releases the wake-up event. Overrides call it after their own clean-up.
    virtual void DoneJob();
    virtual void RunJob() = 0;
    // Breaks RunJob's blocking work from another thread.
    virtual void StopJob() = 0;

    void StartWork();
    void StopWork();
    // Sleeps in 100 ms slices until Value ms have passed or the thread is terminated.
    void Delay(int Value);
    // The wake-up event; null before InitJob and after DoneJob.
    TEvent* ThreadTerminateEvent() const { return FThreadTerminate.get(); }

    std::string FInfo;

private:
    void ThreadProc();
    void ShowThreadException();

    std::exception_ptr FException;
    std::atomic<int> FCodeLine{0};
    const int FExitTimeout;
    std::atomic<bool> FExistThread{false};
    std::atomic<bool> FWorking{false};
    std::atomic<std::int64_t> FBeginTime{0};
    // Guards the creation and release of FThreadTerminate against Terminate on another thread.
    mutable std::mutex FEventLock;
    std::unique_ptr<TEvent> FThreadTerminate;

    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<std::uint64_t> FThreadID{0};
    bool FFreeOnTerminate = false;
    TNotifyEvent FOnTerminate;
    std::exception_ptr FFatalException;
    // Held by Resume while it stores FThread; the body takes it before anything else, so a
    // self-freeing thread cannot destroy itself while Resume still writes to it.
    std::mutex FStartLock;
    std::thread FThread;
    std::mutex FDoneLock;
    std::condition_variable FDone;
};

} // namespace vesk
