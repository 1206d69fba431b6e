#include "core/app/HttpClient.h"

#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vesk {
namespace {

using test::LocalHttpServer;
using test::THttpRequest;
using test::THttpResponse;

TEST(HttpClientTest, GetSendsTheFourHeadersOverHttp11AndReusesTheConnection) {
    LocalHttpServer server;
    server.Page("/a", "first");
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

TEST(HttpClientTest, FailuresRaise) {
    LocalHttpServer server;
    server.Page("/missing", "gone", 404);
    server.Redirect("/loop", "/loop");
    server.Redirect("/to-error", "/error");
    server.Page("/error", "oops", 500);
    THttpClient client;
    for (const char* path : {"/missing", "/loop", "/to-error"}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(client.Get(server.Url(path)), EHttpError);
    }
    try {
        client.Get(server.Url("/missing"));
        FAIL() << "no error";
    } catch (const EHttpError& e) {
        EXPECT_EQ(e.StatusCode(), 404);
    }
    // Redirect limit: the first request and 15 redirects.
    EXPECT_EQ(server.Requests("/loop").size(), 16u);

    // Nobody listens on a port just freed.
    int freePort = 0;
    {
        LocalHttpServer gone;
        freePort = gone.Port();
    }
    EXPECT_THROW(client.Get("http://127.0.0.1:" + std::to_string(freePort) + "/"), EHttpError);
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
    EXPECT_THROW(client.Get(server.Url("/slow")), EHttpError);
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
    EXPECT_THROW(client.Get(server.Url("/slow")), EHttpError);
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
