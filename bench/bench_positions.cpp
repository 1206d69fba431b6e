// Keyword positions at scale: 10,000 keywords (1,000 sites of 10) ranked on two engines every
// day for a year, 7.3 million rows, one in five of them "not in the top 50". Measures the
// start-up load of every keyword's latest position, change and best (BM_Standings), and the
// save of one day's 20,000 positions (BM_SaveDay, each repetition a day of its own). The peak
// resident memory of the whole run is the counter PeakMB of the last benchmark.
//
//   bench_positions [benchmark flags] --db FILE [--keywords 10000] [--days 365]
//   bench_positions [benchmark flags] --server postgres [--keywords 10000] [--days 365]
//
// A SQLite FILE is filled when it holds fewer rows than asked (and kept for the next run);
// --server postgres starts a private server (the tests' LocalPostgres) and fills it. The year is
// written by one INSERT … SELECT, not by a year of daily saves.
#include "BenchSupport.h"
#include "core/sql/DatabaseAddress.h"
#include "core/sql/PgConnection.h"
#include "support/LocalPostgres.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>

using namespace vesk;
using namespace vesk::bench;

namespace {

constexpr int kKeywordsPerSite = 10;
const std::vector<std::string> kEngines{"baidu", "bing"};

int gKeywords = 10000;
int gDays = 365;
std::string gAddress;
std::unique_ptr<THistoryStore> gStore;
std::string gToday;
// The day BM_SaveDay writes next: after the year, one more each repetition.
int gNextDay = 0;

// Position and outcome of a keyword on a day: a mix of found (1 to 50) and not found.
const char* kSqliteFill = R"(
WITH RECURSIVE d(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM d WHERE n < ?2)
INSERT INTO POSITION (KeywordID, Engine, Day, riqi, Outcome, Position, Url, Depth, PagesRead,
                      Reason, Top)
SELECT k.ID, e.Engine, date(?1, '-' || d.n || ' days'),
       date(?1, '-' || d.n || ' days') || ' 10:00:00.000',
       CASE WHEN (k.ID * 7 + d.n) % 5 = 0 THEN 'not found' ELSE 'found' END,
       CASE WHEN (k.ID * 7 + d.n) % 5 = 0 THEN NULL ELSE 1 + (k.ID * 31 + d.n * 17) % 50 END,
       'https://www.' || k.WebSite || '/page' || k.ID, 50, 1, '',
       char(10) || 'www.baidu.com' || char(10) || 'zhidao.baidu.com' || char(10) || k.WebSite ||
       char(10) || 'www.zhihu.com' || char(10) || 'www.csdn.net'
FROM KEYWORD k, (SELECT 'baidu' AS Engine UNION ALL SELECT 'bing') e, d
ORDER BY k.ID, e.Engine, 3
)";

const char* kPgFill = R"(
INSERT INTO positions (keyword_id, engine, day, riqi, outcome, position, url, depth, pages_read,
                       reason, top)
SELECT k.id, e.engine, $1::date - d.n, ($1::date - d.n) + time '10:00',
       CASE WHEN (k.id * 7 + d.n) % 5 = 0 THEN 'not found' ELSE 'found' END,
       CASE WHEN (k.id * 7 + d.n) % 5 = 0 THEN NULL ELSE 1 + (k.id * 31 + d.n * 17) % 50 END,
       'https://www.' || k.website || '/page' || k.id, 50, 1, '',
       E'\nwww.baidu.com\nzhidao.baidu.com\n' || k.website || E'\nwww.zhihu.com\nwww.csdn.net'
FROM keywords k, (VALUES ('baidu'), ('bing')) e(engine), generate_series(1, $2::int) d(n)
ORDER BY k.id, e.engine, 3
)";

void Fill() {
    TPositionStore& positions = gStore->Positions();
    if (positions.PositionCount() >= std::int64_t{gKeywords} * 2 * gDays)
        return;
    const auto started = std::chrono::steady_clock::now();
    for (int site = 1; site <= gKeywords / kKeywordsPerSite; ++site) {
        std::vector<std::string> keywords;
        for (int k = 1; k <= kKeywordsPerSite; ++k)
            keywords.push_back("keyword " + std::to_string(site) + " " + std::to_string(k));
        positions.AddKeywords(SiteName(site), keywords, {}, {TSiteMatch::smDomain, SiteName(site)});
    }
    if (IsPostgresAddress(gAddress)) {
        TPgConnection connection(gAddress);
        connection.Exec(kPgFill, {gToday, std::to_string(gDays)});
        connection.Exec("INSERT INTO position_latest SELECT keyword_id, engine, max(day), "
                        "min(position) FROM positions GROUP BY keyword_id, engine");
        connection.Exec("UPDATE position_latest l SET best_day = (SELECT min(day) FROM positions q "
                        "WHERE q.keyword_id = l.keyword_id AND q.engine = l.engine AND "
                        "q.position = l.best)");
        connection.Exec("VACUUM ANALYZE positions");
    } else {
        TConnection connection(gAddress);
        connection.Execute("PRAGMA synchronous = OFF");
        TTransaction transaction(connection);
        TSqliteStatement fill(connection, kSqliteFill);
        fill.Bind(1, gToday).Bind(2, std::int64_t{gDays});
        fill.Step();
        connection.Execute(
            "INSERT INTO POSITION_LATEST SELECT KeywordID, Engine, max(Day), min(Position), NULL "
            "FROM POSITION GROUP BY KeywordID, Engine; UPDATE POSITION_LATEST SET BestDay = "
            "(SELECT min(Day) FROM POSITION q WHERE q.KeywordID = POSITION_LATEST.KeywordID AND "
            "q.Engine = POSITION_LATEST.Engine AND q.Position = POSITION_LATEST.Best); ANALYZE");
        transaction.Commit();
    }
    std::fprintf(stderr, "filled %lld rows in %.1f s\n",
                 static_cast<long long>(positions.PositionCount()),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
}

void BM_Standings(benchmark::State& AState) {
    std::size_t count = 0;
    for (auto _ : AState)
        count = gStore->Positions().Standings().size();
    AState.counters["Standings"] = static_cast<double>(count);
}

void BM_SaveDay(benchmark::State& AState) {
    const auto today = std::chrono::floor<std::chrono::days>(Now()) + std::chrono::hours(11);
    const std::vector<TKeyword> keywords = gStore->Positions().Keywords();
    for (auto _ : AState) {
        AState.PauseTiming();
        const TDateTime time = today + std::chrono::days(gNextDay++);
        std::vector<TPositionSave> saves;
        saves.reserve(keywords.size() * kEngines.size());
        int n = 0;
        for (const TKeyword& keyword : keywords)
            for (const std::string& engine : kEngines) {
                TRankOutcome outcome;
                outcome.Kind = ++n % 5 == 0 ? TRankOutcome::roNotFound : TRankOutcome::roFound;
                outcome.Position = 1 + n % 50;
                outcome.Url = "https://www." + keyword.Site + "/page";
                outcome.Depth = 50;
                outcome.PagesRead = 1;
                outcome.Top = {"www.baidu.com", "zhidao.baidu.com", keyword.Site, "www.zhihu.com",
                               "www.csdn.net"};
                saves.push_back({keyword.Site, keyword.Text, engine, time, outcome});
            }
        AState.ResumeTiming();
        gStore->Positions().SavePositions(saves);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    AState.counters["PeakMB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    gKeywords = std::stoi(Argument(argc, argv, "--keywords", "10000"));
    gDays = std::stoi(Argument(argc, argv, "--days", "365"));
    std::unique_ptr<test::LocalPostgres> server;
    gAddress = Argument(argc, argv, "--db", "");
    if (Argument(argc, argv, "--server", "") == "postgres") {
        server = std::make_unique<test::LocalPostgres>();
        if (!server->Available()) {
            std::fprintf(stderr, "bench_positions: %s\n", server->Why().c_str());
            return 1;
        }
        gAddress = server->Url();
    }
    if (gAddress.empty()) {
        std::fprintf(stderr, "bench_positions: give --db FILE or --server postgres\n");
        return 1;
    }
    gToday = DateTimeToSQL(Now()).substr(0, 10);
    gStore = OpenHistoryStore(gAddress, true);
    Fill();
    benchmark::RegisterBenchmark("BM_Standings", BM_Standings)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SaveDay", BM_SaveDay)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    gStore.reset();
    return 0;
}
