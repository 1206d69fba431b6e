#pragma once
// How fast, and through which outgoing address, each service host may be asked. Every host a
// run queries gets a slot; a request to it takes one of the routes (a proxy of proxies.txt, or
// the direct connection when there are none). Per host and route the pacer keeps when the next
// request may go (the host's interval plus a random jitter after the last one has ended),
// whether the route rests (after a block page, or because the service asked for a pause with
// Retry-After) and how often the host blocked it; per proxy it counts connection failures in a
// row and rests a proxy that failed three times.
//
// A request to a host with an interval holds its route from the moment a worker chooses the
// query (Reserve) until its answer has come (Finished) or it was never sent (Cancel): the
// spacing counts from the end of one request to the start of the next, so the service sees
// every request arrive at least an interval after the one before, however long that one took.
// Safe from any thread.

#include "core/net/HostSettings.h"
#include "core/net/ProxyList.h"

#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace vesk {

class THostPacer {
public:
    using TClock = std::chrono::steady_clock;
    using TTime = TClock::time_point;

    THostPacer(std::vector<THostSettings> AHosts, std::vector<TProxy> AProxies);

    // Whether anything is paced or routed: host settings or proxies. Without either, no query
    // ever needs the pacer.
    bool Active() const { return !FSettings.empty() || !FProxies.empty(); }
    // The proxies; a route is an index into them (-1 the direct connection).
    const std::vector<TProxy>& Proxies() const { return FProxies; }

    // The slot of a host name (small letters), made on first use.
    int HostSlot(const std::string& AHost);
    std::string HostName(int ASlot) const;
    // The settings of the slot's host: its own, or the defaults (nothing paced, no retries).
    const THostSettings& Settings(int ASlot) const;
    // Whether requests to the slot's host go through the pacer: the host has settings, or there
    // are proxies to spread over.
    bool Paced(int ASlot) const;

    // The earliest time a request to the slot's host may go, and the route it would take then;
    // TTime::max() when every route is reserved by a request about to go out.
    TTime ReadyAt(int ASlot, int& ARoute) const;
    // Why the route of the host cannot take a request before ReadyAt: "cool-down", "asked to
    // wait", "proxy failing" or "pacing".
    std::string WaitReason(int ASlot, int ARoute, TTime ANow) const;
    // Reserves ARoute of the host, at ANow, for a request that goes out now or soon.
    void Reserve(int ASlot, int ARoute, TTime ANow);
    // The reserved request has ended at ANow (answered or failed): the next may follow after the
    // interval and jitter.
    void Finished(int ASlot, int ARoute, TTime ANow);
    // The reserved request never went out.
    void Cancel(int ASlot, int ARoute);

    // The host answered through the route (whatever the answer): the proxy works.
    void Answered(int ARoute);
    // The host answered with a block page: the route of that host rests for its cool-down.
    // Returns how often the host has blocked that route.
    int Blocked(int ASlot, int ARoute, TTime ANow);
    // The host asked for a pause (Retry-After): the route of that host rests until AUntil.
    void AskedToWait(int ASlot, int ARoute, TTime AUntil);
    // The proxy failed (AError says how, naming it); on the third failure in a row it rests
    // for the host's cool-down (60 s when the host has none) and true is returned.
    bool ProxyFailed(int ASlot, int ARoute, TTime ANow, const std::string& AError);
    // The last failure of each proxy that has failed since it last worked.
    std::vector<std::string> ProxyErrors() const;

private:
    struct TRoute {
        TTime NextAt{};
        TTime RestUntil{};
        std::string RestWhy;
        bool Reserved = false;
        int Blocks = 0;
    };
    struct THost {
        std::string Name;
        int Settings = -1; // index into FSettings, -1 for the defaults
        std::vector<TRoute> Routes;
    };
    struct TProxyState {
        int Failures = 0;
        TTime RestUntil{};
        std::string LastError;
    };

    size_t RouteIndex(int ARoute) const { return ARoute < 0 ? 0 : static_cast<size_t>(ARoute); }
    const THostSettings& SettingsOf(const THost& AHost) const;

    mutable std::mutex FLock;
    const std::vector<THostSettings> FSettings;
    const std::vector<TProxy> FProxies;
    const THostSettings FDefaults;
    std::vector<THost> FHosts;
    std::vector<TProxyState> FProxyStates;
    std::mt19937 FRandom;
};

} // namespace vesk
