/*
 * Puts a cpp-httplib server on loopback, listening from its own thread, and sends every GET and
 * POST through Serve. Serve records the request and finds the path's handler under FLock, then
 * calls the handler without holding the lock. The serve lambda copies the handler's THttpResponse
 * into httplib's response: as plain content, through a provider that sends DeclaredLength bytes,
 * or as chunks counted in FSent. FLock and FChanged hold the state that worker threads and the
 * test thread share: handlers, recorded requests, sent bytes and the held count. Slow handlers
 * wait on FChanged until Release sets FReleased.
 */
#include "support/LocalHttpServer.h"

#include "core/app/Helpers.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#if defined(__SANITIZE_THREAD__)
// Debian ships cpp-httplib as a compiled library without ThreadSanitizer instrumentation: its
// own synchronisation (inline atomics, static guards) is invisible, so the allocations and
// memcmp calls it makes across its worker threads look like races. Our handlers it calls stay
// checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so\n";
}
#endif

namespace vesk::test {

// Holds the httplib server and its listening thread, so the header needs no httplib types.
struct LocalHttpServer::TImpl {
    httplib::Server Server;
    std::thread Thread;
};

// Returns the first header whose name matches, or an empty string when none does.
std::string THttpRequest::Header(const std::string& Name) const {
    for (const auto& [name, value] : Headers)
        if (SameText(name, Name))
            return value;
    return {};
}

LocalHttpServer::LocalHttpServer() : FImpl(std::make_unique<TImpl>()) {
    httplib::Server& server = FImpl->Server;
    // Enough threads for five workers holding keep-alive connections plus held slow requests;
    // httplib takes ownership of the raw pointer.
    server.new_task_queue = [] { return new httplib::ThreadPool(24); };
    // Runs on httplib's worker threads and copies the request into THttpRequest, so handlers never
    // see httplib types.
    const auto serve = [this](const httplib::Request& In, httplib::Response& Out) {
        THttpRequest request{In.method, In.path, In.body, In.version, In.remote_port, {}};
        for (const auto& [name, value] : In.headers)
            request.Headers.emplace_back(name, value);
        THttpResponse response;
        Serve(request, response);
        Out.status = response.Status;
        for (const auto& [name, value] : response.Headers)
            Out.set_header(name, value);
        if (response.Chunked) {
            // Offset counts the bytes already written. For a body of 40000 bytes the calls send
            // 16384, 16384 and 7232 bytes, and the third reaches the body's end and calls done. An
            // empty body calls done on the first call.
            Out.set_chunked_content_provider(
                response.ContentType, [this, Path = In.path, Body = std::move(response.Body)](
                                          size_t Offset, httplib::DataSink& Sink) {
                    constexpr size_t kChunk = 16 * 1024;
                    const size_t size = std::min(kChunk, Body.size() - Offset);
                    if (size > 0 && !Sink.write(Body.data() + Offset, size))
                        return false; // the client went away
                    {
                        std::lock_guard lock(FLock);
                        // The count grows only after the sink accepted the chunk, so SentBytes
                        // reports what the connection took.
                        FSent[Path] += static_cast<std::int64_t>(size);
                    }
                    if (Offset + size == Body.size())
                        Sink.done();
                    return true;
                });
        } else if (response.DeclaredLength >= 0) {
            // Example: DeclaredLength 100 with a 60-byte body sends 60 bytes, and the next call,
            // at Offset 60, returns false.
            Out.set_content_provider(
                static_cast<size_t>(response.DeclaredLength), response.ContentType,
                [Body = std::move(response.Body)](size_t Offset, size_t Length,
                                                  httplib::DataSink& Sink) {
                    if (Offset >= Body.size())
                        return false; // breaks the connection off
                    Sink.write(Body.data() + Offset, std::min(Length, Body.size() - Offset));
                    return true;
                });
        } else {
            Out.set_content(response.Body, response.ContentType);
        }
    };
    // The pattern matches every path. Paths with no handler get the 404 from Serve.
    server.Get(".*", serve);
    server.Post(".*", serve);
    // Bound before the thread starts, so FPort is known when the constructor returns.
    FPort = server.bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        throw std::runtime_error("The local HTTP server cannot listen");
    FImpl->Thread = std::thread([this] { FImpl->Server.listen_after_bind(); });
    // Waits at most 500 × 2 ms, about one second, and then returns whether or not the server
    // reports that it is running.
    for (int i = 0; i < 500 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

LocalHttpServer::~LocalHttpServer() {
    // Release comes first, so held Slow handlers return before the server stops and its thread is
    // joined.
    Release();
    FImpl->Server.stop();
    if (FImpl->Thread.joinable())
        FImpl->Thread.join();
}

std::string LocalHttpServer::Url(const std::string& Path) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + Path;
}

void LocalHttpServer::Handle(const std::string& Path, THttpHandler Handler) {
    std::lock_guard lock(FLock);
    // A new handler for the same path replaces the old one; requests already in Serve keep the
    // copy they took.
    FHandlers[Path] = std::move(Handler);
}

void LocalHttpServer::Page(const std::string& Path, std::string Body, int Status,
                           std::string ContentType) {
    // Body and ContentType are captured by value, so the handler does not depend on the caller's
    // strings.
    Handle(Path, [Body = std::move(Body), Status, ContentType = std::move(ContentType)](
                     const THttpRequest&, THttpResponse& Response) {
        Response.Status = Status;
        Response.Body = Body;
        Response.ContentType = ContentType;
    });
}

void LocalHttpServer::Redirect(const std::string& Path, const std::string& Location) {
    Handle(Path, [Location](const THttpRequest&, THttpResponse& Response) {
        Response.Status = 302;
        Response.Headers.emplace_back("Location", Location);
    });
}

void LocalHttpServer::Slow(const std::string& Path, std::string Body) {
    Handle(Path, [this, Body = std::move(Body)](const THttpRequest&, THttpResponse& Response) {
        std::unique_lock lock(FLock);
        ++FHeld;
        // Wakes WaitForHeld so it sees the new count.
        FChanged.notify_all();
        // The wait gives up FLock, so other requests and the test thread go on while this one is
        // held. FReleased is never reset, so once Release has run, every later Slow request
        // answers at once.
        FChanged.wait(lock, [this] { return FReleased; });
        --FHeld;
        Response.Body = Body;
    });
}

void LocalHttpServer::Release() {
    {
        std::lock_guard lock(FLock);
        FReleased = true;
    }
    FChanged.notify_all();
}

int LocalHttpServer::Held() {
    std::lock_guard lock(FLock);
    return FHeld;
}

bool LocalHttpServer::WaitForHeld(int Count, int TimeoutMs) {
    std::unique_lock lock(FLock);
    // Returns the predicate's result, so a timeout with fewer than Count held gives false.
    return FChanged.wait_for(lock, std::chrono::milliseconds(TimeoutMs),
                             [&] { return FHeld >= Count; });
}

std::vector<THttpRequest> LocalHttpServer::Requests() {
    std::lock_guard lock(FLock);
    // A copy, so the caller works on it without holding FLock.
    return FRequests;
}

std::vector<THttpRequest> LocalHttpServer::Requests(const std::string& Path) {
    std::vector<THttpRequest> result;
    // Moves out of the copy returned by Requests(), not out of FRequests.
    for (THttpRequest& request : Requests())
        if (request.Path == Path)
            result.push_back(std::move(request));
    return result;
}

std::int64_t LocalHttpServer::SentBytes(const std::string& Path) {
    std::lock_guard lock(FLock);
    const auto found = FSent.find(Path);
    return found == FSent.end() ? 0 : found->second;
}

void LocalHttpServer::Serve(const THttpRequest& Request, THttpResponse& Response) {
    // The handler is copied under the lock and called after it is released. Slow handlers lock
    // FLock themselves, and std::mutex is not recursive.
    THttpHandler handler;
    {
        std::lock_guard lock(FLock);
        // Every request is recorded, including those answered with 404.
        FRequests.push_back(Request);
        const auto found = FHandlers.find(Request.Path);
        if (found != FHandlers.end())
            handler = found->second;
    }
    if (!handler) {
        Response.Status = 404;
        Response.Body = "Not Found";
        return;
    }
    handler(Request, Response);
}

} // namespace vesk::test
