// The paced keyword-position run: KEYWORDS keywords on two engines (Bing's result pages from
// 127.0.0.1, Baidu's from 127.0.0.2), three pages deep, with the paced run's figure queries of
// SITES sites mixed in, against vesk-mock-search. The hosts are paced as config-paced.xml paces
// them; the run cannot end before the busiest host's requests have gone one interval apart, and
// the wall time is measured against that bound. The service's arrival log gives the smallest
// spacing it saw between two requests to a host.
//
//   bench_rank --paced bench/config-paced.xml --ranks data/config.xml --arrivals FILE
//              [--keywords 1000] [--sites 60] [--port 18931]
//
// Prints "name value" lines: wall_s, bound_s, ratio, per host requests_<host>,
// interval_ms_<host>, min_spacing_ms_<host>, and what the queries found against where the
// service placed the site (wrong must be 0).
#include "BenchSupport.h"
#include "MockPages.h"

#include "core/engine/USearchSite.h"
#include "core/net/HttpClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

using namespace vesk;
using namespace vesk::bench;

int main(int argc, char** argv) {
    const std::string paced = Argument(argc, argv, "--paced", "bench/config-paced.xml");
    const std::string ranks = Argument(argc, argv, "--ranks", "data/config.xml");
    const std::string arrivalsFile = Argument(argc, argv, "--arrivals", "");
    const int keywords = std::stoi(Argument(argc, argv, "--keywords", "1000"));
    const int sites = std::stoi(Argument(argc, argv, "--sites", "60"));
    const std::string port = Argument(argc, argv, "--port", "18931");

    TMemoryListView view;
    TMemoryCheckBox baidu, google, pr, alexa, sogou;
    TSearchDataFrame search(&view, &baidu, &google, &pr, &alexa, &sogou);
    search.Config().LoadFromFile(paced);
    // The shipped rank definitions, asking the stand-in service.
    TConfig shipped;
    shipped.LoadFromFile(ranks);
    for (const auto& [engine, url] :
         {std::pair<std::string, std::string>{"bing", "http://127.0.0.1:" + port +
                                                          "/rank/bing?q=%s&first=%r"},
          {"baidu", "http://127.0.0.2:" + port + "/rank/baidu?wd=%s&pn=%o"}}) {
        TRankDefinition definition = *shipped.FindRank(engine);
        definition.Url = url;
        search.Config().SetRank(definition);
    }
    for (int i = 1; i <= sites; ++i)
        search.Add(i, SiteName(i), Now(), -1, -1, -1, -1, -1, -1, -1, -1, -1);

    std::mutex lock;
    std::map<std::string, int> requests;
    search.SetOnAnswer([&](TArchivedAnswer&& AAnswer) {
        std::lock_guard guard(lock);
        ++requests[UrlHost(AAnswer.Url)];
    });
    std::map<std::string, int> found;
    int wrong = 0;
    search.SetOnRankEnd([&](TSearchData*, const TRankQueryEnd& AEnd) {
        const TRankOutcome& outcome = AEnd.Outcome;
        const int expected = MockSitePosition(AEnd.Query.Keyword);
        std::string kind = outcome.Kind == TRankOutcome::roFailed ? "failed"
                           : outcome.Kind == TRankOutcome::roFound
                               ? "page" + std::to_string((outcome.Position - 1) / 10 + 1)
                               : "absent";
        ++found[kind];
        if (outcome.Kind == TRankOutcome::roFailed || outcome.Position != expected)
            ++wrong;
    });

    std::vector<TRankQuery> queries;
    for (const char* engine : {"bing", "baidu"})
        for (int i = 1; i <= keywords; ++i)
            queries.push_back({engine, "kw" + std::to_string(i),
                               {TSiteMatch::smDomain, "mine.example"}, 3});
    const auto start = std::chrono::steady_clock::now();
    search.Start();
    search.QueueRanks(queries);
    search.WaitForRun(kInfinite);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // The bound: each host's requests, one interval apart after the first.
    double bound = 0;
    std::map<std::string, int> intervals;
    for (const THostSettings& host : search.Config().Hosts()) {
        intervals[host.Name] = host.Interval;
        bound = std::max(bound, (requests[host.Name] - 1) * host.Interval / 1000.0);
    }
    std::printf("wall_s %.2f\nbound_s %.2f\nratio %.4f\n", wall, bound, wall / bound);
    for (const auto& [host, count] : requests)
        std::printf("requests_%s %d\ninterval_ms_%s %d\n", host.c_str(), count, host.c_str(),
                    intervals[host]);
    // The spacing the service saw: "<steady µs> <wall µs> <address> <path>" per request.
    std::map<std::string, std::vector<long long>> arrivals;
    std::ifstream in(arrivalsFile);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        long long steady = 0;
        long long system = 0;
        std::string address;
        fields >> steady >> system >> address;
        arrivals[address].push_back(steady);
    }
    for (auto& [address, times] : arrivals) {
        std::sort(times.begin(), times.end());
        long long spacing = -1;
        for (size_t i = 1; i < times.size(); ++i)
            spacing = spacing < 0 ? times[i] - times[i - 1] : std::min(spacing, times[i] - times[i - 1]);
        std::printf("arrivals_%s %zu\nmin_spacing_ms_%s %.1f\n", address.c_str(), times.size(),
                    address.c_str(), spacing / 1000.0);
    }
    for (const auto& [kind, count] : found)
        std::printf("found_%s %d\n", kind.c_str(), count);
    const TRunProgress progress = search.Progress();
    std::printf("pages_read %d\nfigure_queries %d\nfigure_failed %d\nwrong %d\n",
                progress.PagesRead, progress.Done, progress.Failed, wrong);
    return wrong == 0 && progress.Failed == 0 ? 0 : 1;
}
