// The history operations on both stores: a SQLite file in a temporary folder, and the private
// PostgreSQL server of LocalPostgres (skipped, with the reason, where none is installed).
#include "core/store/HistoryStore.h"
#include "core/history/HistoryData.h"
#include "core/store/Database.h"
#include "core/store/PgStore.h"
#include "core/team/SharedRun.h"
#include "core/ui/MemoryChartView.h"
#include "core/ui/MemoryListView.h"
#include "support/SilentServer.h"
#include "support/StorePostgres.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <thread>

using namespace vesk;
using vesk::test::FreshPostgres;
using vesk::test::Server;
using vesk::test::TempDir;

namespace {

TDateTime At(const std::string& LocalText) {
    TDateTime value{};
    EXPECT_TRUE(TryStrToDateTime(LocalText, value)) << LocalText;
    return value;
}

// A record of the site whose metrics in AObserved were read at When; the others were not
// queried since start-up.
TSearchDataItem Observed(const std::string& Site, const std::string& When,
                         const std::map<std::string, std::int64_t>& AObserved) {
    TSearchDataItem item;
    item.SetWebSite(Site);
    item.SetTime(At(When));
    for (const TMetric& metric : Metrics())
        metric.SetValue(item, -1);
    for (const auto& [key, figure] : AObserved) {
        const TMetric& metric = *FindMetric(key);
        metric.SetValue(item, figure);
        metric.Outcome(item) = {ocRead, "", At(When), false};
    }
    return item;
}

// "site riqi baidu google alexa" of a record.
std::string Line(const TSearchDataItem& AItem) {
    return AItem.WebSite() + " " + DateTimeToSQL(AItem.Time()) + " " +
           std::to_string(AItem.Baidu()) + " " + std::to_string(AItem.Google()) + " " +
           std::to_string(AItem.Alexa());
}

std::string Lines(THistoryData& AList) {
    std::string text;
    for (int i = 0; i < AList.Count(); ++i)
        text += (i ? "; " : "") + Line(*AList.GetItem(i));
    return text.empty() ? "none" : text;
}

class HistoryStoreTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgresql") {
            if (!Server().Available())
                GTEST_SKIP() << Server().Why();
            FAddress = FreshPostgres();
        } else {
            FAddress = FDir.File("vesk.db");
        }
        FStore = OpenHistoryStore(FAddress, true);
        FHistory = std::make_unique<THistoryData>(FView, *FStore, FChart);
    }

    TempDir FDir;
    std::string FAddress;
    std::unique_ptr<THistoryStore> FStore;
    TMemoryListView FView;
    TMemoryChartView FChart;
    std::unique_ptr<THistoryData> FHistory;
};

INSTANTIATE_TEST_SUITE_P(Stores, HistoryStoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& AInfo) { return AInfo.param; });

// Many sites asked at once, each with its own day: a site's latest known figures stand for a
// day after them, and a day before them walks back through the site's rows.
TEST_P(HistoryStoreTest, FiguresAsOfManySitesAtOnce) {
    THistoryData& h = *FHistory;
    h.SaveItemToDB(Observed("a.com", "2026-03-01 23:30:00", {{"baidu", 100}, {"google", 200}}));
    h.SaveItemToDB(Observed("a.com", "2026-03-02 09:00:00", {{"google", 210}}));
    h.SaveItemToDB(Observed("a.com", "2026-03-04 09:00:00", {{"baidu", 130}}));
    h.SaveItemToDB(Observed("B.com", "2026-03-03 09:00:00", {{"alexa", 5}}));
    h.SaveItemToDB(Observed("x\"\\'.com", "2026-03-03 09:00:00", {{"alexa", 7}}));
    struct TCase {
        TSiteDay Asked;
        const char* Expected; // "baidu google alexa", or "none"
    };
    const TCase cases[] = {
        {{"a.com", "2026-02-28"}, "none"},
        {{"a.com", "2026-03-01"}, "100 200 -1"},
        {{"A.COM", "2026-03-02"}, "100 210 -1"},
        // No row that day; the latest Baidu figure came after it.
        {{"a.com", "2026-03-03"}, "100 210 -1"},
        {{"a.com", "2026-03-05"}, "130 210 -1"},
        {{"c.com", "2026-03-05"}, "none"},
        {{"b.com", "2026-03-02"}, "none"},
        {{"b.com", "2026-03-03"}, "-1 -1 5"},
        {{"a.com", "2026-03-01"}, "100 200 -1"},
        {{"x\"\\'.com", "2026-03-03"}, "-1 -1 7"},
    };
    std::vector<TSiteDay> asked;
    for (const TCase& c : cases)
        asked.push_back(c.Asked);
    const std::vector<std::optional<TSearchDataItem>> figures = h.FiguresAsOf(asked);
    ASSERT_EQ(figures.size(), std::size(cases));
    for (size_t i = 0; i < figures.size(); ++i)
        EXPECT_EQ(figures[i] ? std::to_string(figures[i]->Baidu()) + " " +
                                   std::to_string(figures[i]->Google()) + " " +
                                   std::to_string(figures[i]->Alexa())
                             : "none",
                  cases[i].Expected)
            << cases[i].Asked.Site << " " << cases[i].Asked.Day;
    EXPECT_TRUE(h.FiguresAsOf({}).empty());
}

// One table of operations, each step's outcome as text: both stores must give the same.
TEST_P(HistoryStoreTest, EveryOperationGivesTheSameResultsOnBothStores) {
    THistoryData& h = *FHistory;
    const auto save = [&](const std::string& Site, const std::string& When,
                          const std::map<std::string, std::int64_t>& Figures) {
        h.SaveItemToDB(Observed(Site, When, Figures));
    };
    const auto rows = [&](const std::string& Site) {
        h.LoadFromName(Site);
        return Lines(h);
    };
    const auto latest = [&](const std::string& Site) {
        h.LoadNewRecord(Site);
        return Lines(h);
    };
    const auto chart = [&](const std::string& Site, const std::string& Metric) {
        h.ShowChart(Site, Metric);
        std::string text;
        for (const TMemoryChartView::TPoint& point : FChart.Points())
            text += std::string(point.AfterBreak ? "|" : "") + std::to_string(point.Y) + " ";
        return text;
    };
    struct TStep {
        const char* What;
        std::function<std::string()> Do;
        std::string Expected;
    };
    const TStep steps[] = {
        {"a first save of the day",
         [&] {
             save("a.com", "2026-03-01 08:00:00",
                  {{"baidu", 100}, {"google", 200}, {"alexa", 300}});
             return rows("a.com");
         },
         "a.com 2026-03-01 08:00:00.000 100 200 300"},
        {"a later save of the day replaces the row and keeps the figures it did not observe",
         [&] {
             save("A.COM", "2026-03-01 20:00:00", {{"baidu", 110}});
             return rows("a.com");
         },
         "A.COM 2026-03-01 20:00:00.000 110 200 300"},
        {"a new day: a metric not observed is -1",
         [&] {
             save("a.com", "2026-03-02 09:00:00", {{"google", 210}});
             save("a.com", "2026-03-03 09:00:00", {{"baidu", 130}, {"alexa", 290}});
             save("b.com", "2026-03-02 10:00:00", {{"baidu", 5}});
             return rows("a.com");
         },
         "A.COM 2026-03-01 20:00:00.000 110 200 300; a.com 2026-03-02 09:00:00.000 -1 210 -1; "
         "a.com 2026-03-03 09:00:00.000 130 -1 290"},
        {"latest known figures", [&] { return latest("A.com").substr(6); },
         "2026-03-03 09:00:00.000 130 210 290"},
        {"a site without rows", [&] { return latest("none.com") + " " + rows("none.com"); },
         "none none"},
        {"latest known figures of several sites at once, in the order asked",
         [&] {
             std::string text;
             for (const auto& site : FStore->LatestOf({"b.com", "none.com", "A.com"}))
                 text +=
                     site ? site->FigureDays[0] + " " + std::to_string(site->Row.Figures[0]) + "; "
                          : "none; ";
             return text;
         },
         "2026-03-02 5; none; 2026-03-03 130; "},
        {"metrics stored on a day",
         [&] {
             std::string text;
             for (const char* day : {"2026-03-01", "2026-03-02", "2026-03-03"}) {
                 text += std::string(day) + ":";
                 const auto stored = h.MetricsStoredOn({"a.com"}, At(day));
                 for (const TMetric* metric : stored.at(0))
                     text += " " + std::string(metric->Key);
                 text += ";";
             }
             return text;
         },
         "2026-03-01:;2026-03-02: google;2026-03-03: baidu alexa;"},
        {"figures as of a day",
         [&] {
             std::string text;
             for (const auto& figures : h.FiguresAsOf(
                      {{"a.com", "2026-02-28"}, {"a.com", "2026-03-01"}, {"a.com", "2026-03-02"}}))
                 text += figures ? std::to_string(figures->Baidu()) + " " +
                                       std::to_string(figures->Google()) + " " +
                                       std::to_string(figures->Alexa()) + "; "
                                 : "none; ";
             return text;
         },
         "none; 110 200 300; 110 210 300; "},
        {"chart points, broken where a row has no figure",
         [&] { return chart("a.com", "alexa") + "/ " + chart("a.com", "google"); },
         "300 |290 / 200 210 "},
        {"every row of some days, by site then date",
         [&] {
             std::string text;
             h.ForEachRow("2026-03-02", "2026-03-03",
                          [&](const TSearchDataItem& ARow) { text += Line(ARow) + "; "; });
             h.ForEachRow("", "2026-03-01",
                          [&](const TSearchDataItem& ARow) { text += Line(ARow) + "; "; });
             return text;
         },
         "a.com 2026-03-02 09:00:00.000 -1 210 -1; a.com 2026-03-03 09:00:00.000 130 -1 290; "
         "b.com 2026-03-02 10:00:00.000 5 -1 -1; A.COM 2026-03-01 20:00:00.000 110 200 300; "},
        {"row counts",
         [&] {
             return std::to_string(h.StoredRowCount("A.com")) + " " +
                    std::to_string(FStore->TotalRowCount());
         },
         "3 4"},
        {"quotes and other scripts are data; figures beyond 32 bits",
         [&] {
             std::string text;
             for (const std::string site : {"it's.com", "x' OR '1'='1", "中文.中国", "Ä.com"}) {
                 save(site, "2026-03-01 08:00:00", {{"google", 25150000000}});
                 text += latest(site) + "; ";
             }
             return text + latest("ä.com");
         },
         "it's.com 2026-03-01 08:00:00.000 -1 25150000000 -1; "
         "x' OR '1'='1 2026-03-01 08:00:00.000 -1 25150000000 -1; "
         "中文.中国 2026-03-01 08:00:00.000 -1 25150000000 -1; "
         "Ä.com 2026-03-01 08:00:00.000 -1 25150000000 -1; none"},
        {"deleting one row through the history view",
         [&] {
             h.ShowItems("a.com");
             h.DeleteRecord(1); // the middle day
             return rows("a.com");
         },
         "A.COM 2026-03-01 20:00:00.000 110 200 300; a.com 2026-03-03 09:00:00.000 130 -1 290"},
        {"deleting the latest row: the latest known figures come from the rows before it",
         [&] {
             const std::string before = latest("a.com").substr(6);
             h.ShowItems("a.com");
             h.DeleteRecord(0); // the newest
             return before + " / " + latest("a.com").substr(6);
         },
         "2026-03-03 09:00:00.000 130 200 290 / 2026-03-01 20:00:00.000 110 200 300"},
        {"deleting a site",
         [&] {
             h.DeleteWebsite("A.COM");
             h.DeleteWebsite("x' OR '1'='1");
             return rows("a.com") + " / " + latest("a.com") + " / " + rows("b.com") + " / " +
                    rows("it's.com");
         },
         "none / none / b.com 2026-03-02 10:00:00.000 5 -1 -1 / "
         "it's.com 2026-03-01 08:00:00.000 -1 25150000000 -1"},
        {"a unit of work not committed leaves nothing; an inner one commits into the outer",
         [&] {
             {
                 const auto outer = FStore->Begin();
                 save("c.com", "2026-03-01 08:00:00", {{"baidu", 1}});
                 {
                     const auto inner = FStore->Begin();
                     save("d.com", "2026-03-01 08:00:00", {{"baidu", 1}});
                 }
                 {
                     const auto inner = FStore->Begin();
                     save("e.com", "2026-03-01 08:00:00", {{"baidu", 1}});
                     inner->Commit();
                 }
                 outer->Commit();
             }
             {
                 const auto undone = FStore->Begin();
                 save("f.com", "2026-03-01 08:00:00", {{"baidu", 1}});
             }
             return std::to_string(h.StoredRowCount("c.com")) +
                    std::to_string(h.StoredRowCount("d.com")) +
                    std::to_string(h.StoredRowCount("e.com")) +
                    std::to_string(h.StoredRowCount("f.com"));
         },
         "1010"},
    };
    for (const TStep& step : steps)
        EXPECT_EQ(step.Do(), step.Expected) << step.What;
}

TEST_P(HistoryStoreTest, ASecondSaveOfTheDayGetsANewHigherID) {
    FHistory->SaveItemToDB(Observed("a.com", "2026-03-01 08:00:00", {{"baidu", 1}}));
    FHistory->LoadNewRecord("a.com");
    const int first = FHistory->GetItem(0)->ID();
    FHistory->SaveItemToDB(Observed("a.com", "2026-03-01 09:00:00", {{"baidu", 2}}));
    FHistory->LoadFromName("a.com");
    ASSERT_EQ(FHistory->Count(), 1);
    EXPECT_GT(FHistory->GetItem(0)->ID(), first);
}

// A failed query of a save is kept, the latest of its site and metric, until a figure of the
// metric saved from its time on supersedes it; removing the site removes it with its rows.
TEST_P(HistoryStoreTest, AFailureIsKeptUntilALaterFigureOfItsMetric) {
    const auto failed = [](const std::string& Site, const std::string& When,
                           const std::string& AKey, const std::string& AReason) {
        TSearchDataItem item = Observed(Site, When, {});
        FindMetric(AKey)->Outcome(item) = {ocFailed, AReason, At(When)};
        return item;
    };
    // An earlier run's failure, shown as such at start-up, is not saved again.
    TSearchDataItem shown = Observed("a.com", "2026-03-09 08:00:00", {});
    FindMetric("sogou")->Outcome(shown) = {ocFailed, "HTTP 503", At("2026-03-09 08:00:00")};
    FindMetric("sogou")->Outcome(shown).StoredDay = "2026-03-09";
    // The kept failures of a.com as "<metric> <day> <reason>; ", asked with a site that has none.
    const auto kept = [&] {
        const std::vector<TStoredFailures> failures = FStore->FailuresOf({"x.org", "A.com"});
        EXPECT_EQ(failures.size(), 2u);
        std::string text;
        for (const TMetric& metric : Metrics()) {
            const auto index = static_cast<size_t>(metric.Index);
            EXPECT_FALSE(failures[0][index]) << "x.org has no failure";
            if (const std::optional<TStoredFailure>& failure = failures[1][index])
                text += std::string(metric.Key) + " " + failure->Day + " " + failure->Reason + "; ";
        }
        return text.empty() ? "none" : text;
    };
    const std::string both = "google 2026-03-02 no figure on the page; alexa 2026-03-02 HTTP 429; ";
    struct TStep {
        const char* What;
        std::vector<TSearchDataItem> Saved;
        std::string Expected;
    };
    const TStep steps[] = {
        {"a failure",
         {failed("a.com", "2026-03-01 08:00:00", "google", "HTTP 404")},
         "google 2026-03-01 HTTP 404; "},
        {"an earlier failure is not the latest",
         {failed("A.COM", "2026-02-27 08:00:00", "google", "HTTP 500")},
         "google 2026-03-01 HTTP 404; "},
        {"later failures, of two metrics",
         {failed("a.com", "2026-03-02 09:00:00", "google", "no figure on the page"),
          failed("a.com", "2026-03-02 09:00:00", "alexa", "HTTP 429")},
         both},
        {"a figure of another metric",
         {Observed("a.com", "2026-03-03 08:00:00", {{"baidu", 5}})},
         both},
        {"a figure from before the failure",
         {Observed("a.com", "2026-03-02 08:00:00", {{"google", 6}})},
         both},
        {"an earlier run's failure", {shown}, both},
        {"a later figure",
         {Observed("a.com", "2026-03-02 10:00:00", {{"google", 7}})},
         "alexa 2026-03-02 HTTP 429; "},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.What);
        FStore->InTransaction([&] { FHistory->SaveItemsToDB(step.Saved); });
        EXPECT_EQ(kept(), step.Expected);
    }
    FStore->InTransaction([&] { FStore->DeleteSite("A.com"); });
    EXPECT_EQ(kept(), "none");
    EXPECT_EQ(FStore->RowCount("a.com"), 0);
}

// Another program (a scheduled vesk-cli) holds a write transaction on vesk.db for a while: a
// save waits for it to end, as the busy time-out promises, instead of failing at once.
TEST(HistoryOnSqlite, ASaveWaitsForAnotherProgramsWrite) {
    TempDir dir;
    const std::string file = dir.File("vesk.db");
    const auto store = OpenHistoryStore(file, true);
    TMemoryListView view;
    TMemoryChartView chart;
    THistoryData history(view, *store, chart);
    history.SaveItemToDB(Observed("a.com", "2026-03-01 08:00:00", {{"baidu", 1}}));

    std::promise<void> writing;
    std::thread other([&] {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO DATA (WebSite, Baidu) VALUES ('b.com', 5)",
                     nullptr, nullptr, nullptr);
        writing.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    });
    writing.get_future().wait();
    EXPECT_NO_THROW(history.SaveItemToDB(Observed("a.com", "2026-03-01 09:00:00", {{"baidu", 2}})));
    other.join();
    EXPECT_EQ(
        store->Latest("a.com").value().Row.Figures[static_cast<size_t>(FindMetric("baidu")->Index)],
        2);
    EXPECT_EQ(store->TotalRowCount(), 2);
}

// A run that crosses midnight: what was read before 00:00 is stored under that day, what was
// read after under the next, each with the same day's rules (a metric not read that day keeps
// the day's earlier figure).
TEST_P(HistoryStoreTest, ARunAcrossMidnightStoresEachObservationUnderItsDay) {
    FHistory->SaveItemToDB(Observed("a.com", "2026-03-01 08:00:00", {{"alexa", 7}, {"google", 5}}));
    TSearchDataItem run = Observed("a.com", "2026-03-01 23:30:00", {{"baidu", 10}, {"alexa", 8}});
    const TMetric& google = *FindMetric("google");
    google.SetValue(run, 6);
    google.Outcome(run) = {ocRead, "", At("2026-03-02 00:20:00"), false};
    EXPECT_TRUE(FHistory->SaveItemToDB(run));

    FHistory->LoadFromName("a.com");
    std::vector<std::string> rows;
    for (int i = 0; i < FHistory->Count(); ++i)
        rows.push_back(Line(*FHistory->GetItem(i)));
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"a.com 2026-03-01 23:30:00.000 10 5 8",
                                              "a.com 2026-03-02 00:20:00.000 -1 6 -1"}));
}

// A PostgreSQL server restarted by its administrator ("pg_ctl stop -m fast", then start): while
// it is away a read fails with the reason; once it is back the same store reads and saves as
// before, a save of many sites (sent in pipelines on statements prepared before the restart)
// included.
TEST(HistoryOnPostgres, AServerRestartLosesNoSaveAndLeavesTheConnectionUsable) {
    if (!Server().Available())
        GTEST_SKIP() << Server().Why();
    const auto store = OpenHistoryStore(FreshPostgres(), true);
    TMemoryListView view;
    TMemoryChartView chart;
    THistoryData history(view, *store, chart);
    const auto day = [](const std::string& AWhen, std::int64_t AFigure) {
        std::vector<TSearchDataItem> items;
        for (int i = 0; i < 600; ++i)
            items.push_back(
                Observed("site" + std::to_string(i) + ".com", AWhen, {{"baidu", AFigure}}));
        return items;
    };
    const std::vector<TSearchDataItem> first = day("2026-03-01 10:00:00", 1);
    const std::vector<TSearchDataItem> second = day("2026-03-02 10:00:00", 2);
    store->InTransaction([&] { history.SaveItemsToDB(first); });

    ASSERT_TRUE(Server().Stop()) << Server().Why();
    EXPECT_THROW(store->Rows("site1.com"), EDatabaseError);
    ASSERT_TRUE(Server().Start()) << Server().Why();
    EXPECT_NO_THROW(store->InTransaction([&] { history.SaveItemsToDB(second); }));
    EXPECT_EQ(store->TotalRowCount(), 1200);

    // A restart while the connection is idle shows only as the next statement runs.
    ASSERT_TRUE(Server().Stop()) << Server().Why();
    ASSERT_TRUE(Server().Start()) << Server().Why();
    EXPECT_EQ(store->Rows("site7.com").size(), 2u);
    ASSERT_TRUE(Server().Stop()) << Server().Why();
    ASSERT_TRUE(Server().Start()) << Server().Why();
    history.SaveItemsToDB(day("2026-03-03 10:00:00", 3));
    EXPECT_EQ(store->TotalRowCount(), 1800);
    EXPECT_EQ(store->Latest("site599.com").value().Row.Figures[0], 3);
}

// The days of a team database are those of the connection's time zone (timezone= of vesk.ini,
// else the server's): one instant falls on different days for zones 26 hours apart, and a
// zone the server does not know is refused with its name.
TEST(HistoryOnPostgres, DaysAreCountedInTheChosenTimeZone) {
    if (!Server().Available())
        GTEST_SKIP() << Server().Why();
    const std::string address = FreshPostgres();
    OpenHistoryStore(address, true);
    const TDateTime noon =
        std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours(12);
    const auto west = OpenHistoryStore(address, false, "Etc/GMT+12");
    const auto east = OpenHistoryStore(address, false, "Pacific/Kiritimati");
    EXPECT_EQ(west->DaysOf({noon}), std::vector<std::string>{"2026-03-01"});
    EXPECT_EQ(east->DaysOf({noon}), std::vector<std::string>{"2026-03-02"});
    east->SaveDay("a.com", noon, {7});
    EXPECT_EQ(east->Latest("a.com").value().FigureDays[0], "2026-03-02");
    EXPECT_EQ(west->Latest("a.com").value().FigureDays[0], "2026-03-01");
    EXPECT_EQ(west->Latest("a.com").value().Row.Time, noon);
    try {
        OpenHistoryStore(address, false, "Nowhere/Land");
        ADD_FAILURE() << "an unknown time zone was taken";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("timezone=Nowhere/Land"), std::string::npos)
            << e.what();
    }
}

// A server that takes the connection and never answers (a hung machine, a firewall that drops
// what follows) is given up within seconds, with the reason, instead of holding the program.
TEST(HistoryOnPostgres, AServerThatNeverAnswersIsGivenUp) {
    const vesk::test::TSilentServer server;
    const std::string url =
        "postgresql://vesk@127.0.0.1:" + std::to_string(server.Port()) + "/vesk";
    try {
        OpenHistoryStore(url);
        ADD_FAILURE() << "a silent server was taken for a database";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("timeout"), std::string::npos) << e.what();
    }
}

// Two machines (here two connections in two threads) save the same sites on the same day, each
// its own metric: every site ends with one row of the day holding both machines' figures.
TEST(HistoryOnPostgres, TwoConnectionsSavingTheSameSiteAndDayLoseNothing) {
    if (!Server().Available())
        GTEST_SKIP() << Server().Why();
    const std::string address = FreshPostgres();
    const auto store = OpenHistoryStore(address, true);
    constexpr int kSites = 200;
    // The records are made first: reading a local time (mktime) is no business of the threads.
    const auto records = [&](const std::string& AMetric) {
        std::vector<TSearchDataItem> items;
        for (int i = 0; i < kSites; ++i)
            items.push_back(Observed("site" + std::to_string(i) + ".com", "2026-03-01 10:00:00",
                                     {{AMetric, i}}));
        return items;
    };
    const auto machine = [&](const std::vector<TSearchDataItem>& AItems) {
        const std::unique_ptr<THistoryStore> own = OpenHistoryStore(address);
        TMemoryListView view;
        TMemoryChartView chart;
        THistoryData history(view, *own, chart);
        for (const TSearchDataItem& item : AItems)
            history.SaveItemToDB(item);
    };
    const std::vector<TSearchDataItem> baiduItems = records("baidu");
    const std::vector<TSearchDataItem> googleItems = records("google");
    std::thread baidu(machine, std::cref(baiduItems));
    std::thread google(machine, std::cref(googleItems));
    baidu.join();
    google.join();
    EXPECT_EQ(store->TotalRowCount(), kSites);
    for (int i = 0; i < kSites; ++i) {
        const std::vector<THistoryRow> rows = store->Rows("site" + std::to_string(i) + ".com");
        ASSERT_EQ(rows.size(), 1u) << i;
        EXPECT_EQ(rows[0].Figures[static_cast<size_t>(FindMetric("baidu")->Index)], i);
        EXPECT_EQ(rows[0].Figures[static_cast<size_t>(FindMetric("google")->Index)], i);
    }
}

// Saves sent together, one of which the server refuses (a domain that is no UTF-8), among more
// than one pipeline's worth: the error names the cause, the unit of work leaves nothing, and the
// connection serves the next save.
TEST(HistoryOnPostgres, ASaveRefusedAmongManyLeavesNothing) {
    if (!Server().Available())
        GTEST_SKIP() << Server().Why();
    const auto store = OpenHistoryStore(FreshPostgres(), true);
    std::vector<TDaySave> saves;
    for (int i = 0; i < 600; ++i)
        saves.push_back({"site" + std::to_string(i) + ".com", At("2026-03-01 10:00:00"), {}});
    saves[300].Site = "bad\xff.com";
    {
        const auto transaction = store->Begin();
        try {
            store->SaveDays(saves);
            ADD_FAILURE() << "the refused save was not reported";
        } catch (const EDatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find("UTF8"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(store->TotalRowCount(), 0);
    saves.erase(saves.begin() + 300);
    store->SaveDays(saves);
    EXPECT_EQ(store->TotalRowCount(), 599);
    EXPECT_EQ(store->Latest("site599.com").value().Row.Time, At("2026-03-01 10:00:00"));
}

// Another tool that changes rows in place (the program replaces a day's row only with the
// figures it keeps): the latest known figures follow a figure taken out, a row moved back in
// time and a row moved to another site.
TEST(HistoryOnPostgres, LatestFiguresFollowRowsChangedInPlace) {
    if (!Server().Available())
        GTEST_SKIP() << Server().Why();
    const std::string address = FreshPostgres();
    const auto store = OpenHistoryStore(address, true);
    const size_t baidu = static_cast<size_t>(FindMetric("baidu")->Index);
    const auto save = [&](const std::string& ASite, const char* AWhen, std::int64_t AFigure) {
        TObservedFigures figures;
        figures[baidu] = AFigure;
        store->SaveDay(ASite, At(AWhen), figures);
    };
    save("a.com", "2026-03-01 08:00:00", 10);
    save("a.com", "2026-03-02 08:00:00", 20);
    save("b.com", "2026-03-01 08:00:00", 5);
    const auto latest = [&](const std::string& ASite) {
        const auto figures = store->Latest(ASite);
        return figures ? DateTimeToSQL(figures->Row.Time) + " " +
                             std::to_string(figures->Row.Figures[baidu]) + "@" +
                             figures->FigureDays[baidu]
                       : std::string("none");
    };
    TPgConnection tool(address);
    tool.Exec("UPDATE data SET baidu = -1 WHERE site_key = 'a.com' AND day = '2026-03-02'");
    EXPECT_EQ(latest("a.com"), "2026-03-02 08:00:00.000 10@2026-03-01");
    tool.Exec("UPDATE data SET riqi = '2026-02-01 08:00' WHERE site_key = 'a.com' AND "
              "day = '2026-03-02'");
    EXPECT_EQ(latest("a.com"), "2026-03-01 08:00:00.000 10@2026-03-01");
    tool.Exec("UPDATE data SET website = 'b.com', site_key = 'b.com', riqi = '2026-03-05 08:00', "
              "baidu = 7 WHERE site_key = 'a.com' AND day = '2026-03-01'");
    EXPECT_EQ(latest("a.com"), "2026-02-01 08:00:00.000 -1@");
    EXPECT_EQ(latest("b.com"), "2026-03-05 08:00:00.000 7@2026-03-05");
}

// A team database as the version before kept it: local times without their zone, the day a
// generated column, runs without a day, no table latest. Opening it brings it up to date in
// place: every row keeps its figures, date and day, and saves and shared runs work on it.
TEST(HistoryOnPostgres, ADatabaseOfTheEarlierVersionIsBroughtUpToDate) {
    if (!Server().Available())
        GTEST_SKIP() << Server().Why();
    const std::string address = FreshPostgres();
    {
        TPgConnection earlier(address);
        std::string figures;
        for (const TMetric& metric : Metrics())
            figures +=
                ", " + SiteKey(std::string(metric.HistoryColumn)) + " BIGINT NOT NULL DEFAULT -1";
        earlier.Exec("CREATE TABLE data (id INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                     "website TEXT NOT NULL, site_key TEXT NOT NULL, riqi TIMESTAMP(3) NOT NULL, "
                     "day DATE GENERATED ALWAYS AS (riqi::date) STORED" +
                     figures + ", CONSTRAINT data_site_day UNIQUE (site_key, day))");
        earlier.Exec("CREATE TABLE sites (id INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY "
                     "KEY, website TEXT NOT NULL, site_key TEXT NOT NULL UNIQUE)");
        earlier.Exec("CREATE TABLE runs (id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                     "started TIMESTAMPTZ NOT NULL DEFAULT now(), started_by TEXT NOT NULL)");
        earlier.Exec("CREATE TABLE run_items (id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
                     "run_id BIGINT NOT NULL REFERENCES runs (id) ON DELETE CASCADE, website TEXT "
                     "NOT NULL, metric TEXT NOT NULL, state TEXT NOT NULL DEFAULT 'queued', owner "
                     "TEXT, lease_until TIMESTAMPTZ, claims INTEGER NOT NULL DEFAULT 0, outcome "
                     "TEXT, figure BIGINT, reason TEXT, ended TIMESTAMP(3), UNIQUE (run_id, "
                     "website, metric))");
        earlier.Exec("INSERT INTO data (website, site_key, riqi, baidu) VALUES "
                     "('A.com', 'a.com', '2026-03-01 08:00:00', 10), "
                     "('A.com', 'a.com', '2026-03-02 23:30:00', 20)");
        earlier.Exec("INSERT INTO runs (started, started_by) VALUES "
                     "(now() - interval '2 days', 'old')");
        earlier.Exec(
            "INSERT INTO run_items (run_id, website, metric) VALUES (1, 'a.com', 'baidu')");
    }
    const auto store = OpenHistoryStore(address);
    const auto dated = [&](const std::string& ASite) {
        std::string text;
        for (const THistoryRow& row : store->Rows(ASite))
            text += DateTimeToSQL(row.Time) + " " + std::to_string(row.Figures[0]) + "; ";
        return text;
    };
    EXPECT_EQ(dated("a.com"), "2026-03-01 08:00:00.000 10; 2026-03-02 23:30:00.000 20; ");
    EXPECT_EQ(store->Latest("a.com").value().FigureDays[0], "2026-03-02");
    store->SaveDay("a.com", At("2026-03-02 23:40:00"), {30});
    EXPECT_EQ(dated("a.com"), "2026-03-01 08:00:00.000 10; 2026-03-02 23:40:00.000 30; ");
    // Failures are kept from now on.
    store->SaveFailures({{"A.com", FindMetric("google"), At("2026-03-02 23:50:00"), "HTTP 404"}});
    const std::optional<TStoredFailure> failure =
        store->FailuresOf({"a.com"}).at(0)[static_cast<size_t>(FindMetric("google")->Index)];
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Day + " " + failure->Reason, "2026-03-02 HTTP 404");
    // Opened again as it is now: nothing more to do.
    EXPECT_TRUE(dynamic_cast<TPgStore&>(*store).SchemaIsCurrent());
    TSharedRun machine(address, std::chrono::seconds(60));
    EXPECT_TRUE(machine.Join({{"a.com", "baidu"}}, {"baidu"}));
    EXPECT_EQ(machine.Claim({"baidu"}, 5).size(), 1u) << "a new run, not the one of two days ago";
}

// Every row, as ForEachRow gives it with its ID.
std::string Dump(THistoryStore& AStore) {
    std::string text;
    AStore.ForEachRow({}, {}, [&](const THistoryRow& ARow) {
        text += std::to_string(ARow.ID) + ' ' + ARow.WebSite + ' ' + DateTimeToSQL(ARow.Time);
        for (const std::int64_t figure : ARow.Figures)
            text += ' ' + std::to_string(figure);
        text += '\n';
    });
    return text;
}

// A vesk.db of an earlier version, with table DATA alone or without the kept failures, opens
// with every row as it was and keeps failures from then on.
TEST(HistoryOnSqlite, AnOlderDatabaseIsBroughtUpToDateOnOpen) {
    const struct {
        const char* What;
        const char* Change;
    } earlier[] = {
        {"without failures", "DROP TABLE FAILURE"},
        {"table DATA alone", "DROP TABLE FAILURE; DROP TABLE LATEST; DROP TRIGGER "
                             "DATA_latest_insert; DROP TRIGGER DATA_latest_delete; DROP TRIGGER "
                             "DATA_latest_update"},
    };
    for (const auto& version : earlier) {
        SCOPED_TRACE(version.What);
        TempDir dir;
        const std::string file = dir.File("vesk.db");
        CreateHistoryDatabase(file);
        {
            TConnection connection(file);
            connection.Execute(version.Change);
            connection.Execute("INSERT INTO DATA (WebSite, riqi, Baidu, Google) VALUES "
                               "('a.com', '2026-03-01 08:00:00.000', 10, 7), "
                               "('a.com', '2026-03-02 08:00:00.000', 20, -1), "
                               "('b.com', '2026-03-02 09:00:00.000', 30, 8)");
        }
        const auto store = OpenHistoryStore(file);
        EXPECT_EQ(Dump(*store), "1 a.com 2026-03-01 08:00:00.000 10 -1 -1 7 -1 -1 -1 -1 -1\n"
                                "2 a.com 2026-03-02 08:00:00.000 20 -1 -1 -1 -1 -1 -1 -1 -1\n"
                                "3 b.com 2026-03-02 09:00:00.000 30 -1 -1 8 -1 -1 -1 -1 -1\n");
        EXPECT_EQ(store->Latest("a.com").value().Row.Figures[3], 7);
        store->SaveFailures(
            {{"b.com", FindMetric("google"), At("2026-03-03 08:00:00"), "HTTP 404"}});
        const std::optional<TStoredFailure> failure =
            store->FailuresOf({"B.com"}).at(0)[static_cast<size_t>(FindMetric("google")->Index)];
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->Day + " " + failure->Reason, "2026-03-03 HTTP 404");
    }
}

// 100,000 rows go from SQLite to PostgreSQL and back unchanged, IDs included; a save afterwards
// gets a new ID on either side; a database that holds rows is not copied into.
TEST(HistoryMigration, RowsRoundTripBetweenTheStores) {
    if (!Server().Available())
        GTEST_SKIP() << Server().Why();
    TempDir dir;
    const auto sqlite = OpenHistoryStore(dir.File("from.db"), true);
    {
        const auto transaction = sqlite->Begin();
        const auto writer = sqlite->CopyIn();
        THistoryRow row;
        for (int site = 0; site < 1000; ++site)
            for (int day = 0; day < 100; ++day) {
                row.ID = site * 100 + day + 1;
                row.WebSite = site % 7 == 0 ? "it's\t" + std::to_string(site) + "\\.中国"
                                            : "site" + std::to_string(site) + ".com";
                row.Time = At("2025-01-01 10:00:00.123") + std::chrono::days(day);
                for (size_t m = 0; m < row.Figures.size(); ++m)
                    row.Figures[m] = (m == 3 ? 25150000000 : 0) + site * day - (day % 3 == 0);
                writer->Add(row);
            }
        writer->Finish();
        transaction->Commit();
    }
    const auto postgres = OpenHistoryStore(FreshPostgres(), true);
    const auto back = OpenHistoryStore(dir.File("back.db"), true);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(CopyHistory(*sqlite, *postgres), 100000);
    EXPECT_EQ(CopyHistory(*postgres, *back), 100000);
    RecordProperty("RoundTripMilliseconds",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - started)
                                        .count()));
    const std::string rows = Dump(*sqlite);
    EXPECT_EQ(Dump(*postgres), rows);
    EXPECT_EQ(Dump(*back), rows);
    // The copied rows' latest known figures, which each store keeps apart from the rows.
    std::vector<std::string> sites;
    for (int site = 0; site < 1000; site += 37)
        sites.push_back(site % 7 == 0 ? "it's\t" + std::to_string(site) + "\\.中国"
                                      : "site" + std::to_string(site) + ".com");
    const auto latestText = [&](THistoryStore& AStore) {
        std::string text;
        for (const auto& latest : AStore.LatestOf(sites)) {
            text += std::to_string(latest.value().Row.ID);
            for (size_t m = 0; m < latest->Row.Figures.size(); ++m)
                text += ' ' + std::to_string(latest->Row.Figures[m]) + '@' + latest->FigureDays[m];
            text += '\n';
        }
        return text;
    };
    EXPECT_EQ(latestText(*postgres), latestText(*sqlite));
    EXPECT_EQ(latestText(*back), latestText(*sqlite));

    for (THistoryStore* store : {postgres.get(), back.get()}) {
        store->SaveDay("new.com", At("2026-01-01 08:00:00"), {});
        EXPECT_EQ(store->Rows("new.com").at(0).ID, 100001) << store->Name();
    }
    EXPECT_THROW(CopyHistory(*sqlite, *postgres), EDatabaseError);
    EXPECT_EQ(postgres->TotalRowCount(), 100001);
}

// The site list in the database: one list, in the order added, for every connection; a removal
// belongs to the caller's transaction.
TEST(SiteListOnPostgres, OneListForEveryConnectionInTheOrderAdded) {
    if (!Server().Available())
        GTEST_SKIP() << Server().Why();
    const auto one = OpenHistoryStore(FreshPostgres(), true);
    TPgStore other(Server().Url());
    ASSERT_NE(one->SiteList(), nullptr);
    TSiteList& list = *one->SiteList();
    EXPECT_TRUE(list.Sites().empty());

    // Quotes and backslashes travel inside the one array parameter unchanged.
    list.AddSites({"b.com", "a.com", "we\"ird\\.com", "B.COM"});
    other.AddSites({"A.com", "c.com"});
    const std::vector<std::string> all{"b.com", "a.com", "we\"ird\\.com", "c.com"};
    EXPECT_EQ(other.Sites(), all);
    EXPECT_EQ(list.Sites(), all);

    one->SaveDay("a.com", At("2026-03-01 08:00:00"), {});
    {
        const auto undone = one->Begin();
        one->DeleteSite("A.COM");
        list.RemoveSite("A.COM");
    }
    EXPECT_EQ(other.Sites(), all) << "a removal that is not committed leaves the site";
    EXPECT_EQ(other.RowCount("a.com"), 1);
    const auto removal = one->Begin();
    one->DeleteSite("a.com");
    list.RemoveSite("a.com");
    removal->Commit();
    EXPECT_EQ(other.Sites(), (std::vector<std::string>{"b.com", "we\"ird\\.com", "c.com"}));
    EXPECT_EQ(other.RowCount("a.com"), 0);

    TempDir dir;
    EXPECT_EQ(OpenHistoryStore(dir.File("vesk.db"), true)->SiteList(), nullptr)
        << "beside a SQLite file the list stays WebSite.xml";
}

TEST(HistoryAddress, PasswordsAreMaskedWhereverAnAddressIsQuoted) {
    struct TCase {
        std::string Address;
        std::string Masked;
    };
    const TCase cases[] = {
        {"postgresql://vesk:s3cret@db.example.org:5432/vesk",
         "postgresql://vesk:***@db.example.org:5432/vesk"},
        {"postgres://vesk:p%40ss@db/vesk?password=other&sslmode=require",
         "postgres://vesk:***@db/vesk?password=***&sslmode=require"},
        {"postgresql://vesk@db/vesk", "postgresql://vesk@db/vesk"},
        {"postgresql://db/vesk?sslmode=require&password=x",
         "postgresql://db/vesk?sslmode=require&password=***"},
        {"/srv/vesk:s3cret@x.db", "/srv/vesk:s3cret@x.db"}, // a file name is no address
        // An '@' of the password written as it is: the user information ends at the last one.
        {"postgresql://vesk:Qp@Leak-333@db.example.org/vesk",
         "postgresql://vesk:***@db.example.org/vesk"},
        {"postgresql://vesk:a@b@db?sslmode=require", "postgresql://vesk:***@db?sslmode=require"},
        {"postgresql://db/vesk?application_name=a@b", "postgresql://db/vesk?application_name=a@b"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(MaskPassword(c.Address), c.Masked);
        EXPECT_EQ(MaskPasswords("cannot read '" + c.Address + "': refused"),
                  "cannot read '" + c.Masked + "': refused");
    }
    EXPECT_EQ(AddressPasswords("postgres://vesk:p%40ss@db/vesk"),
              (std::vector<std::string>{"p%40ss", "p@ss"}));
    // A program's own argument, wiped in place: as long as it was, every password character
    // overwritten.
    std::string argument = "--db=postgresql://vesk:Qp@Leak-333@db/vesk?password=x";
    WipePasswords(argument.data());
    EXPECT_EQ(argument, "--db=postgresql://vesk:***********@db/vesk?password=*");

    // A connection that fails names the address, never its password.
    try {
        TPgConnection connection("postgresql://vesk:s3cret@127.0.0.1:1/vesk?connect_timeout=2");
        FAIL() << "connected to port 1";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("vesk:***@127.0.0.1:1"), std::string::npos)
            << e.what();
    }
}

TEST(HistoryAddress, TheCommandLineTheEnvironmentVeskIniThenVeskDb) {
    TempDir dir;
    const std::string folder = dir.Path() + "/";
    ::unsetenv("VESK_DATABASE");
    EXPECT_EQ(HistoryAddress(folder), folder + "vesk.db");
    vesk::test::WriteFile(dir.File("vesk.ini"), "[window]\ndatabase=not-this.db\n");
    EXPECT_EQ(HistoryAddress(folder), folder + "vesk.db");
    vesk::test::WriteFile(dir.File("vesk.ini"), "database = team.db\n[window]\nx=1\n");
    EXPECT_EQ(HistoryAddress(folder), folder + "team.db");
    vesk::test::WriteFile(dir.File("vesk.ini"),
                          "; team\n[Vesk]\ndatabase=postgresql://vesk@db/vesk\n");
    EXPECT_EQ(HistoryAddress(folder), "postgresql://vesk@db/vesk");
    ::setenv("VESK_DATABASE", "postgresql://env@db/vesk", 1);
    EXPECT_EQ(HistoryAddress(folder), "postgresql://env@db/vesk");
    EXPECT_EQ(HistoryAddress(folder, "other.db"), "other.db");
    ::unsetenv("VESK_DATABASE");
}

} // namespace
