#include "core/net/HostPacer.h"

#include <algorithm>

namespace vesk {

namespace {

using namespace std::chrono_literals;

// How long a failing proxy rests when its host names no cool-down.
constexpr auto kDefaultProxyRest = 60s;
constexpr int kProxyFailuresToRest = 3;

} // namespace

THostPacer::THostPacer(std::vector<THostSettings> AHosts, std::vector<TProxy> AProxies)
    : FSettings(std::move(AHosts)), FProxies(std::move(AProxies)),
      FProxyStates(FProxies.size()), FRandom(std::random_device{}()) {}

const THostSettings& THostPacer::SettingsOf(const THost& AHost) const {
    return AHost.Settings < 0 ? FDefaults : FSettings[static_cast<size_t>(AHost.Settings)];
}

int THostPacer::HostSlot(const std::string& AHost) {
    std::lock_guard lock(FLock);
    for (size_t i = 0; i < FHosts.size(); ++i)
        if (FHosts[i].Name == AHost)
            return static_cast<int>(i);
    THost host;
    host.Name = AHost;
    for (size_t i = 0; i < FSettings.size(); ++i)
        if (FSettings[i].Name == AHost)
            host.Settings = static_cast<int>(i);
    host.Routes.resize(std::max<size_t>(1, FProxies.size()));
    FHosts.push_back(std::move(host));
    return static_cast<int>(FHosts.size()) - 1;
}

std::string THostPacer::HostName(int ASlot) const {
    std::lock_guard lock(FLock);
    return FHosts.at(static_cast<size_t>(ASlot)).Name;
}

const THostSettings& THostPacer::Settings(int ASlot) const {
    std::lock_guard lock(FLock);
    return SettingsOf(FHosts.at(static_cast<size_t>(ASlot)));
}

bool THostPacer::Paced(int ASlot) const {
    std::lock_guard lock(FLock);
    return !FProxies.empty() || FHosts.at(static_cast<size_t>(ASlot)).Settings >= 0;
}

std::string THostPacer::WaitReason(int ASlot, int ARoute, TTime ANow) const {
    std::lock_guard lock(FLock);
    const TRoute& route = FHosts.at(static_cast<size_t>(ASlot)).Routes.at(RouteIndex(ARoute));
    if (ARoute >= 0 && FProxyStates[RouteIndex(ARoute)].RestUntil > ANow &&
        FProxyStates[RouteIndex(ARoute)].RestUntil >= route.RestUntil)
        return "proxy failing";
    if (route.RestUntil > ANow && route.RestUntil >= route.NextAt)
        return route.RestWhy;
    return "pacing";
}

THostPacer::TTime THostPacer::ReadyAt(int ASlot, int& ARoute) const {
    std::lock_guard lock(FLock);
    const THost& host = FHosts.at(static_cast<size_t>(ASlot));
    TTime best = TTime::max();
    TTime bestNext = TTime::max();
    ARoute = FProxies.empty() ? -1 : 0;
    for (size_t r = 0; r < host.Routes.size(); ++r) {
        const TRoute& route = host.Routes[r];
        if (route.Reserved)
            continue;
        TTime at = std::max(route.NextAt, route.RestUntil);
        if (!FProxies.empty())
            at = std::max(at, FProxyStates[r].RestUntil);
        // Among routes free at the same time, the one used longest ago: requests spread evenly.
        if (at < best || (at == best && route.NextAt < bestNext)) {
            best = at;
            bestNext = route.NextAt;
            ARoute = FProxies.empty() ? -1 : static_cast<int>(r);
        }
    }
    return best;
}

void THostPacer::Reserve(int ASlot, int ARoute, TTime ANow) {
    std::lock_guard lock(FLock);
    THost& host = FHosts.at(static_cast<size_t>(ASlot));
    const THostSettings& settings = SettingsOf(host);
    TRoute& route = host.Routes.at(RouteIndex(ARoute));
    // Without an interval there is no spacing to protect: routes are only spread, the one used
    // longest ago first, so the route counts as used from now.
    if (settings.Interval > 0 || settings.Jitter > 0)
        route.Reserved = true;
    else
        route.NextAt = std::max(route.NextAt, ANow);
}

void THostPacer::Finished(int ASlot, int ARoute, TTime ANow) {
    std::lock_guard lock(FLock);
    THost& host = FHosts.at(static_cast<size_t>(ASlot));
    const THostSettings& settings = SettingsOf(host);
    TRoute& route = host.Routes.at(RouteIndex(ARoute));
    route.Reserved = false;
    auto next = ANow;
    if (settings.Interval > 0 || settings.Jitter > 0) {
        std::uniform_int_distribution<int> jitter(0, settings.Jitter);
        next += std::chrono::milliseconds(settings.Interval + jitter(FRandom));
    }
    route.NextAt = std::max(route.NextAt, next);
}

void THostPacer::Cancel(int ASlot, int ARoute) {
    std::lock_guard lock(FLock);
    FHosts.at(static_cast<size_t>(ASlot)).Routes.at(RouteIndex(ARoute)).Reserved = false;
}

void THostPacer::Answered(int ARoute) {
    if (ARoute < 0)
        return;
    std::lock_guard lock(FLock);
    TProxyState& proxy = FProxyStates.at(static_cast<size_t>(ARoute));
    proxy.Failures = 0;
    proxy.LastError.clear();
}

int THostPacer::Blocked(int ASlot, int ARoute, TTime ANow) {
    std::lock_guard lock(FLock);
    THost& host = FHosts.at(static_cast<size_t>(ASlot));
    TRoute& route = host.Routes.at(RouteIndex(ARoute));
    ++route.Blocks;
    const auto until = ANow + std::chrono::seconds(SettingsOf(host).Cooldown);
    if (until > route.RestUntil) {
        route.RestUntil = until;
        route.RestWhy = "cool-down";
    }
    return route.Blocks;
}

void THostPacer::AskedToWait(int ASlot, int ARoute, TTime AUntil) {
    std::lock_guard lock(FLock);
    TRoute& route = FHosts.at(static_cast<size_t>(ASlot)).Routes.at(RouteIndex(ARoute));
    if (AUntil > route.RestUntil) {
        route.RestUntil = AUntil;
        route.RestWhy = "asked to wait";
    }
}

bool THostPacer::ProxyFailed(int ASlot, int ARoute, TTime ANow, const std::string& AError) {
    if (ARoute < 0)
        return false;
    std::lock_guard lock(FLock);
    TProxyState& proxy = FProxyStates.at(static_cast<size_t>(ARoute));
    proxy.LastError = AError;
    if (++proxy.Failures < kProxyFailuresToRest)
        return false;
    proxy.Failures = 0;
    const int cooldown = SettingsOf(FHosts.at(static_cast<size_t>(ASlot))).Cooldown;
    proxy.RestUntil =
        ANow + (cooldown > 0 ? std::chrono::seconds(cooldown) : kDefaultProxyRest);
    return true;
}

std::vector<std::string> THostPacer::ProxyErrors() const {
    std::lock_guard lock(FLock);
    std::vector<std::string> errors;
    for (const TProxyState& proxy : FProxyStates)
        if (!proxy.LastError.empty())
            errors.push_back(proxy.LastError);
    return errors;
}

} // namespace vesk
