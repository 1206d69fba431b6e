// Runs against paced hosts, retries, cool-downs and proxies: the local server records when each
// request arrived, so spacing and waits are measured where a service would see them.
#include "core/engine/USearchSite.h"

#include "core/pool/Synchronize.h"
#include "core/ui/MemoryCheckBox.h"
#include "core/ui/MemoryListView.h"
#include "support/LocalHttpServer.h"
#include "support/LocalProxies.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using test::LocalHttpServer;
using test::THttpRequest;
using test::THttpResponse;
using TClock = std::chrono::steady_clock;

long long Ms(TClock::duration ADuration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(ADuration).count();
}

// Two metrics on two hosts of one local server: "baidu" asks 127.0.0.1 at /a/<domain>,
// "google" asks localhost at /b/<domain>. Each answer comes from a per-path list of answers
// (the last one repeats), and the arrival time of every request is kept.
class PacingTest : public ::testing::Test {
protected:
    PacingTest() : Sites(&View, &Baidu, &Google, &PR, &Alexa, &Sogou) {
        Sites.SetWaitWorkTimeout(200);
        Sites.SetBackoffBase(50);
        Sites.Config().Add(0, "baidu", "http://127.0.0.1:" + Port() + "/a/%s", "figure (\\d+)",
                           "", "", "", "captcha");
        Sites.Config().Add(0, "google", "http://localhost:" + Port() + "/b/%s", "figure (\\d+)",
                           "", "", "");
    }
    ~PacingTest() override { Sites.Stop(); }

    std::string Port() const { return std::to_string(Server.Port()); }

    void AddSites(int ACount) {
        for (int i = 1; i <= ACount; ++i) {
            const std::string site = "s" + std::to_string(i) + ".com";
            Sites.Add(i, site, Now(), -1, -1, -1, -1, -1, -1, -1, -1, -1);
            Answer("/a/" + site, {{200, "figure 1", {}}});
            Answer("/b/" + site, {{200, "figure 2", {}}});
        }
    }

    struct TAnswer {
        int Status;
        std::string Body;
        std::vector<std::pair<std::string, std::string>> Headers;
    };
    void Answer(const std::string& APath, std::vector<TAnswer> AAnswers) {
        Server.Handle(APath, [this, APath, AAnswers](const THttpRequest& ARequest,
                                                     THttpResponse& AResponse) {
            std::lock_guard lock(FLock);
            std::vector<TClock::time_point>& arrivals = FArrivals[APath];
            const size_t n = std::min(arrivals.size(), AAnswers.size() - 1);
            const TClock::time_point now = TClock::now();
            arrivals.push_back(now);
            FAllArrivals[APath.substr(0, 3)].push_back(now);
            FRequests.push_back(ARequest);
            AResponse.Status = AAnswers[n].Status;
            AResponse.Body = AAnswers[n].Body;
            AResponse.Headers = AAnswers[n].Headers;
        });
    }
    // Arrival times of one path, or of every path starting with "/a/" or "/b/".
    std::vector<TClock::time_point> Arrivals(const std::string& APath) {
        std::lock_guard lock(FLock);
        return APath.size() == 3 ? FAllArrivals[APath] : FArrivals[APath];
    }
    void Host(const std::string& AName, int AInterval, int ARetries = 0, int ACooldown = 0) {
        THostSettings host;
        host.Name = AName;
        host.Interval = AInterval;
        host.Retries = ARetries;
        host.Cooldown = ACooldown;
        Sites.Config().SetHost(host);
    }
    const TMetricOutcome& Outcome(int AIndex, const char* AKey) {
        auto lock = Sites.Locked();
        return FindMetric(AKey)->Outcome(*Sites.GetItem(AIndex));
    }
    std::int64_t Figure(int AIndex, const char* AKey) {
        auto lock = Sites.Locked();
        return FindMetric(AKey)->Value(*Sites.GetItem(AIndex));
    }

    LocalHttpServer Server;
    TMemoryListView View;
    TMemoryCheckBox Baidu, Google, PR, Alexa, Sogou;
    TSearchDataFrame Sites;
    std::mutex FLock;
    std::map<std::string, std::vector<TClock::time_point>> FArrivals;
    std::map<std::string, std::vector<TClock::time_point>> FAllArrivals;
    std::vector<THttpRequest> FRequests;
};

TEST_F(PacingTest, PacedHostIsSpacedWhileAnotherHostGoesOnAtOnce) {
    Host("127.0.0.1", 200);
    AddSites(5);
    Sites.Start();
    ASSERT_TRUE(Sites.WaitForRun(20000));

    const auto paced = Arrivals("/a/");
    const auto free = Arrivals("/b/");
    ASSERT_EQ(paced.size(), 5u);
    ASSERT_EQ(free.size(), 5u);
    for (size_t i = 1; i < paced.size(); ++i)
        EXPECT_GE(Ms(paced[i] - paced[i - 1]), 200) << "request " << i;
    // The unpaced host never queues behind the paced one: all its queries are done before
    // the paced host's second request is due.
    for (const auto& arrival : free)
        EXPECT_LT(arrival, paced[1]);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Figure(i, "baidu"), 1);
        EXPECT_EQ(Figure(i, "google"), 2);
    }
}

TEST_F(PacingTest, RetryAfterIsHonouredBeforeTheFigureIsRead) {
    Host("127.0.0.1", 0, 1);
    AddSites(1);
    Answer("/a/s1.com", {{429, "slow down", {{"Retry-After", "2"}}}, {200, "figure 7", {}}});
    Sites.Start();
    ASSERT_TRUE(Sites.WaitForRun(20000));

    const auto arrivals = Arrivals("/a/s1.com");
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_GE(Ms(arrivals[1] - arrivals[0]), 2000);
    EXPECT_EQ(Outcome(0, "baidu").Kind, ocRead);
    EXPECT_EQ(Figure(0, "baidu"), 7);
}

// A redirect is a request like any other: behind a paced host, its follow-up waits for the
// host's slot as a new query would (the service would answer a follow-up in the same
// millisecond with 429). One that leads to a block page is a block, whatever that page answers,
// and that page is never asked.
TEST_F(PacingTest, RedirectsWaitForTheirHostAndOneToABlockPageIsABlock) {
    Host("127.0.0.1", 250);
    Google.SetChecked(false);
    AddSites(3);
    for (const char* site : {"s1.com", "s2.com"}) {
        const std::string path = std::string("/a/") + site;
        Answer(path, {{302, "moved", {{"Location", "/a/final/" + std::string(site)}}}});
        Answer("/a/final/" + std::string(site), {{200, "figure 5", {}}});
    }
    Answer("/a/s3.com", {{302, "moved", {{"Location", "/a/captcha?from=s3"}}}});
    Answer("/a/captcha", {{429, "too many", {}}});
    Sites.Start();
    ASSERT_TRUE(Sites.WaitForRun(20000));

    const auto arrivals = Arrivals("/a/");
    ASSERT_EQ(arrivals.size(), 5u) << "two redirects followed, the block page never asked";
    for (size_t i = 1; i < arrivals.size(); ++i)
        EXPECT_GE(Ms(arrivals[i] - arrivals[i - 1]), 250) << "request " << i;
    EXPECT_EQ(Figure(0, "baidu"), 5);
    EXPECT_EQ(Figure(1, "baidu"), 5);
    const TMetricOutcome blocked = Outcome(2, "baidu");
    EXPECT_EQ(blocked.Kind, ocFailed);
    EXPECT_EQ(blocked.Reason, "blocked: http://127.0.0.1:" + Port() + "/a/captcha?from=s3");
}

// A query that the service asked to wait (503 with Retry-After) goes again as soon as its wait
// has passed, before the fresh queries of the same host, which would otherwise take every slot
// first and leave the retry to a service that has filled up again.
TEST_F(PacingTest, ARetryWhoseWaitHasPassedGoesBeforeFreshQueries) {
    Host("127.0.0.1", 100, 1);
    Google.SetChecked(false);
    AddSites(6);
    Answer("/a/s1.com", {{503, "busy", {{"Retry-After", "1"}}}, {200, "figure 8", {}}});
    Sites.Start();
    ASSERT_TRUE(Sites.WaitForRun(20000));

    std::vector<std::string> order;
    {
        std::lock_guard lock(FLock);
        for (const THttpRequest& request : FRequests)
            order.push_back(request.Path);
    }
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], "/a/s1.com");
    EXPECT_EQ(order[1], "/a/s1.com") << "the retry goes first once the pause is over";
    EXPECT_EQ(Figure(0, "baidu"), 8);
}

TEST_F(PacingTest, ServerErrorsAreRetriedWithGrowingBackOffWhileRetriesLast) {
    struct TCase {
        int Retries;
        TOutcome Kind;
        size_t Requests;
    };
    for (const TCase c : {TCase{2, ocRead, 3}, TCase{1, ocFailed, 2}, TCase{0, ocFailed, 1}}) {
        SCOPED_TRACE("retries " + std::to_string(c.Retries));
        Sites.Stop();
        Sites.Clear();
        {
            std::lock_guard lock(FLock);
            FArrivals.clear();
        }
        Host("127.0.0.1", 0, c.Retries);
        AddSites(1);
        Answer("/a/s1.com", {{503, "busy", {}}, {503, "busy", {}}, {200, "figure 9", {}}});
        Sites.Start();
        ASSERT_TRUE(Sites.WaitForRun(20000));

        const auto arrivals = Arrivals("/a/s1.com");
        ASSERT_EQ(arrivals.size(), c.Requests);
        // 50 ms before the first retry, 100 ms before the second.
        for (size_t i = 1; i < arrivals.size(); ++i)
            EXPECT_GE(Ms(arrivals[i] - arrivals[i - 1]), 50 << (i - 1));
        EXPECT_EQ(Outcome(0, "baidu").Kind, c.Kind);
        if (c.Kind == ocRead) {
            EXPECT_EQ(Figure(0, "baidu"), 9);
        } else {
            EXPECT_EQ(Outcome(0, "baidu").Reason, "HTTP 503");
        }
    }
}

TEST_F(PacingTest, BlockPageRestsItsHostWhileOtherHostsGoOn) {
    // The interval keeps the paced host's queries from starting before the block is seen, even
    // on a busy machine (a block read later than the interval lets one more query go, rightly).
    Host("127.0.0.1", 500, 1, 2);
    AddSites(3);
    Answer("/a/s1.com", {{200, "<title>captcha</title>", {}}, {200, "figure 5", {}}});
    Sites.Start();
    ASSERT_TRUE(Sites.WaitForRun(20000));

    const auto blocked = Arrivals("/a/s1.com");
    ASSERT_EQ(blocked.size(), 2u);
    const auto restEnds = blocked[0] + 2s;
    // Every later request to the blocked host waited for the cool-down …
    for (const auto& arrival : Arrivals("/a/")) {
        if (arrival != blocked[0]) {
            EXPECT_GE(arrival, restEnds);
        }
    }
    // … while the other host was asked meanwhile.
    for (const auto& arrival : Arrivals("/b/"))
        EXPECT_LT(arrival, restEnds);
    EXPECT_EQ(Figure(0, "baidu"), 5);
    EXPECT_EQ(Figure(1, "baidu"), 1);
}

TEST_F(PacingTest, StopEndsAWaitForAPacedHostAtOnce) {
    Host("127.0.0.1", 60000);
    Google.SetChecked(false);
    AddSites(3);
    Sites.Start();
    // The first request goes at once; the next one is a minute away.
    const auto deadline = TClock::now() + 10s;
    TRunProgress progress;
    while (TClock::now() < deadline) {
        CheckSynchronize(5);
        progress = Sites.Progress();
        if (progress.Done == 1 && progress.Wait.Waiting)
            break;
    }
    ASSERT_TRUE(progress.Wait.Waiting);
    EXPECT_EQ(progress.Wait.Host, "127.0.0.1");
    EXPECT_EQ(progress.Wait.Why, "pacing");
    const auto until = progress.Wait.Until - std::chrono::system_clock::now();
    EXPECT_GT(until, 50s);
    EXPECT_LE(until, 61s);
    EXPECT_GE(progress.SecondsLeft, 100); // two more requests, a minute apart

    const auto stopping = TClock::now();
    Sites.Stop();
    EXPECT_LT(Ms(TClock::now() - stopping), 2000);
    EXPECT_EQ(Arrivals("/a/").size(), 1u);
}

TEST_F(PacingTest, HostHeadersReplaceTheBuiltInOnesForThatHostOnly) {
    THostSettings host;
    host.Name = "127.0.0.1";
    host.Headers.UserAgent = "TestAgent/1.0";
    host.Headers.AcceptLanguage = "zh-CN,zh;q=0.9";
    host.Headers.Referer = "https://www.example.com/";
    Sites.Config().SetHost(host);
    AddSites(1);
    Sites.Start();
    ASSERT_TRUE(Sites.WaitForRun(20000));

    std::lock_guard lock(FLock);
    ASSERT_EQ(FRequests.size(), 2u);
    for (const THttpRequest& request : FRequests) {
        const bool paced = request.Path.starts_with("/a/");
        EXPECT_EQ(request.Header("User-Agent"),
                  paced ? "TestAgent/1.0" : std::string(kDefaultUserAgent));
        EXPECT_EQ(request.Header("Accept-Language"),
                  paced ? "zh-CN,zh;q=0.9" : std::string(kDefaultAcceptLanguage));
        EXPECT_EQ(request.Header("Referer"), paced ? "https://www.example.com/" : "");
        EXPECT_EQ(request.Header("Accept"), kDefaultAccept);
    }
}

// Everything printed on the trace channel while it lives, read on a thread of its own (the
// channel drops texts that nobody reads in time). Listening() is false when another process
// listens there already.
class TTraceReader {
public:
    TTraceReader() {
        const std::string name = "vesk-trace-" + std::to_string(::geteuid());
        FSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, name.data(), name.size());
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (FSocket >= 0 && ::bind(FSocket, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
            ::close(FSocket);
            FSocket = -1;
        }
        if (FSocket < 0)
            return;
        timeval timeout{0, 20 * 1000};
        ::setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        FThread = std::thread([this] {
            char buffer[4096];
            while (!FStop.load()) {
                const ssize_t got = ::recv(FSocket, buffer, sizeof buffer, 0);
                if (got <= 0)
                    continue;
                std::lock_guard lock(FLock);
                FTexts.append(buffer, static_cast<size_t>(got)).append("\n");
            }
        });
    }
    ~TTraceReader() {
        FStop.store(true);
        if (FThread.joinable())
            FThread.join();
        if (FSocket >= 0)
            ::close(FSocket);
    }
    bool Listening() const { return FSocket >= 0; }
    std::string Texts() {
        std::lock_guard lock(FLock);
        return FTexts;
    }

private:
    int FSocket = -1;
    std::atomic<bool> FStop{false};
    std::mutex FLock;
    std::string FTexts;
    std::thread FThread;
};

TEST_F(PacingTest, RequestsSpreadOverProxiesAndADeadProxyIsRested) {
    test::LocalHttpProxy open;
    test::LocalHttpProxy login("alice", "pa55word");
    test::LocalSocks5Proxy socks("bob", "s0cks-secret");
    const int deadPort = test::LocalProxy::UnusedPort();
    std::vector<TProxy> proxies = {ParseProxy(open.Url()),
                                   ParseProxy("http://alice:pa55word@127.0.0.1:" +
                                              std::to_string(login.Port())),
                                   ParseProxy("socks5://bob:s0cks-secret@127.0.0.1:" +
                                              std::to_string(socks.Port())),
                                   ParseProxy("http://carol:dead-secret@127.0.0.1:" +
                                              std::to_string(deadPort))};
    Sites.SetProxies(proxies);
    Google.SetChecked(false);
    AddSites(16);
    TTraceReader trace;
    // The trace channel looks for a listener at most once a second.
    if (trace.Listening())
        ServeUntil([] { return false; }, 1100);
    Sites.Start();
    ASSERT_TRUE(Sites.WaitForRun(30000));
    const std::string traced = trace.Texts();

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Outcome(i, "baidu").Kind, ocRead) << Outcome(i, "baidu").Reason;
    // Each query reached the service once, through one of the live proxies (the SOCKS proxy
    // counts connections, which carry several requests).
    EXPECT_EQ(Arrivals("/a/").size(), 16u);
    EXPECT_GE(open.Requests(), 3);
    EXPECT_GE(login.Requests(), 3);
    EXPECT_GT(socks.Requests(), 0);
    EXPECT_LE(open.Requests() + login.Requests() + socks.Requests(), 16);
    for (const std::string& seen : login.AuthSeen())
        EXPECT_EQ(seen, "alice:pa55word");
    for (const std::string& seen : socks.AuthSeen())
        EXPECT_EQ(seen, "bob:s0cks-secret");
    if (trace.Listening()) {
        EXPECT_NE(traced.find("carol@127.0.0.1:" + std::to_string(deadPort)), std::string::npos)
            << traced;
        for (const char* secret : {"pa55word", "s0cks-secret", "dead-secret"})
            EXPECT_EQ(traced.find(secret), std::string::npos) << secret;
    }
}

TEST_F(PacingTest, AProxyThatRefusesTheLoginFailsTheQueryWithoutShowingThePassword) {
    test::LocalHttpProxy proxy("dave", "right");
    Sites.SetProxies({ParseProxy("http://dave:wr0ng-pw@127.0.0.1:" + std::to_string(proxy.Port()))});
    Google.SetChecked(false);
    AddSites(1);
    Sites.Start();
    ASSERT_TRUE(Sites.WaitForRun(30000));

    const TMetricOutcome outcome = Outcome(0, "baidu");
    EXPECT_EQ(outcome.Kind, ocFailed);
    EXPECT_EQ(outcome.Reason, "every proxy failed (proxy http://dave@127.0.0.1:" +
                                  std::to_string(proxy.Port()) + ": login refused (HTTP 407))");
    ASSERT_FALSE(proxy.AuthSeen().empty());
    EXPECT_EQ(proxy.AuthSeen().front(), "dave:wr0ng-pw");
    EXPECT_EQ(Arrivals("/a/").size(), 0u);
}

// A proxy that refuses the login with 401 and a page of its own, as tinyproxy does, is known as
// the proxy's refusal: the query moves to a proxy that works, and the service never sees a
// request of it fail.
TEST_F(PacingTest, AProxyThatRefusesTheLoginWith401IsPassedOver) {
    test::LocalHttpProxy refusing("erin", "right", true);
    test::LocalHttpProxy working;
    Sites.SetProxies({ParseProxy("http://erin:wrong@127.0.0.1:" + std::to_string(refusing.Port())),
                      ParseProxy(working.Url())});
    Google.SetChecked(false);
    AddSites(6);
    Sites.Start();
    ASSERT_TRUE(Sites.WaitForRun(30000));

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Outcome(i, "baidu").Kind, ocRead) << Outcome(i, "baidu").Reason;
    EXPECT_EQ(Arrivals("/a/").size(), 6u);
    EXPECT_FALSE(refusing.AuthSeen().empty());
    EXPECT_EQ(refusing.Requests(), 0);
}

// Every proxy fails: each query tries each once and ends with every proxy's failure, at once
// rather than after rounds of rests; while all of them rest, the run says so (once for the
// host) with each proxy's failure and when the first comes back.
TEST_F(PacingTest, WhenEveryProxyFailsQueriesEndAndTheRunSaysSo) {
    const std::string dead1 = "http://127.0.0.1:" + std::to_string(test::LocalProxy::UnusedPort());
    const std::string dead2 = "http://127.0.0.1:" + std::to_string(test::LocalProxy::UnusedPort());
    Host("127.0.0.1", 0, 2, 1);
    Sites.SetProxies({ParseProxy(dead1), ParseProxy(dead2)});
    Google.SetChecked(false);
    AddSites(6);
    Sites.Start();
    ASSERT_TRUE(Sites.WaitForRun(30000));

    const std::string failures =
        "proxy " + dead1 + ": connection refused; proxy " + dead2 + ": connection refused";
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Outcome(i, "baidu").Kind, ocFailed);
        EXPECT_EQ(Outcome(i, "baidu").Reason, "every proxy failed (" + failures + ")");
    }
    const std::vector<TRunNotice> notices = Sites.TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].Host, "127.0.0.1");
    EXPECT_EQ(notices[0].Failures,
              (std::vector<std::string>{"proxy " + dead1 + ": connection refused",
                                        "proxy " + dead2 + ": connection refused"}));
    EXPECT_GT(notices[0].Until, std::chrono::system_clock::now() - 60s);
    EXPECT_TRUE(Sites.TakeNotices().empty());
}

} // namespace
} // namespace vesk
