#include "core/net/HttpClient.h"

#include "support/LocalHttpServer.h"
#include "support/LocalProxies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace vesk {
namespace {

using test::LocalHttpServer;
using test::THttpRequest;
using test::THttpResponse;

TEST(HttpClientTest, GetSendsTheFourHeadersOverHttp11AndReusesTheConnection) {
    LocalHttpServer server;
    // A type the server does not compress, so the announced length is the body's.
    server.Page("/a", "first", 200, "application/octet-stream");
    server.Page("/b", "second");
    THttpClient client;
    EXPECT_EQ(client.Get(server.Url("/a")), "first");
    EXPECT_EQ(client.ResponseCode(), 200);
    EXPECT_EQ(client.ContentLength(), 5);
    EXPECT_EQ(client.Get(server.Url("/b")), "second");

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const THttpRequest& request = requests[0];
    EXPECT_EQ(request.Method, "GET");
    EXPECT_EQ(request.Version, "HTTP/1.1");
    EXPECT_EQ(request.Header("Accept"), THttpClient::kAccept);
    EXPECT_EQ(request.Header("Accept-Language"), "zh-cn");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.Header("User-Agent"), THttpClient::kUserAgent);
    // Keep-alive: the second request came over the same connection.
    EXPECT_EQ(requests[1].RemotePort, request.RemotePort);
}

TEST(HttpClientTest, PostSendsTheFormEncodedFields) {
    LocalHttpServer server;
    server.Page("/form", "ok");
    THttpClient client;
    EXPECT_EQ(client.Post(server.Url("/form"), {{"url", "http://www.example.com"}}), "ok");
    const auto requests = server.Requests("/form");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Body, "url=http%3A%2F%2Fwww.example.com");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].Header("Accept-Language"), "zh-cn");
    // A GET after a POST is a GET again.
    client.Get(server.Url("/form"));
    EXPECT_EQ(server.Requests("/form").at(1).Method, "GET");
}

TEST(HttpClientTest, FollowsRedirectsAndReportsTheFinalAddress) {
    LocalHttpServer server;
    server.Redirect("/r1", "/r2");
    server.Redirect("/r2", server.Url("/end"));
    server.Page("/end", "landed");
    THttpClient client;
    EXPECT_EQ(client.Get(server.Url("/r1")), "landed");
    EXPECT_EQ(client.Url(), server.Url("/end"));
    EXPECT_EQ(client.ResponseCode(), 200);
}

// The message of the EHttpError that a request raises; "" when it succeeds.
std::string Failure(THttpClient& Client, const std::string& Url, int* StatusCode = nullptr) {
    try {
        Client.Get(Url);
    } catch (const EHttpError& e) {
        if (StatusCode)
            *StatusCode = e.StatusCode();
        return e.what();
    }
    return {};
}

TEST(HttpClientTest, FailuresRaiseWithTheUsersWords) {
    LocalHttpServer server;
    server.Page("/missing", "gone", 404);
    server.Redirect("/loop", "/loop");
    server.Redirect("/to-error", "/error");
    server.Page("/error", "oops", 500);
    server.Handle("/huge-header", [](const THttpRequest&, THttpResponse& AResponse) {
        AResponse.Headers = {{"X-Filler", std::string(150 * 1024, 'a')}};
    });
    // Nobody listens on a port just freed.
    int freePort = 0;
    {
        LocalHttpServer gone;
        freePort = gone.Port();
    }
    THttpClient client;
    const std::pair<std::string, std::string> cases[] = {
        {server.Url("/missing"), "HTTP 404"},
        {server.Url("/loop"), "too many redirects"},
        {server.Url("/to-error"), "HTTP 500"},
        {"http://127.0.0.1:" + std::to_string(freePort) + "/", "connection refused"},
        {server.Url("/huge-header"), "an answer header line longer than 100 KB"},
    };
    for (const auto& [url, message] : cases)
        EXPECT_EQ(Failure(client, url), message) << url;
    int status = 0;
    Failure(client, server.Url("/missing"), &status);
    EXPECT_EQ(status, 404);
    // Redirect limit: the first request and 15 redirects.
    EXPECT_EQ(server.Requests("/loop").size(), 16u);
}

// Compressed answers are asked for and arrive decoded, unless the client turns that off.
TEST(HttpClientTest, DecodesCompressedAnswers) {
    LocalHttpServer server;
    std::string page;
    for (int i = 0; i < 2000; ++i)
        page += "<p>收录 " + std::to_string(i) + "</p>\n";
    server.Page("/page", page);
    THttpClient client;
    EXPECT_EQ(client.Get(server.Url("/page")), page);
    // The server compressed it: the announced length is the compressed one.
    EXPECT_LT(client.ContentLength(), static_cast<std::int64_t>(page.size()));
    EXPECT_NE(server.Requests().back().Header("Accept-Encoding").find("gzip"), std::string::npos);
    client.SetAcceptCompressed(false);
    EXPECT_EQ(client.Get(server.Url("/page")), page);
    EXPECT_EQ(client.ContentLength(), static_cast<std::int64_t>(page.size()));
    EXPECT_EQ(server.Requests().back().Header("Accept-Encoding"), "");
}

// A body larger than the limit fails as soon as the limit is passed, whether its length was
// announced or not; a server that never completes its answer fails at the deadline however
// short its silences.
TEST(HttpClientTest, SizeLimitAndDeadlineEndARequest) {
    LocalHttpServer server;
    server.Page("/big", std::string(5000, 'x'), 200, "application/octet-stream");
    THttpResponse chunked;
    chunked.Body = std::string(5000, 'x');
    chunked.ContentType = "application/octet-stream";
    chunked.Chunked = true;
    server.Handle("/chunked", [chunked](const THttpRequest&, THttpResponse& Response) {
        Response = chunked;
    });
    server.Slow("/never", "late");
    THttpClient client;
    EXPECT_EQ(client.MaxBodySize(), 16 * 1024 * 1024);
    EXPECT_EQ(client.Deadline(), 60000);
    client.SetMaxBodySize(4096);
    EXPECT_EQ(Failure(client, server.Url("/big")), "answer larger than 4096 bytes");
    EXPECT_EQ(Failure(client, server.Url("/chunked")), "answer larger than 4096 bytes");
    client.SetMaxBodySize(5000);
    EXPECT_EQ(client.Get(server.Url("/big")).size(), 5000u);
    client.SetDeadline(300);
    EXPECT_EQ(Failure(client, server.Url("/never")), "no complete answer in 300 ms");
}

TEST(HttpClientTest, TellsTheAnswersContentType) {
    LocalHttpServer server;
    server.Page("/gbk", "x", 200, "text/html; charset=gbk");
    THttpClient client;
    client.Get(server.Url("/gbk"));
    EXPECT_EQ(client.ContentType(), "text/html; charset=gbk");
}

TEST(HttpClientTest, KeepsItsOwnCookies) {
    LocalHttpServer server;
    server.Handle("/set", [](const THttpRequest&, THttpResponse& Response) {
        Response.Headers.emplace_back("Set-Cookie", "session=42; Path=/");
    });
    server.Page("/check", "");
    THttpClient first;
    THttpClient second;
    first.Get(server.Url("/set"));
    first.Get(server.Url("/check"));
    second.Get(server.Url("/check"));
    const auto checks = server.Requests("/check");
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].Header("Cookie"), "session=42");
    EXPECT_EQ(checks[1].Header("Cookie"), "");
}

TEST(HttpClientTest, ReadTimeOutEndsASilentRequest) {
    LocalHttpServer server;
    server.Slow("/slow", "late");
    THttpClient client;
    client.SetReadTimeout(200);
    EXPECT_EQ(Failure(client, server.Url("/slow")), "no answer for 200 ms");
    client.SetReadTimeout(1000);
    EXPECT_EQ(Failure(client, server.Url("/slow")), "no answer for 1 s");
}

TEST(HttpClientTest, AbortFromAnotherThreadEndsTheRequestAtOnce) {
    LocalHttpServer server;
    server.Slow("/slow", "late");
    THttpClient client;
    std::thread stopper([&] {
        ASSERT_TRUE(server.WaitForHeld(1, 5000));
        client.Abort();
    });
    // The server holds the answer until the end of the test: only the abort can end the wait
    // (the read time-out is 30 s).
    EXPECT_EQ(Failure(client, server.Url("/slow")), "stopped");
    stopper.join();
    EXPECT_TRUE(client.Aborted());
    // An aborted client sends nothing more.
    server.Page("/a", "a");
    EXPECT_THROW(client.Get(server.Url("/a")), EHttpError);
    EXPECT_TRUE(server.Requests("/a").empty());
}

TEST(HttpClientTest, ReportsDownloadProgress) {
    LocalHttpServer server;
    const std::string body(200000, 'x');
    server.Page("/big", body, 200, "application/octet-stream");
    THttpClient client;
    std::int64_t received = 0;
    std::int64_t total = 0;
    int calls = 0;
    client.SetOnProgress([&](std::int64_t Received, std::int64_t Total) {
        EXPECT_GE(Received, received);
        received = Received;
        total = Total;
        ++calls;
    });
    EXPECT_EQ(client.Get(server.Url("/big")).size(), body.size());
    EXPECT_GT(calls, 0);
    EXPECT_EQ(received, static_cast<std::int64_t>(body.size()));
    EXPECT_EQ(total, static_cast<std::int64_t>(body.size()));

    // A handler that raises cancels the download with its own exception.
    client.SetOnProgress([](std::int64_t, std::int64_t) { throw std::runtime_error("cancel"); });
    EXPECT_THROW(client.Get(server.Url("/big")), std::runtime_error);
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

// What a failure says about trying again: its kind, whether it is transient, and the pause the
// service asked for (in seconds or as an HTTP date).
TEST(HttpClientTest, FailuresTellWhetherALaterTryMaySucceed) {
    LocalHttpServer server;
    server.Page("/missing", "no", 404);
    server.Page("/busy", "busy", 503);
    server.Handle("/slow-down", [](const test::THttpRequest&, test::THttpResponse& AResponse) {
        AResponse.Status = 429;
        AResponse.Headers.emplace_back("Retry-After", "7");
    });
    server.Handle("/later", [](const test::THttpRequest&, test::THttpResponse& AResponse) {
        AResponse.Status = 503;
        // An HTTP date a minute ahead.
        const std::time_t at = std::time(nullptr) + 60;
        char date[64];
        std::tm parts{};
        gmtime_r(&at, &parts);
        std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &parts);
        AResponse.Headers.emplace_back("Retry-After", date);
    });
    int freePort = 0;
    {
        LocalHttpServer gone;
        freePort = gone.Port();
    }
    struct TCase {
        std::string Url;
        THttpFailure Failure;
        bool Transient;
        std::int64_t RetryAfterMin;
        std::int64_t RetryAfterMax;
    };
    const TCase cases[] = {
        {server.Url("/missing"), hfStatus, false, -1, -1},
        {server.Url("/busy"), hfStatus, true, -1, -1},
        {server.Url("/slow-down"), hfStatus, true, 7000, 7000},
        {server.Url("/later"), hfStatus, true, 55000, 61000},
        {"http://127.0.0.1:" + std::to_string(freePort) + "/", hfConnection, true, -1, -1},
    };
    THttpClient client;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Url);
        try {
            client.Get(c.Url);
            ADD_FAILURE() << "no failure";
        } catch (const EHttpError& e) {
            EXPECT_EQ(e.Failure(), c.Failure);
            EXPECT_EQ(e.Transient(), c.Transient);
            EXPECT_GE(e.RetryAfterMs(), c.RetryAfterMin);
            EXPECT_LE(e.RetryAfterMs(), c.RetryAfterMax);
        }
    }
    // The same dead address as a proxy is the proxy's failure, not the service's.
    const TProxy dead = ParseProxy("http://user:pw@127.0.0.1:" + std::to_string(freePort));
    client.SetProxy(&dead);
    try {
        client.Get(server.Url("/busy"));
        ADD_FAILURE() << "no failure";
    } catch (const EHttpError& e) {
        EXPECT_EQ(e.Failure(), hfProxy);
        EXPECT_FALSE(e.Transient());
        EXPECT_EQ(std::string(e.what()),
                  "proxy http://user@127.0.0.1:" + std::to_string(freePort) + ": connection refused");
    }
    client.SetProxy(nullptr);
    EXPECT_THROW(client.Get(server.Url("/busy")), EHttpError);
    EXPECT_EQ(client.ResponseCode(), 503);
}

// A proxy refuses a login however it says so: 407, a 401 of its own (as tinyproxy answers),
// a refused tunnel, or the SOCKS5 handshake. Each is the proxy's failure, named with it.
TEST(HttpClientTest, AProxyRefusingTheLoginIsNamedHoweverItSaysSo) {
    LocalHttpServer server;
    server.Page("/page", "figure 1");
    test::LocalHttpProxy proxy407("u", "right");
    test::LocalHttpProxy proxy401("u", "right", true);
    test::LocalSocks5Proxy socks("u", "right");
    const auto wrong = [](const test::LocalProxy& AProxy, const std::string& AScheme) {
        return ParseProxy(AScheme + "://u:wrong@127.0.0.1:" + std::to_string(AProxy.Port()));
    };
    const auto named = [](const test::LocalProxy& AProxy, const std::string& AScheme) {
        return "proxy " + AScheme + "://u@127.0.0.1:" + std::to_string(AProxy.Port()) + ": ";
    };
    struct TCase {
        TProxy Proxy;
        std::string Url;
        std::string Message;
    };
    const TCase cases[] = {
        {wrong(proxy407, "http"), server.Url("/page"),
         named(proxy407, "http") + "login refused (HTTP 407)"},
        {wrong(proxy401, "http"), server.Url("/page"),
         named(proxy401, "http") + "login refused (HTTP 401)"},
        // A tunnel is asked for with CONNECT, which the proxy refuses before any TLS.
        {wrong(proxy401, "http"), "https://127.0.0.1:" + std::to_string(server.Port()) + "/page",
         named(proxy401, "http") + "login refused (HTTP 401)"},
        {wrong(socks, "socks5"), server.Url("/page"), named(socks, "socks5") + "login refused"},
    };
    THttpClient client;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message);
        client.SetProxy(&c.Proxy);
        try {
            client.Get(c.Url);
            ADD_FAILURE() << "no failure";
        } catch (const EHttpError& e) {
            EXPECT_EQ(e.Failure(), hfProxy);
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
    }
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace
} // namespace vesk
