// A stand-in for the search and ranking services, for the benchmarks: a real HTTP server on
// 127.0.0.1 that answers every metric's query with a result page of about 100 KB (MockPages.h)
// after a configurable delay. Connections are kept alive, as the services do.
//
//   vesk-mock-search [--port 18931] [--delay-ms 0] [--page-kb 100] [--threads 24]
//
// Paths: /baidu /baiduf /baidulast /google /googlef /googlepr /alexa /sogou /sogouf, the domain
// in the query parameter "q"; /ping answers at once.
#include "MockPages.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

using namespace vesk::bench;

namespace {

int Arg(int argc, char** argv, const char* Name, int Default) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], Name) == 0)
            return std::atoi(argv[i + 1]);
    return Default;
}

} // namespace

int main(int argc, char** argv) {
    const int port = Arg(argc, argv, "--port", 18931);
    const int delayMs = Arg(argc, argv, "--delay-ms", 0);
    const size_t pageBytes = static_cast<size_t>(Arg(argc, argv, "--page-kb", 100)) * 1024;
    const int threads = Arg(argc, argv, "--threads", 24);

    httplib::Server server;
    // A kept-alive connection holds one server thread: enough for the five query workers and a
    // scripted baseline of five more clients.
    server.new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<size_t>(threads));
    };
    server.set_keep_alive_max_count(1000000);
    server.set_keep_alive_timeout(60);

    static const std::vector<TMockPage> pages = MakeMockPages(pageBytes);
    for (const TMockPage& page : pages) {
        const std::string contentType =
            std::string("text/html; charset=") + (page.Gbk ? "gbk" : "utf-8");
        server.Get(page.Path, [&page, contentType, delayMs](const httplib::Request& request,
                                                            httplib::Response& response) {
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            response.set_content(MockAnswer(page, request.get_param_value("q")), contentType);
        });
    }
    server.Get("/ping", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("pong", "text/plain");
    });

    if (!server.bind_to_port("127.0.0.1", port)) {
        std::fprintf(stderr, "vesk-mock-search: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("vesk-mock-search: 127.0.0.1:%d, delay %d ms, pages of %zu bytes\n", port, delayMs,
                pageBytes);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
