#pragma once
// The HTTP client of the query workers and the update check. One client keeps one connection
// context for its whole life: its own cookie store (in memory), keep-alive connections reused
// between requests. Every request is HTTP/1.1, follows up to 15 redirects (unless the caller
// follows them itself: SetFollowRedirects) and sends the same four request headers. A request fails
// with EHttpError on a connection or name-resolution failure, a read time-out (no bytes for
// ReadTimeout ms), an HTTP error status (400 or more after redirects), an abort, a body larger than
// MaxBodySize, or an answer not complete within Deadline. Its message is one short line for the
// user: "HTTP 404", "no answer for 30 s", "no complete answer in 60 s", "answer larger than 16 MB",
// "connection refused", "host not found", "stopped", or the transfer library's own description of
// another failure; a failure of the proxy in use starts with "proxy <address>: " ("proxy
// http://p:3128: login refused (HTTP 407)"). Compressed answers (gzip, deflate, br, zstd, as the
// transfer library supports them) are asked for and decoded.
//
// A request may go through a proxy (SetProxy) and carry other header values (SetRequestHeaders)
// than the built-in ones; both hold until changed.
//
// A client is used by one thread at a time; only Abort may be called from another thread.

#include "core/net/ProxyList.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vesk {

// What went wrong with a request, as far as trying it again is concerned.
enum THttpFailure {
    hfOther,      // another try would fail the same way (a bad address, a body too large …)
    hfStatus,     // an HTTP error status (StatusCode)
    hfTimeout,    // no answer in time
    hfConnection, // the connection failed, broke off or the host name did not resolve
    hfProxy,      // the proxy in use failed: it refused, could not be found or refused the login
    hfStopped     // Abort
};

class EHttpError : public std::runtime_error {
public:
    // StatusCode is the HTTP status of an error answer, 0 for every other failure.
    // RetryAfterMs: how long the answer asked the client to wait (Retry-After), -1 without.
    explicit EHttpError(const std::string& Message, int StatusCode = 0,
                        THttpFailure Failure = hfOther, std::int64_t RetryAfterMs = -1)
        : std::runtime_error(Message), FStatusCode(StatusCode),
          FFailure(StatusCode > 0 ? hfStatus : Failure), FRetryAfterMs(RetryAfterMs) {}
    int StatusCode() const { return FStatusCode; }
    THttpFailure Failure() const { return FFailure; }
    std::int64_t RetryAfterMs() const { return FRetryAfterMs; }
    // A failure that a later try may not meet: a time-out, a failed connection, HTTP 429
    // (too many requests) or a server error (5xx). A failed proxy is not counted here: the
    // request was never the service's to answer.
    bool Transient() const {
        return FFailure == hfTimeout || FFailure == hfConnection ||
               (FFailure == hfStatus && (FStatusCode == 429 || FStatusCode >= 500));
    }

private:
    int FStatusCode;
    THttpFailure FFailure;
    std::int64_t FRetryAfterMs;
};

// The built-in request header values.
inline constexpr const char* kDefaultAccept = "image/gif, image/x-xbitmap, image/jpeg, "
                                              "image/pjpeg, application/x-shockwave-flash, */*";
inline constexpr const char* kDefaultAcceptLanguage = "zh-cn";
inline constexpr const char* kDefaultUserAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; Maxthon; .NET CLR 1.1.4322)";

// The header values a request carries; the defaults are the built-in ones. An empty Referer is
// not sent.
struct TRequestHeaders {
    std::string Accept = kDefaultAccept;
    std::string AcceptLanguage = kDefaultAcceptLanguage;
    std::string UserAgent = kDefaultUserAgent;
    std::string Referer;
    friend bool operator==(const TRequestHeaders&, const TRequestHeaders&) = default;
};

// The host name of an absolute address, in small letters; empty when it has none.
std::string UrlHost(const std::string& AUrl);

// Redirects followed for one request at most, by the client or by its caller.
inline constexpr int kMostRedirects = 15;
// The largest answer body a client takes unless told otherwise (THttpClient::MaxBodySize): the
// queries' answers are never larger.
inline constexpr std::int64_t kLargestAnswer = 16LL * 1024 * 1024;

class THttpClient {
public:
    // Bytes of the body received so far, and the announced total (-1 when not announced).
    using TProgressEvent = std::function<void(std::int64_t Received, std::int64_t Total)>;
    using TFormFields = std::vector<std::pair<std::string, std::string>>;

    // The built-in request headers; every request carries the content type, whatever
    // SetRequestHeaders says.
    static constexpr const char* kAccept = kDefaultAccept;
    static constexpr const char* kAcceptLanguage = kDefaultAcceptLanguage;
    static constexpr const char* kContentType = "application/x-www-form-urlencoded";
    static constexpr const char* kUserAgent = kDefaultUserAgent;

    THttpClient();
    THttpClient(const THttpClient&) = delete;
    THttpClient& operator=(const THttpClient&) = delete;
    ~THttpClient();

    // The whole response body; ContentType() tells how it is encoded.
    std::string Get(const std::string& Url);
    // A form post: the fields are form-encoded (name=value&…) into the body.
    std::string Post(const std::string& Url, const TFormFields& Fields);

    // Safe from any thread: ends a request in progress at once and makes every later request
    // fail at once. Used to stop a worker for good.
    void Abort();
    bool Aborted() const { return FAborted.load(); }

    // Longest wait without receiving or sending a byte; 30,000 ms by default.
    int ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(int Value) { FReadTimeout = Value; }
    // Longest time for a whole request, redirects included, however steadily bytes arrive;
    // 60,000 ms by default, 0 for none (a large download).
    int Deadline() const { return FDeadline; }
    void SetDeadline(int Value) { FDeadline = Value; }
    // Largest body accepted (after decoding); 16 MB by default. A larger one fails the request
    // as soon as its announced length or the bytes received pass the limit.
    std::int64_t MaxBodySize() const { return FMaxBodySize; }
    void SetMaxBodySize(std::int64_t Value) { FMaxBodySize = Value; }
    // Whether a redirect is followed within the request; true by default. Without, an answer
    // with a redirect status is the request's answer, and RedirectUrl names where it points.
    void SetFollowRedirects(bool Value);
    // Whether compressed answers are asked for (and decoded); true by default. A client that
    // checks a body against its announced length turns it off, as that length is the
    // compressed one.
    void SetAcceptCompressed(bool Value);
    // The header values of the following requests; the built-in ones until set.
    void SetRequestHeaders(const TRequestHeaders& Value);
    // The proxy of the following requests; nullptr sends them direct (the transfer library's
    // proxy environment variables then apply). The client keeps its own copy.
    void SetProxy(const TProxy* Value);

    // Called on the requesting thread as body bytes arrive; an exception it raises fails the
    // request and is raised again from Get or Post.
    void SetOnProgress(TProgressEvent Value) { FOnProgress = std::move(Value); }

    // Of the last request: the address after redirects, the status code (0 when no answer
    // came) and the announced body length (-1 when not announced).
    const std::string& Url() const { return FUrl; }
    // The answer's Content-Type header ("text/html; charset=gbk"), empty when it sent none.
    const std::string& ContentType() const { return FContentType; }
    // The body of the last answer when it came with an error status (Get and Post hand over the
    // body only of a good answer).
    const std::string& ErrorBody() const { return FBody; }
    int ResponseCode() const { return FResponseCode; }
    // Where the last answer redirects to (absolute), when it did and was not followed.
    const std::string& RedirectUrl() const { return FRedirectUrl; }
    std::int64_t ContentLength() const { return FContentLength; }

private:
    std::string Perform(const std::string& Url);
    // The message and kind of a failed transfer.
    EHttpError TransferError(int Code) const;
    static size_t ReadHeader(char* Data, size_t Size, size_t Count, void* Self);
    static size_t WriteBody(char* Data, size_t Size, size_t Count, void* Self);
    static int TransferInfo(void* Self, std::int64_t DlTotal, std::int64_t DlNow,
                            std::int64_t UlTotal, std::int64_t UlNow);

    void* FEasy = nullptr;    // CURL*
    void* FMulti = nullptr;   // CURLM*
    void* FHeaders = nullptr; // curl_slist*
    TRequestHeaders FRequestHeaders;
    bool FHasProxy = false;
    TProxy FProxy;
    std::atomic<bool> FAborted{false};
    int FReadTimeout = 30000;
    int FDeadline = 60000;
    std::int64_t FMaxBodySize = kLargestAnswer;
    TProgressEvent FOnProgress;

    // State of the request in progress, touched only by the requesting thread.
    std::string FBody;
    std::int64_t FLastActivity = 0; // steady clock, ms
    std::int64_t FTransferred = 0;
    std::exception_ptr FCallbackError;
    // The last answer's Retry-After, as it came, whether it asked for a proxy login, and
    // whether its header has been read to its end.
    std::string FRetryAfter;
    bool FProxyAuthenticate = false;
    bool FHeaderComplete = false;

    std::string FUrl;
    std::string FRedirectUrl;
    std::string FContentType;
    int FResponseCode = 0;
    std::int64_t FContentLength = -1;
};

} // namespace vesk
