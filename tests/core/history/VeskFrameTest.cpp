/*
 * Tests the frame that links the site list, the metric queries against a local HTTP server, the
 * on-screen rows and the history database. The fixture builds a program folder with four metric
 * definitions, three sites and a history database. Tests can store earlier rows through the
 * frame's history before loading. The tests follow the order the frame needs: LoadData before
 * anything reads the list, then Start and WaitForRun, then Save, and only after that are history
 * rows, the record view and the chart read back.
 */
#include "core/history/VeskFrame.h"
#include "core/pool/Synchronize.h"
#include "support/LocalHttpServer.h"
#include "core/ui/MemoryChartView.h"
#include "core/ui/MemoryCheckBox.h"
#include "support/MemoryDialogs.h"
#include "core/ui/MemoryListView.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace vesk;
using namespace vesk::test;

namespace {

// A text that fails to parse is reported as a test failure naming the text, and the
// zero-initialised value is returned so the test can go on.
TDateTime At(const std::string& LocalText) {
    TDateTime value{};
    EXPECT_TRUE(TryStrToDateTime(LocalText, value)) << LocalText;
    return value;
}

TEST(MetricChangeText, FollowsTheCellRule) {
    struct TCase {
        const char* Key;
        int Value;
        int Change;
        const char* Text;
    };
    // The cases show that the arrow flips for alexa, where a negative change shows ↑ with its
    // size, that googlepr shows only its value, and that a value of -1 shows "-" whatever the
    // change. The last case takes the smallest int as change and expects 2147483648, so the size
    // of the change must be taken without overflowing an int.
    for (const TCase& c : std::initializer_list<TCase>{
             {"baidu", 1234, 5, "1234↑5"},
             {"baidu", 1234, -5, "1234↓-5"},
             {"sogouf", 1234, 0, "1234↑0"},
             {"baidulast", -1, 7, "-"},
             {"alexa", 120, -5, "120↑5"},
             {"alexa", 120, 5, "120↓-5"},
             {"alexa", 120, 0, "120↑0"},
             {"alexa", -1, -5, "-"},
             {"googlepr", 4, 0, "4"},
             {"googlepr", -1, 0, "-"},
             {"alexa", 7, -2147483647 - 1, "7↑2147483648"},
         }) {
        // The key must name a metric: the result is dereferenced without a check.
        const TMetric& metric = *FindMetric(c.Key);
        TSearchDataItem item;
        metric.SetValue(item, c.Value);
        metric.SetChange(item, c.Change);
        EXPECT_EQ(MetricChangeText(metric, item), c.Text) << c.Key << " " << c.Value;
    }
}

// A program folder with config.xml pointing at the local server, WebSite.xml and a database.
class VeskFrameTest : public ::testing::Test {
protected:
    // The config holds four definitions and the site file lists a.com, b.com and c.com in that
    // order, so those sites get rows 0, 1 and 2 and the IDs 1, 2 and 3.
    VeskFrameTest() {
        WriteFile(FDir.File("config.xml"),
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n" + Definition("baidu") +
                      Definition("baiduf") + Definition("alexa") + Definition("googlepr") +
                      "</config>\n");
        WriteFile(FDir.File("WebSite.xml"),
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<websites>\n"
                  "\t<website site=\"a.com\" />\n\t<website site=\"b.com\" />\n"
                  "\t<website site=\"c.com\" />\n</websites>\n");
        // The database is created before the test's own connection opens it, so raw SQL such as
        // the trigger in ASaveIsAllOrNothing reaches the same file the frame uses.
        CreateHistoryDatabase(FDir.File(kHistoryDatabaseName));
        FConnection.Open(FDir.File(kHistoryDatabaseName));
    }

    // One definition whose page is /<key>/<domain> of the local server, "count=<n>".
    std::string Definition(const std::string& Key) {
        return "<item name=\"" + Key + "\" url=\"" + FServer.Url("/" + Key + "/%s") +
               "\" ex=\"count=(\\d+)\" action=\"get\"/>\n";
    }

    // Stores a row of figures for a site, as an earlier save did.
    void Store(const std::string& Site, const std::string& When, int Baidu, int Alexa) {
        TSearchDataItem item;
        item.SetWebSite(Site);
        item.SetTime(At(When));
        // Every figure starts at -1 so that only Baidu and Alexa carry stored values, and every
        // other column reads "-".
        for (const TMetric& metric : Metrics())
            metric.SetValue(item, -1);
        item.SetBaidu(Baidu);
        item.SetAlexa(Alexa);
        Frame().History().SaveItemToDB(item);
    }

    // The frame is made on first use, so a test that changes the folder before its first call,
    // such as removing WebSite.xml, does so before the frame is made.
    TVeskFrame& Frame() {
        if (!FFrame)
            FFrame =
                std::make_unique<TVeskFrame>(FRecordView, FQuery, FSearchView, FBaidu, FGoogle, FPR,
                                             FAlexa, FSogou, FChart, FDialogs, FDir.Path());
        return *FFrame;
    }

    std::vector<std::string> Row(int Index) {
        std::vector<std::string> cells;
        // Thirteen columns: two ID cells, the site, the time, then the metric cells, with Baidu in
        // column 4 and Alexa in column 10.
        for (int column = 0; column < 13; ++column)
            cells.push_back(FSearchView.Cell(Index, column));
        return cells;
    }

    LocalHttpServer FServer;
    TempDir FDir;
    TConnection FConnection;
    // Members are initialised in declaration order, so FConnection exists before FQuery is bound
    // to it.
    TQuery FQuery{FConnection};
    TMemoryListView FRecordView;
    TMemoryListView FSearchView;
    TMemoryCheckBox FBaidu, FGoogle, FPR, FAlexa, FSogou;
    TMemoryChartView FChart;
    TMemoryDialogs FDialogs;
    std::unique_ptr<TVeskFrame> FFrame;
};

// The older row was stored as "A.COM" and the newer as "a.com". Only the newer figures, 1000 and
// 125, appear, under the name from WebSite.xml. b.com has no stored row, so its figures stay -1,
// its change stays 0 and its time cell shows the item's own time.
TEST_F(VeskFrameTest, LoadDataShowsTheLatestStoredFigures) {
    Store("A.COM", "2026-03-01 08:00:00", 900, 150);
    Store("a.com", "2026-03-02 08:00:00", 1000, 125);
    Frame().LoadData();
    EXPECT_EQ(Frame().Search().Config().Count(), 4);
    ASSERT_EQ(FSearchView.RowCount(), 3);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"1", "1", "a.com", "2026-03-02 08:00:00", "1000",
                                                "-", "-", "-", "-", "-", "125", "-", "-"}));
    const TSearchDataItemPtr b = Frame().Search().GetItem(1);
    EXPECT_EQ(b->Baidu(), -1);
    EXPECT_EQ(b->BaiduI(), 0);
    EXPECT_EQ(Row(1)[3], DateText(b->Time()));
    for (int column = 4; column < 13; ++column)
        EXPECT_EQ(Row(1)[column], "-");
}

// Renaming config.xml to Config.xml checks that the config is still found when the name's case
// differs. With no sites, saving works and SaveHistory(0) is out of range.
TEST_F(VeskFrameTest, AMissingSiteFileLeavesTheListEmptyAndConfigIsFoundInAnyCase) {
    std::filesystem::remove(FDir.File("WebSite.xml"));
    std::filesystem::rename(FDir.File("config.xml"), FDir.File("Config.xml"));
    Frame().LoadData();
    EXPECT_EQ(Frame().Search().Config().Count(), 4);
    EXPECT_EQ(Frame().Search().Count(), 0);
    EXPECT_EQ(FSearchView.RowCount(), 0);
    Frame().Save();
    EXPECT_FALSE(Frame().SaveHistory(0));
    Frame().History().LoadFromName("a.com");
    EXPECT_EQ(Frame().History().Count(), 0);
}

// The whole road: load, query against the local server, refresh rows, save, show history.
TEST_F(VeskFrameTest, ARunRefreshesRowsWithArrowsAndIsSaved) {
    Store("a.com", "2026-03-02 08:00:00", 1000, 125);
    FServer.Page("/baidu/a.com", "count=1234");
    FServer.Page("/baiduf/a.com", "count=50");
    FServer.Page("/alexa/a.com", "count=120");
    FServer.Page("/googlepr/a.com", "count=4");
    FServer.Page("/baidu/b.com", "count=500");
    FServer.Page("/baiduf/b.com", "no figure here");
    FServer.Page("/alexa/b.com", "count=99");
    FServer.Page("/googlepr/b.com", "count=2");
    // c.com: every page is missing, so every query fails.
    Frame().LoadData();
    Frame().Search().SetWaitWorkTimeout(200);
    Frame().Start();
    // ASSERT ends the test if the run does not finish within 20 s, since the rows below would be
    // meaningless.
    ASSERT_TRUE(Frame().Search().WaitForRun(20000));
    Frame().Stop();

    const TSearchDataItemPtr a = Frame().Search().GetItem(0);
    // The changes are traced from the stored row. Baidu goes 1000 to 1234, giving ↑234. Alexa goes
    // 125 to 120, a change of -5 shown as ↑5. baiduf had no stored figure, so 50 shows ↑50.
    EXPECT_EQ(Row(0), (std::vector<std::string>{"1", "1", "a.com", DateText(a->Time()), "1234↑234",
                                                "50↑50", "-", "-", "-", "4", "120↑5", "-", "-"}));
    EXPECT_EQ(FSearchView.Rows()[0].ImageIndex, qsFinished);
    // b.com's baiduf page has no count, which leaves 0↑0. Its alexa of 99, with nothing stored,
    // shows ↓-99.
    EXPECT_EQ(Row(1), (std::vector<std::string>{
                          "2", "2", "b.com", DateText(Frame().Search().GetItem(1)->Time()),
                          "500↑500", "0↑0", "-", "-", "-", "2", "99↓-99", "-", "-"}));
    // Every c.com page is missing, so the row is marked failed and its figures stay "-".
    EXPECT_EQ(FSearchView.Rows()[2].ImageIndex, qsFailed);
    EXPECT_EQ(Row(2)[4], "-");

    // A sort reloads stored figures, but not over the figures of this run.
    Frame().Search().ListSort("BAIDU", -1);
    Frame().LoadNewRecord(Frame().Search());
    Frame().Search().ShowlvItems();
    EXPECT_EQ(FSearchView.Cell(0, 2), "a.com");
    // After the redraw, a.com still shows this run's 1234, now without an arrow, rather than the
    // stored 1000.
    EXPECT_EQ(FSearchView.Cell(0, 4), "1234");

    Frame().Save();
    // The saved row carries the run's time. c.com is saved as well, with its -1 figures, even
    // though its queries failed.
    Frame().History().LoadNewRecord("a.com");
    ASSERT_EQ(Frame().History().Count(), 1);
    EXPECT_EQ(Frame().History().GetItem(0)->Baidu(), 1234);
    EXPECT_EQ(Frame().History().GetItem(0)->Time(), a->Time());
    Frame().History().LoadNewRecord("c.com");
    ASSERT_EQ(Frame().History().Count(), 1);
    EXPECT_EQ(Frame().History().GetItem(0)->Baidu(), -1);

    Frame().History().ShowItems("a.com");
    // The record view holds the row stored before the run and the saved one.
    ASSERT_EQ(FRecordView.RowCount(), 2);
    FChart.SetTitle("百度历史收录查询");
    Frame().History().ShowChart("a.com", "baidu");
    // The site name is put in front of the chart's existing title.
    EXPECT_EQ(FChart.Title(), "a.com百度历史收录查询");
    ASSERT_EQ(FChart.Points().size(), 2u);
    EXPECT_EQ(FChart.Points()[0].Y, 1000);
    // Points run from the oldest row to the newest.
    EXPECT_EQ(FChart.Points()[1].Y, 1234);
    EXPECT_EQ(FChart.Points()[1].X, a->Time());
}

TEST_F(VeskFrameTest, LoadNewRecordKeepsFiguresOfQueriedSites) {
    Store("a.com", "2026-03-02 08:00:00", 1000, 125);
    Store("b.com", "2026-03-02 08:00:00", 2000, 225);
    Frame().LoadData();
    const TSearchDataItemPtr a = Frame().Search().GetItem(0);
    const TSearchDataItemPtr b = Frame().Search().GetItem(1);
    // Only a finished item keeps its figures. b is not finished, so its Baidu and time are
    // reloaded from the database.
    a->SetStateIndex(qsFinished);
    a->SetBaidu(5);
    b->SetBaidu(6);
    b->SetBaiduI(3);
    Frame().LoadNewRecord(Frame().Search());
    EXPECT_EQ(a->Baidu(), 5);
    EXPECT_EQ(b->Baidu(), 2000);
    EXPECT_EQ(b->BaiduI(), 3); // change fields are never touched
    EXPECT_EQ(b->Time(), At("2026-03-02 08:00:00"));
}

TEST_F(VeskFrameTest, SavingUnqueriedSitesRewritesTheirLatestRow) {
    Store("a.com", "2026-03-02 08:00:00", 1000, 125);
    Frame().LoadData();
    // Saving twice without a run leaves a.com with one row, still holding the stored time and
    // figures, so the latest row is rewritten and not added to.
    Frame().Save();
    Frame().Save();
    Frame().History().LoadFromName("a.com");
    ASSERT_EQ(Frame().History().Count(), 1);
    EXPECT_EQ(Frame().History().GetItem(0)->Time(), At("2026-03-02 08:00:00"));
    EXPECT_EQ(Frame().History().GetItem(0)->Alexa(), 125);
    Frame().History().LoadFromName("b.com");
    ASSERT_EQ(Frame().History().Count(), 1);
    EXPECT_EQ(Frame().History().GetItem(0)->Time(), Frame().Search().GetItem(1)->Time());
    // With three sites, only indexes 0 to 2 can be saved.
    EXPECT_TRUE(Frame().SaveHistory(2));
    EXPECT_FALSE(Frame().SaveHistory(3));
    EXPECT_FALSE(Frame().SaveHistory(-1));
}

// A failure in the middle of a save stores none of the sites.
TEST_F(VeskFrameTest, ASaveIsAllOrNothing) {
    Frame().LoadData();
    FConnection.Execute("CREATE TRIGGER refuse BEFORE INSERT ON DATA WHEN NEW.WebSite = 'c.com'"
                        " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    // The trigger refuses only the third site, yet a.com has no row afterwards, so the rows
    // written before the failure are rolled back too.
    EXPECT_THROW(Frame().Save(), EDatabaseError);
    Frame().History().LoadFromName("a.com");
    EXPECT_EQ(Frame().History().Count(), 0);
}

TEST_F(VeskFrameTest, ARefreshFindsTheUpperRowOfItsID) {
    Frame().LoadData();
    const TSearchDataItemPtr b = Frame().Search().GetItem(1);
    b->SetBaidu(7);
    b->SetBaiduI(-3);
    b->SetStateIndex(qsRunning);
    // The added row goes below the three site rows as row 3 and repeats b.com's ID 2.
    FSearchView.AddRow("2", 0, {"stale"}); // a second row with b.com's ID, below
    Frame().SearchItemChange(&Frame().Search(), 1);
    // Row 1 is the upper row with ID 2, and it gets b's figures and state; the lower duplicate is
    // left as it was.
    EXPECT_EQ(FSearchView.Cell(1, 4), "7↓-3");
    EXPECT_EQ(FSearchView.Rows()[1].ImageIndex, qsRunning);
    EXPECT_EQ(FSearchView.Cell(3, 1), "stale");

    // No row carries the ID: nothing changes.
    FSearchView.DeleteRow(3);
    FSearchView.DeleteRow(1);
    const auto before = FSearchView.Rows().size();
    Frame().SearchItemChange(&Frame().Search(), 1);
    // Index 9 has no item, and once rows 1 and 3 are deleted no row carries ID 2, so neither call
    // changes any row.
    Frame().SearchItemChange(&Frame().Search(), 9);
    EXPECT_EQ(FSearchView.Rows().size(), before);
    EXPECT_EQ(FSearchView.Cell(1, 2), "c.com");
    EXPECT_EQ(FSearchView.Cell(1, 4), "-");
}

TEST_F(VeskFrameTest, AddSiteRefusesAListedDomainAndSavesTheList) {
    Frame().LoadData();
    // The four queued answers are a cancel, a site already listed in another case, a new site and
    // an empty text.
    FDialogs.Answer(std::nullopt);
    FDialogs.Answer("B.COM");
    FDialogs.Answer("new.com");
    FDialogs.Answer("");
    for (int i = 0; i < 4; ++i)
        Frame().AddSite();
    ASSERT_EQ(FDialogs.Inputs().size(), 4u);
    EXPECT_EQ(FDialogs.Inputs()[0].Caption, "添加站点");
    EXPECT_EQ(FDialogs.Inputs()[0].Text, "站点域名：(不要加http://)");
    EXPECT_EQ(FDialogs.Inputs()[0].Value, "");
    // Only "B.COM" is refused, which shows that the duplicate check ignores case. The cancel
    // neither adds a site nor shows an error.
    ASSERT_EQ(FDialogs.Errors().size(), 1u);
    EXPECT_EQ(FDialogs.Errors()[0].Text, "该域名已经存在！");
    EXPECT_EQ(FDialogs.Errors()[0].Caption, "Tolmi网站收录查询工具");

    ASSERT_EQ(Frame().Search().Count(), 5);
    EXPECT_EQ(Frame().Search().GetItem(3)->WebSite(), "new.com");
    // new.com takes the next ID after the three loaded sites.
    EXPECT_EQ(Frame().Search().GetItem(3)->ID(), 4);
    EXPECT_EQ(Frame().Search().GetItem(4)->WebSite(), "");
    EXPECT_EQ(FSearchView.RowCount(), 5);
    const std::string file = ReadFile(FDir.File("WebSite.xml"));
    EXPECT_NE(file.find("site=\"new.com\""), std::string::npos);
    // The empty answer is still added and written to WebSite.xml as an empty site.
    EXPECT_NE(file.find("site=\"\""), std::string::npos);
}

} // namespace
