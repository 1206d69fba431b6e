#include "core/pool/SyncObjects.h"

#include <algorithm>

namespace vesk {

// One waiting call of WaitForAny. Objects that change state set Woken under the waiter's own
// mutex, so a signal that arrives between the check and the sleep is never lost.
struct TWaiter {
    std::mutex Mutex;
    std::condition_variable Cond;
    bool Woken = false;

    void Wake() {
        std::lock_guard lock(Mutex);
        Woken = true;
        Cond.notify_one();
    }
};

void TWaitable::NotifyLocked(size_t Count) {
    for (size_t i = 0; i < FWaiters.size() && i < Count; ++i)
        FWaiters[i]->Wake();
}

void TWaitable::Register(TWaiter* Waiter) {
    std::lock_guard lock(FMutex);
    FWaiters.push_back(Waiter);
}

void TWaitable::Unregister(TWaiter* Waiter) {
    std::lock_guard lock(FMutex);
    std::erase(FWaiters, Waiter);
    // A waiter woken for this object may have taken another one instead: pass the wake-up on,
    // so a semaphore unit never sits unclaimed while others wait.
    NotifyLocked(PendingLocked());
}

void TEvent::SetEvent() {
    std::lock_guard lock(FMutex);
    FSignalled = true;
    NotifyLocked(FWaiters.size());
}

void TEvent::ResetEvent() {
    std::lock_guard lock(FMutex);
    FSignalled = false;
}

bool TEvent::IsSet() {
    std::lock_guard lock(FMutex);
    return FSignalled;
}

bool TEvent::WaitFor(std::uint32_t TimeoutMs) {
    return WaitForAny({this}, TimeoutMs) == 0;
}

void TSemaphore::Release(std::int64_t Count) {
    std::lock_guard lock(FMutex);
    FCount += Count;
    NotifyLocked(static_cast<size_t>(std::max<std::int64_t>(Count, 0)));
}

size_t TSemaphore::PendingLocked() const {
    return static_cast<size_t>(std::max<std::int64_t>(FCount, 0));
}

std::int64_t TSemaphore::Count() {
    std::lock_guard lock(FMutex);
    return FCount;
}

bool TSemaphore::TryAcquireLocked() {
    if (FCount <= 0)
        return false;
    --FCount;
    return true;
}

int WaitForAny(std::initializer_list<TWaitable*> Objects, std::uint32_t TimeoutMs) {
    // The tests run under the objects' own locks first; only when none is signalled do we register
    // and sleep.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    TWaiter waiter;
    for (TWaitable* object : Objects)
        object->Register(&waiter);
    int result = kWaitTimeout;
    for (;;) {
        {
            std::lock_guard lock(waiter.Mutex);
            waiter.Woken = false;
        }
        int index = 0;
        for (TWaitable* object : Objects) {
            std::lock_guard lock(object->FMutex);
            if (object->TryAcquireLocked()) {
                result = index;
                break;
            }
            ++index;
        }
        if (result != kWaitTimeout)
            break;
        std::unique_lock lock(waiter.Mutex);
        if (TimeoutMs == kInfinite) {
            waiter.Cond.wait(lock, [&] { return waiter.Woken; });
        } else if (!waiter.Cond.wait_until(lock, deadline, [&] { return waiter.Woken; })) {
            break;
        }
    }
    for (TWaitable* object : Objects)
        object->Unregister(&waiter);
    return result;
}

} // namespace vesk
