#include "core/pool/Synchronize.h"

#include "core/pool/Logger_Unt.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace vesk {

namespace {

// Static initialisation runs on the thread that starts the process.
const std::thread::id gMainThreadId = std::this_thread::get_id();

struct PendingCall {
    std::function<void()> Call;
    // Nobody waits for a posted call: its error goes to the log.
    bool Posted = false;
    std::exception_ptr Error;
    bool Done = false;
    // The posting thread waits here for its call to finish: one waiter each, so that a finished
    // call wakes only the thread that posted it, not every thread waiting for one.
    std::condition_variable Ran;
};

struct HandOverQueue {
    std::mutex Mutex;
    std::condition_variable Posted; // the main thread waits here for calls
    std::deque<std::shared_ptr<PendingCall>> Calls;
    std::function<void()> Wake;
};

HandOverQueue& Queue() {
    // Never destroyed: a thread still waiting for its hand-over when the process ends (the
    // update check is not awaited at shutdown) would otherwise hang the exit, which destroys
    // the mutex that thread waits with.
    union NeverDestroyed {
        HandOverQueue Queue;
        NeverDestroyed() : Queue() {}
        ~NeverDestroyed() {}
    };
    static NeverDestroyed holder;
    return holder.Queue;
}

// Queues a call for the main thread and wakes it.
void Enqueue(const std::shared_ptr<PendingCall>& APending) {
    HandOverQueue& q = Queue();
    std::function<void()> wake;
    {
        std::lock_guard lock(q.Mutex);
        q.Calls.push_back(APending);
        wake = q.Wake;
        // Under the lock: the main thread takes it before it runs the call, so this notify is
        // ordered before anything the main thread does afterwards.
        q.Posted.notify_one();
    }
    if (wake)
        wake();
}

} // namespace

bool IsMainThread() {
    return std::this_thread::get_id() == gMainThreadId;
}

void Synchronize(const std::function<void()>& Call) {
    if (IsMainThread()) {
        Call();
        return;
    }
    auto pending = std::make_shared<PendingCall>();
    pending->Call = Call;
    Enqueue(pending);
    HandOverQueue& q = Queue();
    std::unique_lock lock(q.Mutex);
    pending->Ran.wait(lock, [&] { return pending->Done; });
    if (pending->Error)
        std::rethrow_exception(pending->Error);
}

void Post(std::function<void()> Call) {
    if (IsMainThread()) {
        Call();
        return;
    }
    auto pending = std::make_shared<PendingCall>();
    pending->Call = std::move(Call);
    pending->Posted = true;
    Enqueue(pending);
}

bool CheckSynchronize(std::uint32_t TimeoutMs) {
    if (!IsMainThread())
        return false;
    HandOverQueue& q = Queue();
    std::unique_lock lock(q.Mutex);
    if (q.Calls.empty() && TimeoutMs > 0)
        q.Posted.wait_for(lock, std::chrono::milliseconds(TimeoutMs),
                          [&] { return !q.Calls.empty(); });
    bool ran = false;
    while (!q.Calls.empty()) {
        std::shared_ptr<PendingCall> pending = std::move(q.Calls.front());
        q.Calls.pop_front();
        lock.unlock();
        try {
            pending->Call();
        } catch (...) {
            pending->Error = std::current_exception();
            if (pending->Posted)
                WriteLog("转交主线程的调用异常：" + CurrentExceptionMessage(), "HandOver", 1);
        }
        lock.lock();
        pending->Done = true;
        pending->Ran.notify_one();
        ran = true;
    }
    return ran;
}

void SetWakeMainThread(std::function<void()> Hook) {
    HandOverQueue& q = Queue();
    std::lock_guard lock(q.Mutex);
    q.Wake = std::move(Hook);
}

namespace {

// Set and called on the main thread only.
std::function<void()>& ProcessMessagesHook() {
    static std::function<void()> hook;
    return hook;
}

} // namespace

void ProcessMessages() {
    if (IsMainThread() && ProcessMessagesHook())
        ProcessMessagesHook()();
}

void SetProcessMessages(std::function<void()> Hook) {
    ProcessMessagesHook() = std::move(Hook);
}

bool ServeUntil(const std::function<bool()>& ADone, std::uint32_t ATimeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (ADone())
            return true;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
        if (waited >= ATimeoutMs)
            return ADone();
        CheckSynchronize(10);
        ProcessMessages();
    }
}

} // namespace vesk
