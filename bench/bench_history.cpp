// History scale: a database of 10,000 sites with a stored row for each of the last 365 days
// (3.65 million rows). As under the shipped query definitions, three metrics were never
// queried (BaiduZj, GoogleF, GooglePR hold -1 in every row) and the others failed on one day in
// ten (-1), so the latest known figure of a metric is often not in the latest row. Measures the
// start-up load (query definitions, sites and their latest stored figures, site list filled), the
// save of every site's figures, the history list and chart of one site, and a comparison of every
// site with its figures of 30 days back.
//
//   bench_history [benchmark flags] --dir PROGRAM_FOLDER [--sites 10000] [--days 365]
//                 [--db postgresql://…]
//
// The folder must hold config.xml; WebSite.xml and the database are made there when missing
// (and kept for the next run). The save writes today's rows into that database. With --db the
// same is measured on a team's PostgreSQL database: one without rows gets the folder's history
// (migrated as `vesk-cli migrate` does, timed as BM_Migrate) and the folder's sites in its site
// list.
#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>

using namespace vesk;
using namespace vesk::bench;

namespace {

std::string gDir;
int gSites = 10000;
int gDays = 365;
// The team database of --db, else null: the folder's SQLite file.
std::unique_ptr<THistoryStore> gStore;

void Check(int Rc, sqlite3* Db) {
    if (Rc != SQLITE_OK && Rc != SQLITE_DONE && Rc != SQLITE_ROW)
        throw EDatabaseError(sqlite3_errmsg(Db));
}

// One row per site and day, day after day as daily saves write them.
void MakeDatabase(const std::string& AFileName) {
    const std::string temp = AFileName + ".part";
    std::filesystem::remove(temp);
    CreateHistoryDatabase(temp);
    TConnection connection(temp);
    sqlite3* db = connection.Handle();
    connection.Execute("PRAGMA synchronous = OFF");
    connection.Execute("BEGIN");
    sqlite3_stmt* insert = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "INSERT INTO DATA(WebSite, riqi, Baidu, BaiduF, Google, GoogleF,"
                             " GooglePR, Alexa, Sogou, SogouF) VALUES (?,?,?,?,?,?,?,?,?,?)",
                             -1, &insert, nullptr),
          db);
    std::mt19937 random(42);
    const auto today = std::chrono::floor<std::chrono::days>(Now());
    for (int day = gDays; day >= 1; --day) {
        const TDateTime time = today - std::chrono::days(day) + std::chrono::hours(10);
        const std::string riqi = DateTimeToSQL(time);
        for (int site = 1; site <= gSites; ++site) {
            const std::string name = SiteName(site);
            sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, riqi.c_str(), -1, SQLITE_TRANSIENT);
            for (int column = 3; column <= 10; ++column) {
                const bool neverQueried = column == 6 || column == 7; // GoogleF, GooglePR
                const bool failed = random() % 10 == 0;
                sqlite3_bind_int(insert, column,
                                 neverQueried || failed ? -1
                                                        : static_cast<int>(random() % 10000000));
            }
            Check(sqlite3_step(insert), db);
            sqlite3_reset(insert);
        }
    }
    sqlite3_finalize(insert);
    connection.Execute("COMMIT");
    connection.Close();
    std::filesystem::rename(temp, AFileName);
}

void PrepareFolder() {
    if (!std::filesystem::exists(gDir + "config.xml"))
        throw std::runtime_error(gDir + "config.xml is missing");
    WriteSiteFile(gDir, gSites);
    const std::string database = gDir + kHistoryDatabaseName;
    if (!std::filesystem::exists(database)) {
        std::fprintf(stderr, "making %s: %d sites x %d days...\n", database.c_str(), gSites, gDays);
        MakeDatabase(database);
    }
}

std::unique_ptr<TBenchFrame> MakeFrame() {
    return gStore ? std::make_unique<TBenchFrame>(gDir, *gStore)
                  : std::make_unique<TBenchFrame>(gDir);
}

// A controller that has loaded the folder, shared by the benchmarks after the first.
TBenchFrame& Loaded() {
    static std::unique_ptr<TBenchFrame> frame;
    if (!frame) {
        frame = MakeFrame();
        frame->Frame.LoadData();
    }
    return *frame;
}

void SetCounters(benchmark::State& state) {
    state.counters["sites"] = gSites;
    state.counters["rows"] = static_cast<double>(gSites) * gDays;
    if (!gStore)
        state.counters["db_MB"] =
            static_cast<double>(std::filesystem::file_size(gDir + kHistoryDatabaseName)) / 1e6;
}

// The folder's history copied into the empty team database, and its sites listed there: once,
// timed when it happens.
void BM_Migrate(benchmark::State& state) {
    for (auto _ : state) {
        if (gStore->TotalRowCount() == 0) {
            const auto from = OpenHistoryStore(gDir + kHistoryDatabaseName);
            state.counters["rows_copied"] = static_cast<double>(CopyHistory(*from, *gStore));
        }
    }
    if (gStore->SiteList()->Sites().empty()) {
        std::vector<std::string> sites;
        for (int site = 1; site <= gSites; ++site)
            sites.push_back(SiteName(site));
        gStore->SiteList()->AddSites(sites);
    }
}

// Start-up: open the database, load config.xml, WebSite.xml, each site's latest stored figures
// and fill the site list view.
void BM_LoadData(benchmark::State& state) {
    for (auto _ : state) {
        const std::unique_ptr<TBenchFrame> frame = MakeFrame();
        frame->Frame.LoadData();
        benchmark::DoNotOptimize(frame->SiteView.RowCount());
    }
    SetCounters(state);
}

// "保存结果": every site's figures, as after a run, stored as today's row (its Baidu figure
// read now, the others kept from the day's row or unknown).
void BM_Save(benchmark::State& state) {
    TBenchFrame& frame = Loaded();
    TSearchData& search = frame.Frame.Search();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto lock = search.Locked();
            for (int i = 0; i < search.Count(); ++i) {
                const TSearchDataItemPtr site = search.GetItem(i);
                const TDateTime now = Now();
                site->SetTime(now);
                site->SetBaidu(std::max<std::int64_t>(0, site->Baidu()) + ++round % 7);
                FindMetric("baidu")->Outcome(*site) = {ocRead, "", now, true};
            }
        }
        state.ResumeTiming();
        frame.Frame.Save();
    }
    SetCounters(state);
}

// A click on a site: its stored rows listed, and one metric charted.
void BM_HistoryListAndChart(benchmark::State& state) {
    TBenchFrame& frame = Loaded();
    int site = 0;
    for (auto _ : state) {
        const std::string domain = SiteName(site % gSites + 1);
        site += 997;
        frame.Frame.History().ShowItems(domain);
        frame.Frame.History().ShowChart(domain, "baidu");
        benchmark::DoNotOptimize(frame.Chart.Points().size());
    }
    state.counters["rows_listed"] = frame.HistoryView.RowCount();
    state.counters["points"] = static_cast<double>(frame.Chart.Points().size());
}

// A comparison with 30 days back, as `vesk-cli sites --compare 30d` and the window's export make
// it: every site's figures stored on or before that day, and their changes.
void BM_Compare(benchmark::State& state) {
    TBenchFrame& frame = Loaded();
    std::vector<const TMetric*> metrics;
    for (const TMetric& metric : Metrics())
        metrics.push_back(&metric);
    const std::string day = DateTimeToSQL(Now() - std::chrono::days(30)).substr(0, 10);
    for (auto _ : state)
        benchmark::DoNotOptimize(frame.Frame.ExportSites(metrics, day).size());
    SetCounters(state);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    gDir = Argument(argc, argv, "--dir", "");
    gSites = std::stoi(Argument(argc, argv, "--sites", "10000"));
    gDays = std::stoi(Argument(argc, argv, "--days", "365"));
    if (gDir.empty()) {
        std::fprintf(stderr, "usage: bench_history [benchmark flags] --dir PROGRAM_FOLDER\n");
        return 2;
    }
    if (gDir.back() != '/')
        gDir += '/';
    PrepareFolder();
    // In this order: the team database is filled before it is loaded.
    if (const std::string db = Argument(argc, argv, "--db", ""); !db.empty()) {
        gStore = OpenHistoryStore(db, true);
        benchmark::RegisterBenchmark("BM_Migrate", BM_Migrate)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(1);
    }
    benchmark::RegisterBenchmark("BM_LoadData", BM_LoadData)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("BM_Save", BM_Save)->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::RegisterBenchmark("BM_HistoryListAndChart", BM_HistoryListAndChart)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Compare", BM_Compare)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
