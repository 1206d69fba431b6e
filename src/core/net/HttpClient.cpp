#include "core/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>

namespace vesk {

namespace {

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// curl's global set-up is not safe to race with the first handles of other threads.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CURL* Easy(void* Handle) {
    return static_cast<CURL*>(Handle);
}
CURLM* Multi(void* Handle) {
    return static_cast<CURLM*>(Handle);
}

void Check(CURLcode Code) {
    if (Code != CURLE_OK)
        throw EHttpError(curl_easy_strerror(Code));
}

// "30 s", or in milliseconds for a time of less than whole seconds.
std::string DurationText(int Ms) {
    return Ms % 1000 == 0 ? std::to_string(Ms / 1000) + " s" : std::to_string(Ms) + " ms";
}

std::string NoAnswerText(int TimeoutMs) {
    return "no answer for " + DurationText(TimeoutMs);
}

// "16 MB", or in bytes for a limit of less than whole megabytes.
std::string SizeText(std::int64_t Bytes) {
    constexpr std::int64_t kMB = 1024 * 1024;
    return Bytes % kMB == 0 ? std::to_string(Bytes / kMB) + " MB" : std::to_string(Bytes) + " bytes";
}

// The user's words for a failed transfer.
std::string FailureText(CURLcode Code, int TimeoutMs) {
    switch (Code) {
    case CURLE_COULDNT_CONNECT:
        return "connection refused";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return "host not found";
    case CURLE_OPERATION_TIMEDOUT:
        return NoAnswerText(TimeoutMs);
    case CURLE_TOO_MANY_REDIRECTS:
        return "too many redirects";
    default:
        return curl_easy_strerror(Code);
    }
}

THttpFailure FailureKind(CURLcode Code) {
    switch (Code) {
    case CURLE_OPERATION_TIMEDOUT:
        return hfTimeout;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
        return hfConnection;
    default:
        return hfOther;
    }
}

// Retry-After as milliseconds from now: delta-seconds or an HTTP date; -1 when absent or
// unreadable.
std::int64_t RetryAfterMs(const std::string& AValue) {
    if (AValue.empty())
        return -1;
    if (std::all_of(AValue.begin(), AValue.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Anything beyond a day is as good as a day; the caller caps it far lower.
        return AValue.size() > 6 ? 86'400'000 : std::stoll(AValue) * 1000;
    }
    const time_t when = curl_getdate(AValue.c_str(), nullptr);
    if (when < 0)
        return -1;
    return std::max<std::int64_t>(0, (static_cast<std::int64_t>(when) - std::time(nullptr)) * 1000);
}

curl_slist* HeaderList(const TRequestHeaders& AHeaders) {
    std::vector<std::string> lines = {"Accept: " + AHeaders.Accept,
                                      "Accept-Language: " + AHeaders.AcceptLanguage,
                                      std::string("Content-Type: ") + THttpClient::kContentType,
                                      "User-Agent: " + AHeaders.UserAgent};
    if (!AHeaders.Referer.empty())
        lines.push_back("Referer: " + AHeaders.Referer);
    curl_slist* headers = nullptr;
    for (const std::string& line : lines) {
        curl_slist* next = curl_slist_append(headers, line.c_str());
        if (!next) {
            curl_slist_free_all(headers);
            throw EHttpError("Out of memory");
        }
        headers = next;
    }
    return headers;
}

std::string FormEncode(CURL* Handle, const THttpClient::TFormFields& Fields) {
    const auto escape = [Handle](const std::string& Text) {
        std::unique_ptr<char, decltype(&curl_free)> escaped(
            curl_easy_escape(Handle, Text.data(), static_cast<int>(Text.size())), &curl_free);
        if (!escaped)
            throw EHttpError("Out of memory");
        return std::string(escaped.get());
    };
    std::string body;
    for (const auto& [name, value] : Fields) {
        if (!body.empty())
            body += '&';
        body += escape(name) + '=' + escape(value);
    }
    return body;
}

} // namespace

THttpClient::THttpClient() {
    InitCurlOnce();
    FEasy = curl_easy_init();
    FMulti = curl_multi_init();
    if (!FEasy || !FMulti) {
        curl_easy_cleanup(Easy(FEasy));
        curl_multi_cleanup(Multi(FMulti));
        throw EHttpError("Cannot create an HTTP client");
    }
    try {
        FHeaders = HeaderList(FRequestHeaders);
    } catch (...) {
        curl_easy_cleanup(Easy(FEasy));
        curl_multi_cleanup(Multi(FMulti));
        throw;
    }

    CURL* easy = Easy(FEasy);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(FHeaders));
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(kMostRedirects));
    SetAcceptCompressed(true);
    // An empty file name switches the cookie engine on without reading any file: cookies live
    // in this handle only.
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &THttpClient::WriteBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &THttpClient::ReadHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &THttpClient::TransferInfo);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
}

THttpClient::~THttpClient() {
    curl_multi_cleanup(Multi(FMulti));
    curl_easy_cleanup(Easy(FEasy));
    curl_slist_free_all(static_cast<curl_slist*>(FHeaders));
}

std::string THttpClient::Get(const std::string& Url) {
    Check(curl_easy_setopt(Easy(FEasy), CURLOPT_HTTPGET, 1L));
    return Perform(Url);
}

std::string THttpClient::Post(const std::string& Url, const TFormFields& Fields) {
    const std::string body = FormEncode(Easy(FEasy), Fields);
    Check(curl_easy_setopt(Easy(FEasy), CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(body.size())));
    Check(curl_easy_setopt(Easy(FEasy), CURLOPT_COPYPOSTFIELDS, body.c_str()));
    return Perform(Url);
}

void THttpClient::SetRequestHeaders(const TRequestHeaders& Value) {
    if (Value == FRequestHeaders)
        return;
    curl_slist* headers = HeaderList(Value);
    curl_easy_setopt(Easy(FEasy), CURLOPT_HTTPHEADER, headers);
    curl_slist_free_all(static_cast<curl_slist*>(FHeaders));
    FHeaders = headers;
    FRequestHeaders = Value;
}

void THttpClient::SetProxy(const TProxy* Value) {
    CURL* easy = Easy(FEasy);
    FHasProxy = Value != nullptr;
    FProxy = Value ? *Value : TProxy{};
    // The login goes apart from the address, so that no text the transfer library makes of
    // the address can carry the password.
    Check(curl_easy_setopt(easy, CURLOPT_PROXY, FHasProxy ? FProxy.Url.c_str() : nullptr));
    Check(curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME,
                           FHasProxy && !FProxy.User.empty() ? FProxy.User.c_str() : nullptr));
    Check(curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD,
                           FHasProxy && !FProxy.User.empty() ? FProxy.Password.c_str() : nullptr));
}

void THttpClient::SetFollowRedirects(bool Value) {
    curl_easy_setopt(Easy(FEasy), CURLOPT_FOLLOWLOCATION, Value ? 1L : 0L);
}

void THttpClient::SetAcceptCompressed(bool Value) {
    curl_easy_setopt(Easy(FEasy), CURLOPT_ACCEPT_ENCODING, Value ? "" : nullptr);
}

void THttpClient::Abort() {
    FAborted.store(true);
    curl_multi_wakeup(Multi(FMulti));
}

size_t THttpClient::WriteBody(char* Data, size_t Size, size_t Count, void* Self) {
    auto* client = static_cast<THttpClient*>(Self);
    const size_t bytes = Size * Count;
    client->FLastActivity = NowMs();
    try {
        if (static_cast<std::int64_t>(client->FBody.size() + bytes) > client->FMaxBodySize)
            throw EHttpError("answer larger than " + SizeText(client->FMaxBodySize));
        client->FBody.append(Data, bytes);
        if (client->FOnProgress) {
            curl_off_t total = -1;
            curl_easy_getinfo(Easy(client->FEasy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
            client->FOnProgress(static_cast<std::int64_t>(client->FBody.size()), total);
        }
    } catch (...) {
        client->FCallbackError = std::current_exception();
        return 0; // fails the transfer
    }
    return bytes;
}

size_t THttpClient::ReadHeader(char* Data, size_t Size, size_t Count, void* Self) {
    auto* client = static_cast<THttpClient*>(Self);
    const size_t bytes = Size * Count;
    client->FLastActivity = NowMs();
    const std::string_view line(Data, bytes);
    // Each answer of a redirect chain (and a proxy's own) starts with its status line.
    if (line.substr(0, 5) == "HTTP/") {
        client->FRetryAfter.clear();
        client->FProxyAuthenticate = false;
        client->FHeaderComplete = false;
    }
    if (line == "\r\n" || line == "\n")
        client->FHeaderComplete = true;
    const auto named = [&](std::string_view AName) {
        return line.size() > AName.size() &&
               std::equal(AName.begin(), AName.end(), line.begin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    if (named("proxy-authenticate:"))
        client->FProxyAuthenticate = true;
    constexpr std::string_view kName = "retry-after:";
    if (named(kName)) {
        std::string value(line.substr(kName.size()));
        const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
        value.erase(value.begin(), std::find_if_not(value.begin(), value.end(), space));
        value.erase(std::find_if_not(value.rbegin(), value.rend(), space).base(), value.end());
        client->FRetryAfter = value;
    }
    return bytes;
}

int THttpClient::TransferInfo(void* Self, std::int64_t DlTotal, std::int64_t DlNow, std::int64_t,
                              std::int64_t UlNow) {
    auto* client = static_cast<THttpClient*>(Self);
    // An announced length over the limit fails before the body is read.
    if (DlTotal > client->FMaxBodySize && !client->FCallbackError) {
        client->FCallbackError = std::make_exception_ptr(
            EHttpError("answer larger than " + SizeText(client->FMaxBodySize)));
        return 1;
    }
    if (DlNow + UlNow != client->FTransferred) {
        client->FTransferred = DlNow + UlNow;
        client->FLastActivity = NowMs();
    }
    return client->FAborted.load() ? 1 : 0;
}

std::string THttpClient::Perform(const std::string& Url) {
    CURL* easy = Easy(FEasy);
    CURLM* multi = Multi(FMulti);
    FUrl = Url;
    FContentType.clear();
    FResponseCode = 0;
    FContentLength = -1;
    FBody.clear();
    FRetryAfter.clear();
    FProxyAuthenticate = false;
    FHeaderComplete = false;
    FRedirectUrl.clear();
    FTransferred = 0;
    FCallbackError = nullptr;
    if (FAborted.load())
        throw EHttpError("stopped", 0, hfStopped);
    Check(curl_easy_setopt(easy, CURLOPT_URL, Url.c_str()));

    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        throw EHttpError("Cannot start the request");
    // The handle leaves the multi handle on every path; its connections stay cached there.
    struct Remove {
        CURLM* Multi;
        CURL* Easy;
        ~Remove() { curl_multi_remove_handle(Multi, Easy); }
    } remove{multi, easy};

    const std::int64_t started = NowMs();
    FLastActivity = started;
    bool timedOut = false;
    for (;;) {
        if (FAborted.load())
            throw EHttpError("stopped", 0, hfStopped);
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            throw EHttpError("Request failed");
        if (running == 0)
            break;
        const std::int64_t now = NowMs();
        const std::int64_t idle = now - FLastActivity;
        if (idle >= FReadTimeout) {
            timedOut = true;
            break;
        }
        // A server that trickles bytes never lets the read time-out pass.
        const std::int64_t left = FDeadline > 0 ? FDeadline - (now - started) : 1000;
        if (left <= 0)
            throw EHttpError("no complete answer in " + DurationText(FDeadline), 0, hfTimeout);
        // Abort wakes this wait at once (curl_multi_wakeup).
        const int wait =
            static_cast<int>(std::min<std::int64_t>({FReadTimeout - idle, left, 1000}));
        if (curl_multi_poll(multi, nullptr, 0, wait, nullptr) != CURLM_OK)
            throw EHttpError("Request failed");
    }
    if (timedOut)
        throw EHttpError(NoAnswerText(FReadTimeout), 0, hfTimeout);

    CURLcode result = CURLE_OK;
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            result = message->data.result;
    }
    if (FCallbackError)
        std::rethrow_exception(FCallbackError);
    if (FAborted.load())
        throw EHttpError("stopped", 0, hfStopped);

    char* effective = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        FUrl = effective;
    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    FResponseCode = static_cast<int>(code);
    char* contentType = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
        FContentType = contentType;
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    FContentLength = static_cast<std::int64_t>(length);
    char* redirect = nullptr;
    if (FResponseCode >= 300 && FResponseCode < 400 &&
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        FRedirectUrl = redirect;

    if (result != CURLE_OK)
        throw TransferError(result);
    // A proxy refuses a login with 407, or, as some do, with 401 and its own page. Through a
    // proxy that is given a login, a 401 that did not come through a tunnel is taken for the
    // proxy's: a search service has no login to refuse.
    long tunnel = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    if (FHasProxy && (FResponseCode == 407 || FProxyAuthenticate ||
                      (FResponseCode == 401 && !FProxy.User.empty() && tunnel == 0)))
        throw EHttpError("proxy " + FProxy.Display() + ": login refused (HTTP " +
                             std::to_string(FResponseCode) + ")",
                         0, hfProxy);
    if (FResponseCode >= 400)
        throw EHttpError("HTTP " + std::to_string(FResponseCode), FResponseCode, hfStatus,
                         RetryAfterMs(FRetryAfter));
    return std::move(FBody);
}

EHttpError THttpClient::TransferError(int Code) const {
    const auto code = static_cast<CURLcode>(Code);
    // The transfer library takes no header line longer than 100 KB, and calls that running out
    // of memory.
    if (code == CURLE_OUT_OF_MEMORY && !FHeaderComplete)
        return EHttpError("an answer header line longer than 100 KB", 0, hfOther);
    if (FHasProxy) {
        const std::string proxy = "proxy " + FProxy.Display() + ": ";
        // The proxy answered the tunnel's CONNECT itself, with something else than 2xx.
        long tunnel = 0;
        curl_easy_getinfo(Easy(FEasy), CURLINFO_HTTP_CONNECTCODE, &tunnel);
        if (tunnel == 401 || tunnel == 407)
            return EHttpError(proxy + "login refused (HTTP " + std::to_string(tunnel) + ")", 0,
                              hfProxy);
        if (tunnel >= 300)
            return EHttpError(
                proxy + "refused the connection (HTTP " + std::to_string(tunnel) + ")", 0, hfProxy);
        // With a proxy, a connection that cannot be made is the proxy's; so is a refused
        // handshake, unless the proxy only passes on that the service could not be reached.
        long detail = CURLPX_OK;
        curl_easy_getinfo(Easy(FEasy), CURLINFO_PROXY_ERROR, &detail);
        const bool serviceUnreachable =
            code == CURLE_PROXY && (detail == CURLPX_REPLY_CONNECTION_REFUSED ||
                                    detail == CURLPX_REPLY_HOST_UNREACHABLE ||
                                    detail == CURLPX_REPLY_NETWORK_UNREACHABLE ||
                                    detail == CURLPX_REPLY_TTL_EXPIRED ||
                                    detail == CURLPX_RESOLVE_HOST);
        if (serviceUnreachable)
            return EHttpError(FailureText(code, FReadTimeout), 0, hfConnection);
        if (code == CURLE_PROXY && (detail == CURLPX_USER_REJECTED || detail == CURLPX_NO_AUTH))
            return EHttpError(proxy + "login refused", 0, hfProxy);
        if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_PROXY ||
            code == CURLE_PROXY)
            return EHttpError(proxy + FailureText(code, FReadTimeout), 0, hfProxy);
    }
    return EHttpError(FailureText(code, FReadTimeout), 0, FailureKind(code));
}

std::string UrlHost(const std::string& AUrl) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    char* host = nullptr;
    if (!url || curl_url_set(url.get(), CURLUPART_URL, AUrl.c_str(), 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host)
        return {};
    std::string result(host);
    curl_free(host);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

} // namespace vesk
