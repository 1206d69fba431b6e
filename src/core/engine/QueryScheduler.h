#pragma once
// Which query a worker runs next when service hosts are paced or requests go through proxies,
// and what happens after a failure: a later try, or the end of the query.
//
// Without host settings and proxies the scheduler stays out of the way: workers take the queue
// in order, as fast as they go, and a failure is final. Otherwise a worker takes the first
// queued query, in queue order, whose host may be asked now (THostPacer); when none may, it
// waits until the earliest one may, or until new work arrives or the worker is stopped. A worker
// therefore never waits for one host while a query of another host is ready. A query that
// failed for a transient reason, or met a block page, goes back into the queue while its host's
// retries last: after an exponential back-off (or the service's Retry-After), or after the
// host's cool-down; once its time has come it goes before the fresh queries of its host. A
// query whose proxy failed tries the next route, and ends when every route has failed it.
//
// A redirect is a request like any other: the worker follows it through Follow, which waits for
// a slot of the target's host (before any fresh query of that host).
//
// Lock order: the work queue's lock, then the scheduler's, then the pacer's.

#include "core/net/HostPacer.h"
#include "core/net/HttpClient.h"
#include "core/pool/ThreadPool_Unt.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vesk {

// A query's work item: its lines, and what the scheduler keeps about it.
class TQueryItem : public TWorkTeamItem {
public:
    // The pacer's slot of the host the query asks now (a redirect's target, while it is
    // followed); -1 when its address has no host (it fails at once when run).
    int HostSlot = -1;
    // The slot of the host of the query's own address, where every try starts.
    int StartSlot = -1;
    // A later try waits for this.
    THostPacer::TTime NotBefore{};
    // Tries made again after a transient failure or a block page.
    int Retries = 0;
    // The routes whose proxy failed this query since the service last answered it; they use
    // up no retry.
    std::set<int> FailedRoutes;
    // The route chosen for its request (-1: direct); Reserved while the route is held for it,
    // Sent once its request has gone out.
    int Route = -1;
    bool Reserved = false;
    bool Sent = false;
};

// Every route of a host is resting because its proxy failed: the run waits for the first to
// come back, and the user is told at once.
struct TRunNotice {
    std::string Host;
    // Each proxy's last failure ("proxy http://p:3128: connection refused").
    std::vector<std::string> Failures;
    std::chrono::system_clock::time_point Until;
};

// Why the run waits, for its progress display.
struct TRunWait {
    // Whether a worker waits because no queued query may go yet.
    bool Waiting = false;
    // The host whose query may go first, and when (system clock).
    std::string Host;
    std::chrono::system_clock::time_point Until;
    // "pacing", "back-off", "cool-down", "asked to wait", "proxy failing".
    std::string Why;
};

class TQueryScheduler {
public:
    TQueryScheduler(std::vector<THostSettings> AHosts, std::vector<TProxy> AProxies);

    // Whether any host is paced or any proxy is set; when not, Take takes the queue's first item
    // and the other operations are never needed.
    bool Active() const { return FPacer.Active(); }

    // The first back-off (ms); each further retry waits twice as long, at most 10 minutes.
    // 1,000 by default.
    void SetBackoffBase(int AMs) { FBackoffBase.store(AMs); }

    // On the queueing thread, before the item enters the queue: notes its host (from its
    // expanded address) and counts it.
    void Queued(TQueryItem& AItem, const std::string& AUrl);
    // Wakes every waiting worker to look again: new work, or a worker to stop.
    void Notify();

    // Takes the item to run next off AQueue into AItem (see above). False, with nothing taken,
    // when AStopped() turns true or the queue is empty.
    bool Take(TWorkTeam& AQueue, std::unique_ptr<TWorkTeamItem>& AItem,
              const std::function<bool()>& AStopped);
    // An item goes back into the queue for a later try (after RetryLater said so): counts it.
    // The caller queues it and then calls Notify.
    void Requeued(const TQueryItem& AItem);

    // The item's request goes out now: AClient gets the host's headers and the route's proxy.
    void BeginRequest(TQueryItem& AItem, THttpClient& AClient);
    // The item's answer redirects to AUrl, and its route is released: waits until a route of
    // AUrl's host may be asked, and reserves it for the item (for BeginRequest), before any
    // fresh query of that host. False, with nothing reserved, when AStopped() turns true.
    bool Follow(TQueryItem& AItem, const std::string& AUrl, const std::function<bool()>& AStopped);
    // The item's request has ended, or will never be sent: the route it held is free again
    // (the spacing counts from here when it was sent). Nothing when it holds none.
    void Release(TQueryItem& AItem);
    // The host answered (any status): the route's proxy works.
    void Answered(TQueryItem& AItem);
    // After a failed request: true when the item is to be tried again (its NotBefore set),
    // false when the failure is final; AReason is then why the query failed, when it is more
    // than AError says ("every proxy failed (…)").
    bool RetryAfterFailure(TQueryItem& AItem, const EHttpError& AError, std::string& AReason);
    // After a block page: the host rests for its cool-down through that route; true when the
    // item is to be tried again.
    bool RetryAfterBlock(TQueryItem& AItem);

    // What the run waits for, if anything.
    TRunWait Wait() const;
    // The notices since the last call: each host once, until one of its proxies works again.
    std::vector<TRunNotice> TakeNotices();
    // The least time the paced queries still queued need: for each paced host, its queued
    // queries times its interval (plus half its jitter) over the routes; the largest.
    std::chrono::milliseconds PacedTimeLeft() const;

private:
    // Counts a queued item in (ADelta 1) or out (-1).
    void Count(const TQueryItem& AItem, int ADelta);

    THostPacer FPacer;
    std::atomic<int> FBackoffBase{1000};

    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::uint64_t FGeneration = 0;
    // Queued items per host slot (index slot + 1; 0 for items without a host), of them fresh
    // (no later-try time), and queued items with a later-try time.
    std::vector<int> FQueued;
    std::vector<int> FFresh;
    int FDelayed = 0;
    int FWaiting = 0;
    TRunWait FLastWait;
    // Workers waiting in Follow, per host slot: that host's fresh queries wait for them.
    std::map<int, int> FFollowing;
    std::vector<TRunNotice> FNotices;
    std::set<int> FNoticed;
};

} // namespace vesk
