#include "core/engine/QueryScheduler.h"

#include "core/pool/brDebuger_Unt.h"

#include <algorithm>

namespace vesk {

namespace {

using namespace std::chrono_literals;
using TClock = THostPacer::TClock;
using TTime = THostPacer::TTime;

constexpr std::chrono::milliseconds kLongestBackoff = 10min;

// When a proxy keeps failing, the query tries the others; after this many failures per proxy
// it ends with the last proxy's failure.
constexpr int kProxyFailuresPerProxy = 3;

std::chrono::system_clock::time_point WallTime(TTime ATime, TTime ANow) {
    return std::chrono::system_clock::now() +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(ATime - ANow);
}

} // namespace

TQueryScheduler::TQueryScheduler(std::vector<THostSettings> AHosts, std::vector<TProxy> AProxies)
    : FPacer(std::move(AHosts), std::move(AProxies)) {}

void TQueryScheduler::Count(const TQueryItem& AItem, int ADelta) {
    const size_t slot = static_cast<size_t>(AItem.HostSlot + 1);
    if (FQueued.size() <= slot) {
        FQueued.resize(slot + 1);
        FFresh.resize(slot + 1);
    }
    FQueued[slot] += ADelta;
    if (AItem.NotBefore == TTime{})
        FFresh[slot] += ADelta;
    else
        FDelayed += ADelta;
}

void TQueryScheduler::Queued(TQueryItem& AItem, const std::string& AUrl) {
    const std::string host = UrlHost(AUrl);
    AItem.HostSlot = host.empty() ? -1 : FPacer.HostSlot(host);
    std::lock_guard lock(FLock);
    Count(AItem, 1);
}

void TQueryScheduler::Requeued(const TQueryItem& AItem) {
    std::lock_guard lock(FLock);
    Count(AItem, 1);
}

void TQueryScheduler::Notify() {
    {
        std::lock_guard lock(FLock);
        ++FGeneration;
    }
    FChanged.notify_all();
}

bool TQueryScheduler::Take(TWorkTeam& AQueue, std::unique_ptr<TWorkTeamItem>& AItem,
                           const std::function<bool()>& AStopped) {
    if (!Active())
        return AQueue.GetWorkTask(AItem, 0);
    for (;;) {
        std::uint64_t generation = 0;
        TTime deadline = TTime::max();
        {
            auto queueLock = AQueue.Locked();
            std::lock_guard lock(FLock);
            if (AStopped() || AQueue.Count() == 0)
                return false;
            const TTime now = TClock::now();
            // The fresh queries of one host are all as ready as its first one: once every
            // host's first fresh query and every query with a later-try time has been looked
            // at, the rest of the queue holds nothing readier.
            std::vector<char> seen(FFresh.size(), 0);
            int hostsLeft = static_cast<int>(
                std::count_if(FFresh.begin(), FFresh.end(), [](int n) { return n > 0; }));
            int delayedLeft = FDelayed;
            const TQueryItem* first = nullptr;
            int firstRoute = -1;
            for (int i = 0; i < AQueue.Count() && (hostsLeft > 0 || delayedLeft > 0); ++i) {
                auto* item = dynamic_cast<TQueryItem*>(AQueue.GetTeamItem(i));
                if (!item)
                    return AQueue.GetWorkTask(AItem, i);
                const size_t slot = static_cast<size_t>(item->HostSlot + 1);
                if (item->NotBefore == TTime{}) {
                    if (slot < seen.size()) {
                        if (seen[slot])
                            continue;
                        seen[slot] = 1;
                        --hostsLeft;
                    }
                } else {
                    --delayedLeft;
                }
                const bool paced = item->HostSlot >= 0 && FPacer.Paced(item->HostSlot);
                int route = -1;
                const TTime at = paced ? std::max(item->NotBefore,
                                                  FPacer.ReadyAt(item->HostSlot, route))
                                       : item->NotBefore;
                if (at <= now) {
                    if (paced) {
                        FPacer.Reserve(item->HostSlot, route, now);
                        item->Route = route;
                        item->Reserved = true;
                        item->Sent = false;
                    }
                    Count(*item, -1);
                    item->NotBefore = TTime{};
                    return AQueue.GetWorkTask(AItem, i);
                }
                if (at < deadline) {
                    deadline = at;
                    first = item;
                    firstRoute = route;
                }
            }
            generation = FGeneration;
            ++FWaiting;
            FLastWait = TRunWait{};
            if (first && first->HostSlot >= 0) {
                FLastWait.Host = FPacer.HostName(first->HostSlot);
                FLastWait.Until = WallTime(deadline, now);
                FLastWait.Why = first->NotBefore >= deadline
                                    ? "back-off"
                                    : FPacer.WaitReason(first->HostSlot, firstRoute, now);
            }
        }
        std::unique_lock lock(FLock);
        const auto woken = [&] { return FGeneration != generation || AStopped(); };
        if (deadline == TTime::max())
            FChanged.wait(lock, woken);
        else
            FChanged.wait_until(lock, deadline, woken);
        --FWaiting;
    }
}

void TQueryScheduler::BeginRequest(TQueryItem& AItem, THttpClient& AClient) {
    const THostSettings defaults;
    const THostSettings& settings =
        AItem.HostSlot >= 0 ? FPacer.Settings(AItem.HostSlot) : defaults;
    AClient.SetRequestHeaders(settings.Headers);
    AClient.SetProxy(AItem.Route >= 0 ? &FPacer.Proxies()[static_cast<size_t>(AItem.Route)]
                                      : nullptr);
    AItem.Sent = true;
}

void TQueryScheduler::Release(TQueryItem& AItem) {
    if (!AItem.Reserved)
        return;
    AItem.Reserved = false;
    if (AItem.Sent)
        FPacer.Finished(AItem.HostSlot, AItem.Route, TClock::now());
    else
        FPacer.Cancel(AItem.HostSlot, AItem.Route);
    AItem.Sent = false;
    // The next request to the host may now be planned.
    Notify();
}

void TQueryScheduler::Answered(const TQueryItem& AItem) {
    FPacer.Answered(AItem.Route);
}

bool TQueryScheduler::RetryAfterFailure(TQueryItem& AItem, const EHttpError& AError) {
    if (AItem.HostSlot < 0 || AError.Failure() == hfStopped)
        return false;
    const TTime now = TClock::now();
    if (AError.Failure() == hfProxy) {
        FPacer.ProxyFailed(AItem.HostSlot, AItem.Route, now);
        const int proxies = static_cast<int>(FPacer.Proxies().size());
        return ++AItem.ProxyFailures < kProxyFailuresPerProxy * std::max(1, proxies);
    }
    if (AError.Failure() == hfStatus)
        FPacer.Answered(AItem.Route);
    const bool asked = AError.RetryAfterMs() >= 0;
    const auto asking = std::min<std::chrono::milliseconds>(
        std::chrono::milliseconds(std::max<std::int64_t>(0, AError.RetryAfterMs())),
        kLongestBackoff);
    // The service's own request for a pause holds for every query of the host on that route.
    if (asked)
        FPacer.AskedToWait(AItem.HostSlot, AItem.Route, now + asking);
    if (!AError.Transient() || AItem.Retries >= FPacer.Settings(AItem.HostSlot).Retries)
        return false;
    ++AItem.Retries;
    std::chrono::milliseconds delay = asking;
    if (!asked) {
        delay = std::chrono::milliseconds(FBackoffBase.load());
        for (int i = 1; i < AItem.Retries && delay < kLongestBackoff; ++i)
            delay *= 2;
        delay = std::min(delay, kLongestBackoff);
    }
    // Never the empty time, which marks a fresh query.
    AItem.NotBefore = std::max(now + delay, TTime{} + 1ns);
    return true;
}

bool TQueryScheduler::RetryAfterBlock(TQueryItem& AItem) {
    if (AItem.HostSlot < 0)
        return false;
    FPacer.Answered(AItem.Route);
    const int blocks = FPacer.Blocked(AItem.HostSlot, AItem.Route, TClock::now());
    const THostSettings& settings = FPacer.Settings(AItem.HostSlot);
    TbrDebuger::Print(FPacer.HostName(AItem.HostSlot) + " blocked " + std::to_string(blocks) +
                      " time(s) through " +
                      (AItem.Route >= 0
                           ? FPacer.Proxies()[static_cast<size_t>(AItem.Route)].Display()
                           : std::string("the direct connection")) +
                      "; resting " + std::to_string(settings.Cooldown) + " s");
    if (AItem.Retries >= settings.Retries)
        return false;
    ++AItem.Retries;
    return true;
}

TRunWait TQueryScheduler::Wait() const {
    std::lock_guard lock(FLock);
    TRunWait wait = FLastWait;
    wait.Waiting = FWaiting > 0 && !wait.Host.empty();
    return wait;
}

std::chrono::milliseconds TQueryScheduler::PacedTimeLeft() const {
    std::lock_guard lock(FLock);
    const int routes = std::max<int>(1, static_cast<int>(FPacer.Proxies().size()));
    std::chrono::milliseconds longest{0};
    for (size_t slot = 1; slot < FQueued.size(); ++slot) {
        const THostSettings& settings = FPacer.Settings(static_cast<int>(slot) - 1);
        const auto each = std::chrono::milliseconds(settings.Interval + settings.Jitter / 2);
        longest = std::max(longest, each * FQueued[slot] / routes);
    }
    return longest;
}

} // namespace vesk
