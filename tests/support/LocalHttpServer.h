#pragma once
// A real HTTP server on 127.0.0.1, on a free port, answering from a background thread. Tests
// register an answer per path (at any time, also while requests run); every request received
// is recorded so a test can check what a client sent. A "slow" path holds its requests until
// the test releases them (or the server stops), for tests that abort requests in progress.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vesk::test {

struct THttpRequest {
    std::string Method;
    std::string Path;
    std::string Body;
    std::string Version; // "HTTP/1.1"
    int RemotePort = 0;  // tells connections apart
    // Header names as sent; Header() looks them up ignoring case.
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Header(const std::string& Name) const;
};

struct THttpResponse {
    int Status = 200;
    std::string Body;
    std::string ContentType = "text/html";
    std::vector<std::pair<std::string, std::string>> Headers;
    // Sent without a Content-Length header, in chunks of 16 KB, each counted in SentBytes once
    // the connection took it.
    bool Chunked = false;
    // When not -1: the Content-Length announced instead of the body's size. A longer one sends
    // the body and then closes the connection, as a server that breaks off does.
    std::int64_t DeclaredLength = -1;
};

using THttpHandler = std::function<void(const THttpRequest&, THttpResponse&)>;

class LocalHttpServer {
public:
    // Listening when the constructor returns.
    LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;
    // Releases slow requests, stops the server and waits for its threads.
    ~LocalHttpServer();

    int Port() const { return FPort; }
    // "http://127.0.0.1:<port>" followed by Path.
    std::string Url(const std::string& Path) const;

    // Answers GET and POST requests of Path (without query) with Handler.
    void Handle(const std::string& Path, THttpHandler Handler);
    // A fixed answer.
    void Page(const std::string& Path, std::string Body, int Status = 200,
              std::string ContentType = "text/html");
    // A 302 answer pointing to Location.
    void Redirect(const std::string& Path, const std::string& Location);
    // Holds every request of Path until Release, then answers with Body.
    void Slow(const std::string& Path, std::string Body);
    void Release();
    // Requests held by slow paths right now.
    int Held();
    // Waits up to TimeoutMs until at least Count requests are held by slow paths. A main thread
    // whose workers hand over to it must poll Held() while draining hand-overs instead.
    bool WaitForHeld(int Count, int TimeoutMs);

    // Every request received so far, in order of arrival.
    std::vector<THttpRequest> Requests();
    // The requests of one path.
    std::vector<THttpRequest> Requests(const std::string& Path);
    // Body bytes of the chunked answers of Path handed to their connections so far. A client
    // that breaks an answer off leaves the rest unsent, but for what the socket buffers take.
    std::int64_t SentBytes(const std::string& Path);

private:
    struct TImpl;
    void Serve(const THttpRequest& Request, THttpResponse& Response);

    std::unique_ptr<TImpl> FImpl;
    int FPort = 0;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::map<std::string, THttpHandler> FHandlers;
    std::vector<THttpRequest> FRequests;
    std::map<std::string, std::int64_t> FSent;
    int FHeld = 0;
    bool FReleased = false;
};

} // namespace vesk::test
