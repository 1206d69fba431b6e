/*
 * Exercises the history store against a real SQLite file in a temporary folder. It covers opening
 * and creating the database, the query wrapper, keeping at most one row per site and calendar day,
 * and the latest known figures kept beside the rows. It also covers drawing rows into in-memory
 * list and chart views. The fixture creates and opens the database, then gives THistoryData its
 * query and both views, so each test drives THistoryData and reads back the views, the loaded list
 * or the table.
 */
#include "core/history/HistoryData.h"
#include "core/store/Database.h"
#include "core/sql/Query.h"
#include "core/ui/MemoryChartView.h"
#include "core/ui/MemoryListView.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace vesk;
using vesk::test::TempDir;

namespace {

// A text that does not parse fails the test but still returns the zero-initialised value, so the
// test keeps running.
TDateTime At(const std::string& LocalText) {
    TDateTime value{};
    EXPECT_TRUE(TryStrToDateTime(LocalText, value)) << LocalText;
    return value;
}

// A record whose nine figures were all read at When.
TSearchDataItem Item(const std::string& Site, const std::string& When, std::int64_t Baidu) {
    TSearchDataItem item;
    item.SetWebSite(Site);
    item.SetTime(At(When));
    // Each metric's outcome is marked read at When, so a save treats every figure as observed.
    // Tests clear or fail single outcomes to make a metric unobserved.
    for (const TMetric& metric : Metrics())
        metric.Outcome(item) = {ocRead, "", At(When), false};
    // Each figure is Baidu plus a fixed offset, except GooglePR, which is always 5. Later
    // expectations such as 106, 14 or 11 come from these offsets.
    item.SetBaidu(Baidu);
    item.SetBaiduF(Baidu + 1);
    item.SetBaiduLast(Baidu + 2);
    item.SetGoogle(Baidu + 3);
    item.SetGoogleF(Baidu + 4);
    item.SetGooglePR(5);
    item.SetAlexa(Baidu + 6);
    item.SetSogou(Baidu + 7);
    item.SetSogouF(Baidu + 8);
    return item;
}

// Members are built in declaration order: the folder before the connection that the constructor
// opens in it, and the query and both views before THistoryData, which takes references to them.
// Reordering them would hand THistoryData objects not yet built.
class HistoryDataTest : public ::testing::Test {
protected:
    HistoryDataTest() {
        CreateHistoryDatabase(FileName());
        FConnection.Open(FileName());
    }
    std::string FileName() const { return FDir.File(kHistoryDatabaseName); }

    // Every stored row of the site, oldest first, as "riqi Baidu".
    std::vector<std::string> Stored(const std::string& Site) {
        // Uses a query of its own, so reading the table does not disturb the query THistoryData
        // works with.
        TQuery query(FConnection);
        query.SetSQL("SELECT riqi, Baidu FROM DATA WHERE WebSite = ? ORDER BY riqi");
        query.SetParam(1, Site);
        query.Open();
        std::vector<std::string> rows;
        for (; !query.Eof(); query.Next())
            rows.push_back(query.FieldByName("riqi").AsString() + " " +
                           query.FieldByName("baidu").AsString());
        return rows;
    }

    TempDir FDir;
    TConnection FConnection;
    TQuery FQuery{FConnection};
    TMemoryListView FView;
    TMemoryChartView FChart;
    THistoryData FHistory{FView, FQuery, FChart};
};

TEST(HistoryDatabase, OpeningAMissingFileFailsWithoutCreatingIt) {
    TempDir dir;
    TConnection connection;
    // Opening a missing file throws and leaves no file behind, whereas a plain sqlite3_open would
    // create one. Only CreateHistoryDatabase makes the file.
    EXPECT_THROW(connection.Open(dir.File("vesk.db")), EDatabaseError);
    EXPECT_FALSE(connection.Connected());
    EXPECT_FALSE(std::filesystem::exists(dir.File("vesk.db")));
}

// What is named as the history but holds none is refused as it opens, saying what it is, not
// later in words about a missing table; nothing is written to it.
TEST(HistoryDatabase, OpeningWhatHoldsNoHistoryNamesWhatItIs) {
    TempDir dir;
    test::WriteFile(dir.File("empty.db"), "");
    {
        sqlite3* other = nullptr;
        // Uses the SQLite API directly to make a valid database that holds only an unrelated
        // table.
        ASSERT_EQ(sqlite3_open(dir.File("other.db").c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE NOTES (Text TEXT)", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(other);
    }
    std::filesystem::create_directory(dir.File("folder.db"));
    ASSERT_EQ(::mkfifo(dir.File("pipe.db").c_str(), 0600), 0);
    struct TCase {
        std::string File;
        std::string Problem;
    };
    for (const TCase& c : {
             TCase{dir.File("empty.db"),
                   "an empty file, not a history database (create it with 'vesk-cli init')"},
             TCase{dir.File("other.db"), "the file is not a history database"},
             TCase{dir.File("folder.db"), "it is a folder, not a history database file"},
             TCase{dir.File("pipe.db"), "it is a named pipe, not a history database file"},
             TCase{"/dev/zero", "it is a character device, not a history database file"},
         }) {
        SCOPED_TRACE(c.File);
        TConnection connection;
        try {
            connection.Open(c.File);
            ADD_FAILURE() << "opened";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open " + c.File + ": " + c.Problem);
            // DatabaseProblem gives back the problem part of the message without the "Cannot open"
            // prefix and the path.
            EXPECT_EQ(DatabaseProblem(e), c.Problem);
        }
        EXPECT_FALSE(connection.Connected());
    }
    // The refused empty file is still empty, so the failed open wrote nothing to it.
    EXPECT_EQ(test::ReadFile(dir.File("empty.db")), "");
    // Made into a history database, the empty file opens.
    CreateHistoryDatabase(dir.File("empty.db"));
    TConnection made(dir.File("empty.db"));
    EXPECT_TRUE(made.Connected());
}

TEST_F(HistoryDataTest, CreatingTheSchemaAgainKeepsTheRows) {
    FHistory.SaveItemToDB(Item("a.com", "2026-03-01 10:00:00", 1));
    CreateHistoryDatabase(FileName());
    EXPECT_EQ(Stored("a.com").size(), 1u);
}

// The reads and the day's delete of the normal path are index look-ups, not table scans.
TEST_F(HistoryDataTest, SiteLookupsUseTheIndex) {
    // Each plan must name the DATA_WebSite_riqi index searched by WebSite and must not include a
    // TEMP B-TREE, which SQLite reports when it has to sort rows itself. The delete matches a
    // calendar day as a half-open riqi range, which keeps it an index range.
    for (const char* sql : {"SELECT * FROM DATA WHERE WebSite = 'a' ORDER BY riqi DESC, ID DESC",
                            "SELECT riqi, Baidu FROM DATA WHERE WebSite = 'a' ORDER BY riqi, ID",
                            "DELETE FROM DATA WHERE WebSite = 'a' AND riqi >= date('2026-01-01')"
                            " AND riqi < date('2026-01-01', '+1 day')",
                            // How the latest known figures are looked up again after a delete.
                            "SELECT d.Baidu FROM DATA d WHERE d.WebSite = 'a' AND d.Baidu <> -1"
                            " ORDER BY d.riqi DESC, d.ID DESC LIMIT 1"}) {
        TQuery plan(FConnection);
        plan.SetSQL(std::string("EXPLAIN QUERY PLAN ") + sql);
        plan.Open();
        std::string detail;
        for (; !plan.Eof(); plan.Next())
            detail += plan.FieldByName("detail").AsString() + "; ";
        EXPECT_NE(detail.find("INDEX DATA_WebSite_riqi (WebSite=?"), std::string::npos)
            << detail;
        EXPECT_EQ(detail.find("TEMP B-TREE"), std::string::npos) << detail;
    }
}

TEST(HistoryDateText, RoundTripsLocalTimeToTheMillisecond) {
    for (const char* text : {"2026-03-01 00:00:00.000", "2026-12-31 23:59:59.999",
                             "1970-01-01 00:00:00.000", "2024-02-29 12:34:56.007"}) {
        TDateTime value{};
        ASSERT_TRUE(TryStrToDateTime(text, value)) << text;
        EXPECT_EQ(DateTimeToSQL(value), text);
    }
    TDateTime value{};
    ASSERT_TRUE(TryStrToDateTime("2026-03-01", value));
    EXPECT_EQ(DateTimeToSQL(value), "2026-03-01 00:00:00.000");
    for (const char* bad : {"", "2026-02-30 10:00:00", "2026-13-01", "2026-03-01 24:00:00",
                            "2026-03-01 10:00:00.5", "2026-03-01 10:00:00x", "3/1/2026"})
        EXPECT_FALSE(TryStrToDateTime(bad, value)) << bad;
}

TEST_F(HistoryDataTest, QueryReadsEveryRowAndNullsAsZero) {
    // Rows inserted with plain SQL leave riqi and Baidu NULL in one row, and every column not
    // named at its default.
    FConnection.Execute("INSERT INTO DATA(WebSite, riqi, Baidu) VALUES ('a.com', NULL, NULL),"
                        " ('a.com', '2026-01-02 03:04:05.006', 7), ('b.com', NULL, 1)");
    FQuery.SetSQL("SELECT * FROM DATA WHERE WebSite = :site ORDER BY ID");
    // "A.COM" finds the rows stored as a.com, because the site comparison ignores ASCII case.
    FQuery.SetParam(":site", std::string("A.COM"));
    FQuery.Open();
    ASSERT_EQ(FQuery.RecordCount(), 2);
    // A NULL figure reports IsNull yet reads as 0, and a NULL date reads as the zero TDateTime.
    // BaiduZj, left out of the insert, reads -1.
    EXPECT_TRUE(FQuery.FieldByName("BAIDU").IsNull());
    EXPECT_EQ(FQuery.FieldByName("Baidu").AsInteger(), 0);
    EXPECT_EQ(FQuery.FieldByName("riqi").AsDateTime(), TDateTime{});
    EXPECT_EQ(FQuery.FieldByName("BaiduZj").AsInteger(), -1);
    FQuery.Next();
    EXPECT_EQ(FQuery.FieldByName("Baidu").AsInteger(), 7);
    EXPECT_EQ(DateTimeToSQL(FQuery.FieldByName("riqi").AsDateTime()), "2026-01-02 03:04:05.006");
    // Unknown columns, reads past the last row, unknown parameter names and parameter indexes out
    // of range all throw EDatabaseError instead of returning defaults.
    EXPECT_THROW(FQuery.FieldByName("NoSuchColumn"), EDatabaseError);
    FQuery.Next();
    EXPECT_TRUE(FQuery.Eof());
    EXPECT_THROW(FQuery.FieldByName("Baidu"), EDatabaseError);
    EXPECT_THROW(FQuery.SetParam(":other", 1), EDatabaseError);
    EXPECT_THROW(FQuery.SetParam(2, 1), EDatabaseError);
    FQuery.Close();
    EXPECT_TRUE(FQuery.Eof());
    // SetSQL fails at once for a missing table, before any Open.
    EXPECT_THROW(FQuery.SetSQL("SELECT * FROM NOTHING"), EDatabaseError);
}

// The main window opens the connection again after the query was made.
TEST_F(HistoryDataTest, TheQueryFollowsTheConnectionToAnotherFile) {
    FHistory.SaveItemToDB(Item("a.com", "2026-03-01 10:00:00", 1));
    FHistory.LoadNewRecord("a.com");
    const std::string other = FDir.File("other.db");
    CreateHistoryDatabase(other);
    FConnection.Open(other);
    // The first LoadNewRecord ran on the first file. After Open switches the connection to the
    // empty file, the same call finds nothing, so the query reads whatever file the connection has
    // open.
    FHistory.LoadNewRecord("a.com");
    EXPECT_EQ(FHistory.Count(), 0);
}

TEST_F(HistoryDataTest, ATransactionThatIsNotCommittedLeavesNothing) {
    {
        TTransaction outer(FConnection);
        FHistory.SaveItemToDB(Item("a.com", "2026-03-01 10:00:00", 1));
        {
            TTransaction inner(FConnection);
            FHistory.SaveItemToDB(Item("b.com", "2026-03-01 10:00:00", 1));
        }
        // The inner transaction ended without Commit, and b.com is already gone while the outer
        // one is still open, so only the inner part was undone. a.com survives because the outer
        // transaction commits.
        EXPECT_TRUE(Stored("b.com").empty());
        outer.Commit();
    }
    EXPECT_EQ(Stored("a.com").size(), 1u);
    {
        TTransaction outer(FConnection);
        FHistory.SaveItemToDB(Item("c.com", "2026-03-01 10:00:00", 1));
    }
    EXPECT_TRUE(Stored("c.com").empty());
}

TEST_F(HistoryDataTest, OneRowPerSiteAndCalendarDay) {
    FHistory.SaveItemToDB(Item("a.com", "2026-03-01 00:00:00", 1));
    FHistory.SaveItemToDB(Item("b.com", "2026-03-01 09:00:00", 50));
    FHistory.SaveItemToDB(Item("a.com", "2026-02-28 23:59:59.999", 2));
    // A later save of the same site on the same calendar day replaces its row, even with the site
    // in other case. One millisecond before midnight and midnight of the next day each count as
    // their own day, and b.com's row is untouched.
    FHistory.SaveItemToDB(Item("A.COM", "2026-03-01 23:59:59.999", 3));
    FHistory.SaveItemToDB(Item("a.com", "2026-03-02 00:00:00", 4));
    EXPECT_EQ(Stored("a.com"),
              (std::vector<std::string>{"2026-02-28 23:59:59.999 2", "2026-03-01 23:59:59.999 3",
                                        "2026-03-02 00:00:00.000 4"}));
    EXPECT_EQ(Stored("b.com"), std::vector<std::string>{"2026-03-01 09:00:00.000 50"});
}

TEST_F(HistoryDataTest, ASecondSaveOfTheDayGetsANewID) {
    FHistory.SaveItemToDB(Item("a.com", "2026-03-01 08:00:00", 1));
    FHistory.LoadNewRecord("a.com");
    const int first = FHistory.GetItem(0)->ID();
    FHistory.SaveItemToDB(Item("a.com", "2026-03-01 09:00:00", 2));
    FHistory.LoadNewRecord("a.com");
    ASSERT_EQ(FHistory.Count(), 1);
    // Replacing the day's row inserts a new one, so the ID grows instead of staying the first
    // save's.
    EXPECT_GT(FHistory.GetItem(0)->ID(), first);
}

TEST_F(HistoryDataTest, EveryFigureRoundTripsBeyond32Bits) {
    TSearchDataItem item = Item("a.com", "2026-03-01 08:09:10.011", 100);
    item.SetAlexa(-1);
    item.SetGooglePR(-1);
    item.SetGoogle(25150000000);
    item.SetBaiduI(9);
    FHistory.SaveItemToDB(item);
    FHistory.LoadFromName("a.com");
    ASSERT_EQ(FHistory.Count(), 1);
    const TSearchDataItem& row = *FHistory.GetItem(0);
    EXPECT_EQ(row.WebSite(), "a.com");
    EXPECT_EQ(row.Time(), item.Time());
    EXPECT_EQ(row.Baidu(), 100);
    EXPECT_EQ(row.BaiduF(), 101);
    EXPECT_EQ(row.BaiduLast(), 102);
    EXPECT_EQ(row.Google(), 25150000000);
    EXPECT_EQ(row.GoogleF(), 104);
    EXPECT_EQ(row.GooglePR(), -1);
    EXPECT_EQ(row.Alexa(), -1);
    EXPECT_EQ(row.Sogou(), 107);
    EXPECT_EQ(row.SogouF(), 108);
    EXPECT_EQ(row.StateIndex(), 0);
    // BaiduI was set to 9 but reads back 0, as StateIndex does, so neither is kept in the table.
    EXPECT_EQ(row.BaiduI(), 0);
    // The latest-record path also carries the figure beyond 32 bits.
    FHistory.LoadNewRecord("a.com");
    ASSERT_EQ(FHistory.Count(), 1);
    EXPECT_EQ(FHistory.GetItem(0)->Google(), 25150000000);
}

// The latest known figures follow every insert, delete and change of the rows, and a database
// made before they were kept gets them when it is opened.
TEST_F(HistoryDataTest, LatestKnownFiguresFollowTheRows) {
    // Reads the latest known figures through LoadNewRecord and prints date, Baidu, Alexa and
    // BaiduLast, or "none" when nothing is found.
    const auto latest = [&](const std::string& Site) {
        FHistory.LoadNewRecord(Site);
        if (FHistory.Count() == 0)
            return std::string("none");
        const TSearchDataItem& item = *FHistory.GetItem(0);
        return DateTimeToSQL(item.Time()) + " " + std::to_string(item.Baidu()) + " " +
               std::to_string(item.Alexa()) + " " + std::to_string(item.BaiduLast());
    };
    const auto row = [&](const std::string& Site, const std::string& When, std::int64_t Baidu,
                         std::int64_t Alexa) {
        // Rows go in with plain SQL, so the latest figures must be kept by the database triggers,
        // not by SaveItemToDB. BaiduLast is never inserted and stays -1.
        FConnection.Execute("INSERT INTO DATA(WebSite, riqi, Baidu, Alexa) VALUES ('" + Site +
                            "', '" + When + "', " + std::to_string(Baidu) + ", " +
                            std::to_string(Alexa) + ")");
    };
    row("a.com", "2026-03-01 08:00:00.000", 100, 5);
    row("a.com", "2026-03-03 08:00:00.000", -1, 7);
    row("a.com", "2026-03-02 08:00:00.000", 110, -1); // stored out of order
    // Traced: the date is the newest row's, 03-03. Baidu is the newest figure other than -1, which
    // is 110 from 03-02, although that row was stored last. Alexa is 7 from 03-03.
    EXPECT_EQ(latest("A.COM"), "2026-03-03 08:00:00.000 110 7 -1");
    FConnection.Execute("DELETE FROM DATA WHERE riqi = '2026-03-02 08:00:00.000'");
    // With 03-02 gone, Baidu falls back to 03-01's 100.
    EXPECT_EQ(latest("a.com"), "2026-03-03 08:00:00.000 100 7 -1");
    FConnection.Execute("UPDATE DATA SET Baidu = 120 WHERE riqi = '2026-03-03 08:00:00.000'");
    EXPECT_EQ(latest("a.com"), "2026-03-03 08:00:00.000 120 7 -1");
    FConnection.Execute("DELETE FROM DATA WHERE riqi = '2026-03-03 08:00:00.000'");
    EXPECT_EQ(latest("a.com"), "2026-03-01 08:00:00.000 100 5 -1");
    FHistory.DeleteWebsite("a.com");
    EXPECT_EQ(latest("a.com"), "none");

    // A database of an older version: table DATA only.
    row("b.com", "2026-03-01 08:00:00.000", 200, 9);
    row("b.com", "2026-03-02 08:00:00.000", -1, -1);
    FConnection.Execute("DROP TABLE LATEST");
    FConnection.Execute("DROP TRIGGER DATA_latest_insert");
    FConnection.Execute("DROP TRIGGER DATA_latest_delete");
    FConnection.Execute("DROP TRIGGER DATA_latest_update");
    // Reopening must rebuild both the figures and the triggers. The figures 200 and 9 come from
    // 03-01 under 03-02's date, and the later insert of 210 is seen only if the insert trigger
    // exists again.
    FConnection.Open(FileName());
    EXPECT_EQ(latest("b.com"), "2026-03-02 08:00:00.000 200 9 -1");
    row("b.com", "2026-03-03 08:00:00.000", 210, -1);
    EXPECT_EQ(latest("b.com"), "2026-03-03 08:00:00.000 210 9 -1");
}

// Only observations are stored: a metric not read since start-up, or failed, is -1 in a new
// day's row and keeps the figure of an earlier row of the same day.
TEST_F(HistoryDataTest, ASaveStoresObservationsOnly) {
    TSearchDataItem morning = Item("a.com", "2026-03-01 08:00:00", 100);
    FHistory.SaveItemToDB(morning);

    TSearchDataItem evening = Item("a.com", "2026-03-01 20:00:00", 120);
    // The evening save fails Alexa and clears Google and Sogou; a default outcome counts as not
    // read.
    FindMetric("alexa")->Outcome(evening) = {ocFailed, "HTTP 429", At("2026-03-01 20:00:00")};
    FindMetric("google")->Outcome(evening) = {};
    FindMetric("sogou")->Outcome(evening) = {};
    // On the same day, the evening save replaces the morning row but carries over each figure it
    // did not observe.
    EXPECT_TRUE(FHistory.SaveItemToDB(evening));
    FHistory.LoadFromName("a.com");
    ASSERT_EQ(FHistory.Count(), 1);
    const TSearchDataItem& day = *FHistory.GetItem(0);
    EXPECT_EQ(DateTimeToSQL(day.Time()), "2026-03-01 20:00:00.000");
    EXPECT_EQ(day.Baidu(), 120);
    EXPECT_EQ(day.Alexa(), 106);  // the morning's
    EXPECT_EQ(day.Google(), 103); // the morning's
    EXPECT_EQ(day.Sogou(), 107);  // the morning's

    // A new day: what was not observed is unknown.
    TSearchDataItem next = Item("a.com", "2026-03-02 09:00:00", 130);
    // On a new day nothing is carried over, so the failed Alexa and the unread Google are stored
    // as -1.
    FindMetric("alexa")->Outcome(next) = {ocFailed, "HTTP 429", At("2026-03-02 09:00:00")};
    FindMetric("google")->Outcome(next) = {};
    FHistory.SaveItemToDB(next);
    FHistory.LoadFromName("a.com");
    ASSERT_EQ(FHistory.Count(), 2);
    EXPECT_EQ(FHistory.GetItem(1)->Baidu(), 130);
    EXPECT_EQ(FHistory.GetItem(1)->Alexa(), -1);
    EXPECT_EQ(FHistory.GetItem(1)->Google(), -1);

    // Nothing observed: nothing written.
    TSearchDataItem stale = Item("a.com", "2026-03-03 09:00:00", 140);
    for (const TMetric& metric : Metrics())
        metric.Outcome(stale) = {};
    // With no outcome read, SaveItemToDB returns false and leaves the table as it was.
    EXPECT_FALSE(FHistory.SaveItemToDB(stale));
    EXPECT_EQ(Stored("a.com").size(), 2u);

    // The latest known figure of each metric, and the latest row's date.
    FHistory.LoadNewRecord("a.com");
    ASSERT_EQ(FHistory.Count(), 1);
    const TSearchDataItem& known = *FHistory.GetItem(0);
    EXPECT_EQ(DateTimeToSQL(known.Time()), "2026-03-02 09:00:00.000");
    EXPECT_EQ(known.Baidu(), 130);
    EXPECT_EQ(known.Alexa(), 106);
    EXPECT_EQ(known.Google(), 103);
    FHistory.LoadNewRecord("none.com");
    EXPECT_EQ(FHistory.Count(), 0);
}

TEST_F(HistoryDataTest, LoadNewRecordTakesTheLatestRow) {
    FHistory.SaveItemToDB(Item("a.com", "2026-03-05 08:00:00", 5));
    FHistory.SaveItemToDB(Item("a.com", "2026-03-09 08:00:00", 9));
    FHistory.SaveItemToDB(Item("a.com", "2026-03-07 08:00:00", 7));
    // The rows were saved out of date order, yet 03-09 is chosen by its date, and the site matches
    // in any ASCII case. LoadFromName, by contrast, loads every row.
    FHistory.LoadNewRecord("A.com");
    ASSERT_EQ(FHistory.Count(), 1);
    EXPECT_EQ(FHistory.GetItem(0)->Baidu(), 9);
    FHistory.LoadNewRecord("other.com");
    EXPECT_EQ(FHistory.Count(), 0);
    FHistory.LoadFromName("a.com");
    EXPECT_EQ(FHistory.Count(), 3);
    FHistory.LoadFromName("other.com");
    EXPECT_EQ(FHistory.Count(), 0);
}

// A quote is part of the domain, never of the statement; non-ASCII letters match exactly.
TEST_F(HistoryDataTest, UnusualDomainsStoreAndLoad) {
    // Names holding quotes are stored and matched as plain text. The two saves per name fall on
    // one day and collapse into one row with the later figure, 2.
    for (const std::string site : {"it's.com", "x' OR '1'='1", "中文.中国", "Ä.com"}) {
        FHistory.SaveItemToDB(Item(site, "2026-03-01 08:00:00", 1));
        FHistory.SaveItemToDB(Item(site, "2026-03-01 09:00:00", 2));
        FHistory.LoadNewRecord(site);
        ASSERT_EQ(FHistory.Count(), 1) << site;
        EXPECT_EQ(FHistory.GetItem(0)->WebSite(), site);
        EXPECT_EQ(FHistory.GetItem(0)->Baidu(), 2);
        FHistory.ShowChart(site, "baidu");
        EXPECT_EQ(FChart.Points().size(), 1u) << site;
    }
    // Case folding stops at ASCII: "ä.com" finds nothing stored as "Ä.com".
    FHistory.LoadNewRecord("ä.com");
    EXPECT_EQ(FHistory.Count(), 0);
    FHistory.DeleteWebsite("x' OR '1'='1");
    // Deleting the name that reads like SQL removes only that site, and it's.com keeps its row.
    EXPECT_TRUE(Stored("x' OR '1'='1").empty());
    EXPECT_EQ(Stored("it's.com").size(), 1u);
}

TEST_F(HistoryDataTest, AFailedInsertKeepsTheDaysOldRow) {
    FHistory.SaveItemToDB(Item("a.com", "2026-03-01 08:00:00", 1));
    // The trigger aborts any insert with Baidu 666. The save throws, and the day's earlier row is
    // still there, so the replacement is undone as a whole.
    FConnection.Execute("CREATE TRIGGER refuse BEFORE INSERT ON DATA WHEN NEW.Baidu = 666"
                        " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(FHistory.SaveItemToDB(Item("a.com", "2026-03-01 09:00:00", 666)), EDatabaseError);
    EXPECT_EQ(Stored("a.com"), std::vector<std::string>{"2026-03-01 08:00:00.000 1"});
    // The query is usable again after the failure.
    FHistory.SaveItemToDB(Item("a.com", "2026-03-01 10:00:00", 3));
    // The next save of that day replaces the 08:00 row as usual.
    EXPECT_EQ(Stored("a.com"), std::vector<std::string>{"2026-03-01 10:00:00.000 3"});
}

TEST_F(HistoryDataTest, ShowItemsPutsTheLastLoadedRowOnTop) {
    FHistory.SaveItemToDB(Item("a.com", "2026-03-01 08:00:00", 1));
    FHistory.SaveItemToDB(Item("b.com", "2026-03-01 08:00:00", 1));
    // With Baidu and BaiduF at -1, this day shows "-" in those two columns, while its other
    // figures still follow Item's offsets.
    TSearchDataItem empty = Item("a.com", "2026-03-02 00:00:00", -1);
    empty.SetBaiduF(-1);
    FHistory.SaveItemToDB(empty);
    FHistory.SaveItemToDB(Item("a.com", "2026-03-03 08:00:00", 3));
    // A leftover row shows that ShowItems clears the view before filling it.
    FView.AddRow("stale", 0, {});
    FHistory.ShowItems("a.com");
    ASSERT_EQ(FView.RowCount(), 3);
    // An UpdateDepth back at 0 means every begin of a batch update was matched by an end.
    EXPECT_EQ(FView.UpdateDepth(), 0);
    FHistory.LoadFromName("a.com"); // the order the database gives
    // View rows run newest first, the reverse of LoadFromName's order. Their running numbers count
    // down from 3, and the first columns hold ID, site and DateText.
    for (int row = 0; row < 3; ++row) {
        const TSearchDataItem& item = *FHistory.GetItem(2 - row);
        EXPECT_EQ(FView.Cell(row, 0), std::to_string(item.ID()));
        EXPECT_EQ(FView.Rows()[row].ImageIndex, 0);
        EXPECT_EQ(FView.Cell(row, 1), std::to_string(3 - row));
        EXPECT_EQ(FView.Cell(row, 2), "a.com");
        EXPECT_EQ(FView.Cell(row, 3), DateText(item.Time()));
    }
    EXPECT_EQ(FView.Cell(1, 3), "2026-03-02");
    EXPECT_EQ(FView.Cell(1, 4), "-");
    EXPECT_EQ(FView.Cell(1, 5), "-");
    // Traced from Item with Baidu -1: Google is -1 + 3 = 2 and BaiduLast is -1 + 2 = 1, while the
    // top row's SogouF is 3 + 8 = 11.
    EXPECT_EQ(FView.Cell(1, 6), "2");   // Google
    EXPECT_EQ(FView.Cell(1, 8), "1");   // BaiduLast
    EXPECT_EQ(FView.Cell(1, 9), "5");   // PR
    EXPECT_EQ(FView.Cell(0, 12), "11"); // SogouF

    // An unknown site leaves the view empty rather than keeping the previous site's rows.
    FHistory.ShowItems("nothing.com");
    EXPECT_EQ(FView.RowCount(), 0);
}

TEST_F(HistoryDataTest, DeleteRecordRemovesTheRowFromDatabaseListAndView) {
    for (int day = 1; day <= 3; ++day)
        FHistory.SaveItemToDB(Item("a.com", "2026-03-0" + std::to_string(day) + " 08:00:00", day));
    FHistory.ShowItems("a.com");
    const std::string middle = FView.Cell(1, 0);
    // DeleteRecord takes a view row index, so 1 is the middle row, 03-02. That row leaves the
    // table, the loaded list and the view.
    FHistory.DeleteRecord(1);
    EXPECT_EQ(Stored("a.com"),
              (std::vector<std::string>{"2026-03-01 08:00:00.000 1", "2026-03-03 08:00:00.000 3"}));
    EXPECT_EQ(FHistory.Count(), 2);
    ASSERT_EQ(FView.RowCount(), 2);
    EXPECT_EQ(FView.Cell(0, 1), "3"); // the others keep their running numbers
    EXPECT_EQ(FView.Cell(1, 1), "1");

    // The added row carries the ID of a record already deleted. DeleteRecord on it removes
    // nothing, not even the view row, and the table keeps its two rows.
    FView.AddRow(middle, 0, {}); // a row whose record is gone already
    FHistory.DeleteRecord(2);
    EXPECT_EQ(FView.RowCount(), 3);
    EXPECT_EQ(Stored("a.com").size(), 2u);
}

TEST_F(HistoryDataTest, DeleteWebsiteLeavesListAndViewAlone) {
    FHistory.SaveItemToDB(Item("a.com", "2026-03-01 08:00:00", 1));
    FHistory.SaveItemToDB(Item("a.com", "2026-03-02 08:00:00", 2));
    FHistory.SaveItemToDB(Item("b.com", "2026-03-02 08:00:00", 2));
    FHistory.ShowItems("a.com");
    // Matches the site in any ASCII case, while the loaded list and the view still hold the two
    // deleted rows.
    FHistory.DeleteWebsite("A.com");
    EXPECT_TRUE(Stored("a.com").empty());
    EXPECT_EQ(Stored("b.com").size(), 1u);
    EXPECT_EQ(FHistory.Count(), 2);
    EXPECT_EQ(FView.RowCount(), 2);
}

TEST_F(HistoryDataTest, ShowChartDrawsThatSiteAndMetricInDateOrder) {
    TSearchDataItem item = Item("a.com", "2026-03-02 08:00:00", 20);
    // GoogleF is -1 on 03-02 only, so that day gives no GoogleF point.
    item.SetGoogleF(-1);
    FHistory.SaveItemToDB(item);
    FHistory.SaveItemToDB(Item("a.com", "2026-03-03 08:00:00", 30));
    FHistory.SaveItemToDB(Item("a.com", "2026-03-01 08:00:00", 10));
    FHistory.SaveItemToDB(Item("b.com", "2026-03-02 08:00:00", 20));

    FChart.SetTitle("谷歌反向历史收录查询\nsecond line");
    // The metric name matches regardless of case. The title becomes the site followed by the first
    // line of the old title.
    FHistory.ShowChart("a.com", "GoogleF");
    EXPECT_EQ(FChart.Title(), "a.com 谷歌反向历史收录查询");
    // The day without a figure is no point: the line breaks there.
    ASSERT_EQ(FChart.Points().size(), 2u);
    EXPECT_EQ(DateTimeToSQL(FChart.Points()[0].X), "2026-03-01 08:00:00.000");
    // GoogleF is Baidu + 4 in Item, so the Baidu figures 10 and 30 give 14 and 34.
    EXPECT_EQ(FChart.Points()[0].Y, 14);
    EXPECT_FALSE(FChart.Points()[0].AfterBreak);
    EXPECT_EQ(DateTimeToSQL(FChart.Points()[1].X), "2026-03-03 08:00:00.000");
    EXPECT_EQ(FChart.Points()[1].Y, 34);
    EXPECT_TRUE(FChart.Points()[1].AfterBreak);

    FChart.SetTitle("百度历史收录查询");
    // A site with no rows still gets its title, with no points.
    FHistory.ShowChart("none.com", "baidu");
    EXPECT_EQ(FChart.Title(), "none.com 百度历史收录查询");
    EXPECT_TRUE(FChart.Points().empty());

    // Text that is not a metric name is refused with EDatabaseError.
    EXPECT_THROW(FHistory.ShowChart("a.com", "Baidu FROM DATA; --"), EDatabaseError);
}

TEST_F(HistoryDataTest, ShowSitesChartDrawsOneNamedLinePerSite) {
    FHistory.SaveItemToDB(Item("a.com", "2026-03-01 08:00:00", 10));
    FHistory.SaveItemToDB(Item("a.com", "2026-03-02 08:00:00", 20));
    FHistory.SaveItemToDB(Item("b.com", "2026-03-02 09:00:00", 50));

    FChart.SetTitle("百度历史收录查询");
    FHistory.ShowSitesChart({"b.com", "none.com", "a.com"}, "baidu");
    // The legend names the sites, so the title does not.
    EXPECT_EQ(FChart.Title(), "百度历史收录查询");
    EXPECT_EQ(FChart.Lines(), (std::vector<std::string>{"b.com", "none.com", "a.com"}));
    EXPECT_FALSE(FChart.Reversed());
    std::vector<std::pair<int, std::int64_t>> points;
    for (const TMemoryChartView::TPoint& point : FChart.Points()) {
        points.emplace_back(point.Line, point.Y);
        EXPECT_FALSE(point.AfterBreak);
    }
    EXPECT_EQ(points, (std::vector<std::pair<int, std::int64_t>>{{0, 50}, {2, 10}, {2, 20}}));

    // A rank: up is better. One site is the single-site chart.
    FChart.SetTitle("Alexa排名历史查询");
    // With one site the chart is drawn as ShowChart would draw it, with the site leading the
    // title. Alexa is a rank, so the axis is reversed, and 16 is a.com's first Alexa, Baidu 10 +
    // 6.
    FHistory.ShowSitesChart({"a.com"}, "alexa");
    EXPECT_EQ(FChart.Title(), "a.com Alexa排名历史查询");
    EXPECT_EQ(FChart.Lines(), std::vector<std::string>{"a.com"});
    EXPECT_TRUE(FChart.Reversed());
    ASSERT_EQ(FChart.Points().size(), 2u);
    EXPECT_EQ(FChart.Points()[0].Y, 16);
}

} // namespace
