#include "core/engine/QueryScheduler.h"

#include "core/pool/brDebuger_Unt.h"

#include <algorithm>
#include <utility>

namespace vesk {

namespace {

using namespace std::chrono_literals;
using TClock = THostPacer::TClock;
using TTime = THostPacer::TTime;

constexpr std::chrono::milliseconds kLongestBackoff = 10min;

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
    AItem.HostSlot = AItem.StartSlot = host.empty() ? -1 : FPacer.HostSlot(host);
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
            // A fresh query that may go now, taken unless a query whose later-try time has come
            // is found further on: that one goes first.
            int ready = -1;
            int readyRoute = -1;
            const auto take = [&](int AIndex, int ARoute) {
                auto* item = static_cast<TQueryItem*>(AQueue.GetTeamItem(AIndex));
                if (item->HostSlot >= 0 && FPacer.Paced(item->HostSlot)) {
                    FPacer.Reserve(item->HostSlot, ARoute, now);
                    item->Route = ARoute;
                    item->Reserved = true;
                    item->Sent = false;
                }
                Count(*item, -1);
                item->NotBefore = TTime{};
                return AQueue.GetWorkTask(AItem, AIndex);
            };
            for (int i = 0; i < AQueue.Count() && (hostsLeft > 0 || delayedLeft > 0); ++i) {
                auto* item = dynamic_cast<TQueryItem*>(AQueue.GetTeamItem(i));
                if (!item)
                    return AQueue.GetWorkTask(AItem, i);
                const size_t slot = static_cast<size_t>(item->HostSlot + 1);
                const bool fresh = item->NotBefore == TTime{};
                if (fresh) {
                    if (slot < seen.size()) {
                        if (seen[slot])
                            continue;
                        seen[slot] = 1;
                        --hostsLeft;
                    }
                    if (ready >= 0)
                        continue; // a readier fresh query is chosen already
                } else {
                    --delayedLeft;
                }
                // A redirect waits for this host: its slot comes first.
                if (const auto following = FFollowing.find(item->HostSlot);
                    following != FFollowing.end() && following->second > 0)
                    continue;
                const bool paced = item->HostSlot >= 0 && FPacer.Paced(item->HostSlot);
                int route = -1;
                const TTime at = paced ? std::max(item->NotBefore,
                                                  FPacer.ReadyAt(item->HostSlot, route))
                                       : item->NotBefore;
                if (at <= now) {
                    if (!fresh || delayedLeft == 0)
                        return take(i, route);
                    ready = i;
                    readyRoute = route;
                    continue;
                }
                if (at < deadline) {
                    deadline = at;
                    first = item;
                    firstRoute = route;
                }
            }
            if (ready >= 0)
                return take(ready, readyRoute);
            generation = FGeneration;
            ++FWaiting;
            FLastWait = TRunWait{};
            if (first && first->HostSlot >= 0) {
                FLastWait.Host = FPacer.HostName(first->HostSlot);
                FLastWait.Until = WallTime(deadline, now);
                FLastWait.Why = first->NotBefore >= deadline
                                    ? "back-off"
                                    : FPacer.WaitReason(first->HostSlot, firstRoute, now);
                // The route ready first rests for its proxy: so does every other.
                if (FLastWait.Why == "proxy failing" && FNoticed.insert(first->HostSlot).second)
                    FNotices.push_back({FLastWait.Host, FPacer.ProxyErrors(), FLastWait.Until});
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

bool TQueryScheduler::Follow(TQueryItem& AItem, const std::string& AUrl,
                             const std::function<bool()>& AStopped) {
    const std::string host = UrlHost(AUrl);
    AItem.HostSlot = host.empty() ? -1 : FPacer.HostSlot(host);
    if (AItem.HostSlot < 0 || !FPacer.Paced(AItem.HostSlot))
        return !AStopped();
    std::unique_lock lock(FLock);
    int& following = FFollowing[AItem.HostSlot];
    ++following;
    for (;;) {
        if (AStopped()) {
            --following;
            return false;
        }
        int route = -1;
        const TTime at = FPacer.ReadyAt(AItem.HostSlot, route);
        const TTime now = TClock::now();
        if (at <= now) {
            FPacer.Reserve(AItem.HostSlot, route, now);
            AItem.Route = route;
            AItem.Reserved = true;
            AItem.Sent = false;
            --following;
            return true;
        }
        const std::uint64_t generation = FGeneration;
        const auto woken = [&] { return FGeneration != generation || AStopped(); };
        if (at == TTime::max())
            FChanged.wait(lock, woken);
        else
            FChanged.wait_until(lock, at, woken);
    }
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

void TQueryScheduler::Answered(TQueryItem& AItem) {
    FPacer.Answered(AItem.Route);
    AItem.FailedRoutes.clear();
    std::lock_guard lock(FLock);
    FNoticed.erase(AItem.HostSlot);
}

bool TQueryScheduler::RetryAfterFailure(TQueryItem& AItem, const EHttpError& AError,
                                        std::string& AReason) {
    if (AItem.HostSlot < 0 || AError.Failure() == hfStopped)
        return false;
    const TTime now = TClock::now();
    // Whatever host a redirect led to, a later try starts with the query's own address.
    const int slot = std::exchange(AItem.HostSlot, AItem.StartSlot);
    if (AError.Failure() == hfProxy) {
        FPacer.ProxyFailed(slot, AItem.Route, now, AError.what());
        AItem.FailedRoutes.insert(AItem.Route);
        if (AItem.FailedRoutes.size() < std::max<size_t>(1, FPacer.Proxies().size()))
            return true;
        AReason = "every proxy failed (";
        const std::vector<std::string> errors = FPacer.ProxyErrors();
        for (size_t i = 0; i < errors.size(); ++i)
            AReason += (i ? "; " : "") + errors[i];
        AReason += ")";
        return false;
    }
    if (AError.Failure() == hfStatus)
        Answered(AItem);
    const bool asked = AError.RetryAfterMs() >= 0;
    const auto asking = std::min<std::chrono::milliseconds>(
        std::chrono::milliseconds(std::max<std::int64_t>(0, AError.RetryAfterMs())),
        kLongestBackoff);
    // The service's own request for a pause holds for every query of the host on that route.
    if (asked)
        FPacer.AskedToWait(slot, AItem.Route, now + asking);
    if (!AError.Transient() || AItem.Retries >= FPacer.Settings(slot).Retries)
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
    Answered(AItem);
    const int slot = std::exchange(AItem.HostSlot, AItem.StartSlot);
    const int blocks = FPacer.Blocked(slot, AItem.Route, TClock::now());
    const THostSettings& settings = FPacer.Settings(slot);
    TbrDebuger::Print(
        FPacer.HostName(slot) + " blocked " + std::to_string(blocks) + " time(s) through " +
        (AItem.Route >= 0 ? FPacer.Proxies()[static_cast<size_t>(AItem.Route)].Display()
                          : std::string("the direct connection")) +
        "; resting " + std::to_string(settings.Cooldown) + " s");
    if (AItem.Retries >= settings.Retries)
        return false;
    ++AItem.Retries;
    return true;
}

std::vector<TRunNotice> TQueryScheduler::TakeNotices() {
    std::lock_guard lock(FLock);
    return std::exchange(FNotices, {});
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
