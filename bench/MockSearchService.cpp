// A stand-in for the search and ranking services, for the benchmarks: a real HTTP server on
// 127.0.0.1 (or the addresses of --bind) that answers every metric's query with a result page
// of about 100 KB (MockPages.h), uncompressed, after a configurable delay. Connections are kept
// alive, as the services do.
//
//   vesk-mock-search [--port 18931] [--delay-ms 0] [--page-kb 100] [--threads 24]
//                    [--bind 127.0.0.1[,127.0.0.2,...]] [--arrivals FILE]
//
// Paths: /baidu /baiduf /baidulast /google /googlef /googlepr /alexa /sogou /sogouf, the domain
// in the query parameter "q"; /rank/bing (q, first) and /rank/baidu (wd, pn), result pages of a
// keyword (MockResultPage); /ping answers at once.
//
// --bind listens on each of the given loopback addresses (the same port), so that a client
// sees as many service hosts: Linux routes all of 127.0.0.0/8 to the loopback interface.
// --arrivals writes one line per query as it reaches its handler, before the delay:
// "<steady clock µs> <system clock µs> <listening address> <path>"; the paced benchmark reads
// the spacing of the requests to each host from the first, and places them in the run's wall
// time with the second.
#include "MockPages.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace vesk::bench;

namespace {

const char* Arg(int argc, char** argv, const char* Name, const char* Default) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], Name) == 0)
            return argv[i + 1];
    return Default;
}

int Arg(int argc, char** argv, const char* Name, int Default) {
    const char* value = Arg(argc, argv, Name, nullptr);
    return value ? std::atoi(value) : Default;
}

std::vector<std::string> Split(const std::string& AText) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = AText.find(',', start);
        const std::string part = AText.substr(start, comma - start);
        if (!part.empty())
            parts.push_back(part);
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

// The arrival log: one line per query, written at once so that a killed service leaves it
// complete up to its last answer.
class TArrivals {
public:
    explicit TArrivals(const char* AFile) : FFile(AFile ? std::fopen(AFile, "w") : nullptr) {}
    ~TArrivals() {
        if (FFile)
            std::fclose(FFile);
    }
    bool Failed(const char* AFile) const { return AFile && !FFile; }

    void Note(const std::string& AAddress, const std::string& APath) {
        if (!FFile)
            return;
        using std::chrono::duration_cast;
        using std::chrono::microseconds;
        const auto steady =
            duration_cast<microseconds>(std::chrono::steady_clock::now().time_since_epoch());
        const auto wall =
            duration_cast<microseconds>(std::chrono::system_clock::now().time_since_epoch());
        std::lock_guard lock(FLock);
        std::fprintf(FFile, "%lld %lld %s %s\n", static_cast<long long>(steady.count()),
                     static_cast<long long>(wall.count()), AAddress.c_str(), APath.c_str());
        std::fflush(FFile);
    }

private:
    std::FILE* FFile;
    std::mutex FLock;
};

// Sends the page as it is, whatever Accept-Encoding asks for (identity is always acceptable).
// A body set directly is compressed by the library, with Brotli at its best quality when the
// client accepts "br", as vesk-cli does: about 200 ms of CPU per 100 KB page, far more than the
// client's own work, so the service would be what is measured. A sized content provider is
// written uncompressed.
void Answer(httplib::Response& AResponse, std::string ABody, const std::string& AContentType) {
    auto body = std::make_shared<const std::string>(std::move(ABody));
    AResponse.set_content_provider(
        body->size(), AContentType,
        [body](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
            return ASink.write(body->data() + AOffset, ALength);
        });
}

} // namespace

int main(int argc, char** argv) {
    const int port = Arg(argc, argv, "--port", 18931);
    const int delayMs = Arg(argc, argv, "--delay-ms", 0);
    const size_t pageBytes = static_cast<size_t>(Arg(argc, argv, "--page-kb", 100)) * 1024;
    const int threads = Arg(argc, argv, "--threads", 24);
    const std::vector<std::string> addresses = Split(Arg(argc, argv, "--bind", "127.0.0.1"));
    const char* arrivalsFile = Arg(argc, argv, "--arrivals", nullptr);

    TArrivals arrivals(arrivalsFile);
    if (arrivals.Failed(arrivalsFile)) {
        std::fprintf(stderr, "vesk-mock-search: cannot write %s\n", arrivalsFile);
        return 1;
    }
    if (addresses.empty()) {
        std::fprintf(stderr, "vesk-mock-search: --bind names no address\n");
        return 1;
    }

    static const std::vector<TMockPage> pages = MakeMockPages(pageBytes);
    // One server per address, each with its own threads.
    std::vector<std::unique_ptr<httplib::Server>> servers;
    for (const std::string& address : addresses) {
        auto& server = *servers.emplace_back(std::make_unique<httplib::Server>());
        // A kept-alive connection holds one server thread: enough for the five query workers
        // and a scripted baseline of five more clients.
        server.new_task_queue = [threads] {
            return new httplib::ThreadPool(static_cast<size_t>(threads));
        };
        server.set_keep_alive_max_count(1000000);
        server.set_keep_alive_timeout(60);
        // A query is noted as it comes, then answered after the delay.
        const auto arrive = [&arrivals, address, delayMs](const std::string& APath) {
            arrivals.Note(address, APath);
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        };
        for (const TMockPage& page : pages) {
            const std::string contentType =
                std::string("text/html; charset=") + (page.Gbk ? "gbk" : "utf-8");
            server.Get(
                page.Path, [&page, arrive, contentType](const httplib::Request& request,
                                                        httplib::Response& response) {
                    arrive(page.Path);
                    Answer(response, MockAnswer(page, request.get_param_value("q")), contentType);
                });
        }
        // Result pages of the keyword-position benchmark: Bing counts its pages by the first
        // result's place, Baidu by the offset.
        server.Get("/rank/bing", [arrive](const httplib::Request& request,
                                         httplib::Response& response) {
            arrive("/rank/bing");
            const int first = std::atoi(request.get_param_value("first").c_str());
            Answer(response, MockResultPage("bing", request.get_param_value("q"), (first - 1) / 10 + 1),
                   "text/html; charset=utf-8");
        });
        server.Get("/rank/baidu", [arrive](const httplib::Request& request,
                                         httplib::Response& response) {
            arrive("/rank/baidu");
            const int offset = std::atoi(request.get_param_value("pn").c_str());
            Answer(response, MockResultPage("baidu", request.get_param_value("wd"), offset / 10 + 1),
                   "text/html; charset=gbk");
        });
        server.Get("/ping", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("pong", "text/plain");
        });
        if (!server.bind_to_port(address, port)) {
            std::fprintf(stderr, "vesk-mock-search: cannot listen on %s:%d\n", address.c_str(),
                         port);
            return 1;
        }
        std::printf("vesk-mock-search: %s:%d, delay %d ms, pages of %zu bytes\n", address.c_str(),
                    port, delayMs, pageBytes);
    }
    std::fflush(stdout);

    std::vector<std::thread> listeners;
    for (size_t i = 1; i < servers.size(); ++i)
        listeners.emplace_back([&server = *servers[i]] { server.listen_after_bind(); });
    const bool ok = servers.front()->listen_after_bind();
    for (size_t i = 1; i < servers.size(); ++i)
        servers[i]->stop();
    for (std::thread& listener : listeners)
        listener.join();
    return ok ? 0 : 1;
}
