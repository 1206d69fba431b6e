#include "core/net/HostPacer.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using TTime = THostPacer::TTime;

THostSettings Settings(const std::string& AName, int AInterval, int ACooldown) {
    THostSettings host;
    host.Name = AName;
    host.Interval = AInterval;
    host.Cooldown = ACooldown;
    return host;
}

std::vector<TProxy> Proxies(int ACount) {
    std::vector<TProxy> proxies;
    for (int i = 0; i < ACount; ++i)
        proxies.push_back(ParseProxy("http://10.0.0." + std::to_string(i + 1) + ":3128"));
    return proxies;
}

TEST(HostPacerTest, AnIntervalHoldsTheRouteUntilTheAnswerAndSpacesFromIt) {
    THostPacer pacer({Settings("a.com", 500, 0)}, {});
    const int slot = pacer.HostSlot("a.com");
    const TTime t0 = THostPacer::TClock::now();
    int route = 0;
    EXPECT_LE(pacer.ReadyAt(slot, route), t0);
    EXPECT_EQ(route, -1);
    pacer.Reserve(slot, route, t0);
    // Nobody else may plan a request to the host while this one is out.
    EXPECT_EQ(pacer.ReadyAt(slot, route), TTime::max());
    pacer.Finished(slot, route, t0 + 80ms);
    EXPECT_EQ(pacer.ReadyAt(slot, route), t0 + 580ms);
    // A request that was never sent gives its turn back unchanged.
    pacer.Reserve(slot, route, t0 + 580ms);
    pacer.Cancel(slot, route);
    EXPECT_EQ(pacer.ReadyAt(slot, route), t0 + 580ms);

    // A host without settings is not paced unless there are proxies to spread over.
    EXPECT_FALSE(pacer.Paced(pacer.HostSlot("b.com")));
    EXPECT_TRUE(pacer.Paced(slot));
}

TEST(HostPacerTest, RoutesAreSpreadAndEachRestsOnItsOwn) {
    THostPacer pacer({Settings("a.com", 0, 60)}, Proxies(3));
    const int a = pacer.HostSlot("a.com");
    const int b = pacer.HostSlot("b.com");
    const TTime t0 = THostPacer::TClock::now();
    // Unpaced routes are taken the one used longest ago first.
    std::vector<int> order;
    for (int i = 0; i < 4; ++i) {
        int route = -1;
        pacer.ReadyAt(a, route);
        pacer.Reserve(a, route, t0 + std::chrono::milliseconds(i));
        order.push_back(route);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0}));

    // A block rests that host on that route only, and is counted there.
    EXPECT_EQ(pacer.Blocked(a, 1, t0), 1);
    EXPECT_EQ(pacer.Blocked(a, 1, t0), 2);
    EXPECT_EQ(pacer.WaitReason(a, 1, t0), "cool-down");
    int route = -1;
    EXPECT_LE(pacer.ReadyAt(a, route), t0 + 10ms);
    EXPECT_NE(route, 1);
    pacer.ReadyAt(b, route);
    EXPECT_EQ(route, 0);

    // Three connection failures in a row rest the proxy for every host; an answer in between
    // starts the count again.
    EXPECT_FALSE(pacer.ProxyFailed(a, 2, t0, "proxy c: connection refused"));
    EXPECT_FALSE(pacer.ProxyFailed(a, 2, t0, "proxy c: connection refused"));
    pacer.Answered(2);
    EXPECT_FALSE(pacer.ProxyFailed(a, 2, t0, "proxy c: connection refused"));
    EXPECT_FALSE(pacer.ProxyFailed(a, 2, t0, "proxy c: connection refused"));
    EXPECT_TRUE(pacer.ProxyFailed(a, 2, t0, "proxy c: connection refused"));
    // The proxy rests for a.com's cool-down, for b.com as well.
    EXPECT_LE(pacer.ReadyAt(b, route), t0);
    EXPECT_EQ(route, 0);
    EXPECT_EQ(pacer.WaitReason(b, 2, t0), "proxy failing");

    // When every route of a.com rests, it is ready when the first rest ends (route 1's block
    // and route 2's proxy rest end together; route 1 was used longer ago).
    pacer.Blocked(a, 0, t0 + 5s);
    EXPECT_EQ(pacer.ReadyAt(a, route), t0 + 60s);
    EXPECT_EQ(route, 1);
}

TEST(HostPacerTest, AskedToWaitRestsTheRouteUntilThen) {
    THostPacer pacer({Settings("a.com", 0, 0)}, {});
    const int a = pacer.HostSlot("a.com");
    const TTime t0 = THostPacer::TClock::now();
    pacer.AskedToWait(a, -1, t0 + 2s);
    int route = 0;
    EXPECT_EQ(pacer.ReadyAt(a, route), t0 + 2s);
    EXPECT_EQ(pacer.WaitReason(a, route, t0), "asked to wait");
    // A shorter pause asked later does not shorten the rest.
    pacer.AskedToWait(a, -1, t0 + 1s);
    EXPECT_EQ(pacer.ReadyAt(a, route), t0 + 2s);
}

} // namespace
} // namespace vesk
