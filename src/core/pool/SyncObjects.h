#pragma once
// Waitable objects built on standard primitives: a manual-reset event, a counting semaphore and
// a wait for the first of several of them with a time-out. Objects are checked in the order the
// caller lists them, so an earlier object wins when several are signalled; a semaphore that wins
// gives up exactly one unit.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace vesk {

struct TWaiter;

class TWaitable {
public:
    TWaitable() = default;
    TWaitable(const TWaitable&) = delete;
    TWaitable& operator=(const TWaitable&) = delete;
    virtual ~TWaitable() = default;

protected:
    friend int WaitForAny(std::initializer_list<TWaitable*>, std::uint32_t);
    // Takes the object when it is signalled (a semaphore unit is consumed). Caller holds FMutex.
    virtual bool TryAcquireLocked() = 0;
    // How many waiters could take the object now. Caller holds FMutex.
    virtual size_t PendingLocked() const = 0;
    // Wakes up to Count registered waiters, oldest first. Caller holds FMutex.
    void NotifyLocked(size_t Count);

    std::mutex FMutex;
    std::vector<TWaiter*> FWaiters;

private:
    void Register(TWaiter* Waiter);
    void Unregister(TWaiter* Waiter);
};

// Manual-reset event: stays signalled until ResetEvent.
class TEvent final : public TWaitable {
public:
    void SetEvent();
    void ResetEvent();
    bool IsSet();
    // True when signalled within the time-out.
    bool WaitFor(std::uint32_t TimeoutMs);

private:
    bool TryAcquireLocked() override { return FSignalled; }
    size_t PendingLocked() const override { return FSignalled ? FWaiters.size() : 0; }
    bool FSignalled = false;
};

class TSemaphore final : public TWaitable {
public:
    explicit TSemaphore(std::int64_t Initial = 0) : FCount(Initial) {}
    void Release(std::int64_t Count = 1);
    std::int64_t Count();

private:
    bool TryAcquireLocked() override;
    size_t PendingLocked() const override;
    std::int64_t FCount;
};

constexpr int kWaitTimeout = -1;
constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

// Waits until one of the objects is signalled and returns its position in the list, or
// kWaitTimeout when TimeoutMs passes first (kInfinite waits without limit).
int WaitForAny(std::initializer_list<TWaitable*> Objects, std::uint32_t TimeoutMs);

} // namespace vesk
