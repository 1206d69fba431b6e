#include "core/frame/VeskFrame.h"
#include "core/app/CodePage.h"
#include "core/engine/SiteFile.h"
#include "core/pool/Synchronize.h"
#include "core/store/Database.h"
#include "support/FrameStandIns.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <system_error>
#include <filesystem>

using namespace vesk;
using namespace vesk::test;

namespace {

TDateTime At(const std::string& LocalText) {
    TDateTime value{};
    EXPECT_TRUE(TryStrToDateTime(LocalText, value)) << LocalText;
    return value;
}

TEST(MetricCellText, FollowsTheCellRule) {
    struct TCase {
        const char* Key;
        std::int64_t Value;
        std::int64_t Change;
        TOutcome Kind;
        bool HasChange;
        const char* Text;
    };
    for (const TCase& c : std::initializer_list<TCase>{
             {"baidu", 999, 1, ocRead, true, "999↑1"},
             {"baidu", 1234, 5, ocRead, true, "1,234↑5"},
             {"baidu", 1234, -5, ocRead, true, "1,234↓-5"},
             {"sogouf", 1234, 0, ocRead, true, "1,234↑0"},
             {"sogouf", 0, -1234, ocNoFigure, true, "0↓-1,234"},
             {"baidulast", -1, 7, ocRead, true, "-"},
             {"alexa", 120, -5, ocRead, true, "120↑-5"},
             {"alexa", 120, 5, ocRead, true, "120↓+5"},
             {"alexa", 120, 0, ocRead, true, "120↑0"},
             {"alexa", -1, -5, ocNotQueried, false, "-"},
             {"googlepr", 4, 0, ocRead, true, "4"},
             {"googlepr", -1, 0, ocRead, true, "-"},
             {"google", 25150000000, 25150000000, ocRead, true, "25,150,000,000↑25,150,000,000"},
             {"alexa", 7, -25150000000, ocRead, true, "7↑-25,150,000,000"},
             // A figure loaded from the history, or the first figure of a metric: no arrow.
             {"baidu", 1234, 0, ocNotQueried, false, "1,234"},
             {"baidu", 1234, 0, ocRead, false, "1,234"},
             // A failure hides the latest known figure.
             {"baidu", 1234, 5, ocFailed, true, "失败"},
             {"googlepr", -1, 0, ocFailed, false, "失败"},
         }) {
        const TMetric& metric = *FindMetric(c.Key);
        TSearchDataItem item;
        metric.SetValue(item, c.Value);
        metric.SetChange(item, c.Change);
        metric.Outcome(item).Kind = c.Kind;
        metric.Outcome(item).HasChange = c.HasChange;
        EXPECT_EQ(MetricCellText(metric, item), c.Text) << c.Key << " " << c.Value;
    }
}

// A program folder with config.xml pointing at the local server, WebSite.xml and a database.
class VeskFrameTest : public ::testing::Test {
protected:
    VeskFrameTest() {
        WriteFile(FDir.File("config.xml"),
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n" + Definition("baidu") +
                      Definition("baiduf") + Definition("alexa") + Definition("googlepr") +
                      "</config>\n");
        WriteFile(FDir.File("WebSite.xml"),
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<websites>\n"
                  "\t<website site=\"a.com\" />\n\t<website site=\"b.com\" />\n"
                  "\t<website site=\"c.com\" />\n</websites>\n");
        CreateHistoryDatabase(FDir.File(kHistoryDatabaseName));
        FConnection.Open(FDir.File(kHistoryDatabaseName));
    }

    // One definition whose page is /<key>/<domain> of the local server, "count=<n>".
    std::string Definition(const std::string& Key) {
        return "<item name=\"" + Key + "\" url=\"" + FServer.Url("/" + Key + "/%s") +
               "\" ex=\"count=(\\d+)\" action=\"get\"/>\n";
    }

    // Stores a row of figures for a site, as an earlier save did: -1 is a figure not observed.
    void Store(const std::string& Site, const std::string& When, std::int64_t Baidu,
               std::int64_t Alexa) {
        TSearchDataItem item;
        item.SetWebSite(Site);
        item.SetTime(At(When));
        for (const TMetric& metric : Metrics()) {
            metric.SetValue(item, -1);
            metric.Outcome(item) = {ocRead, "", At(When), false};
        }
        item.SetBaidu(Baidu);
        item.SetAlexa(Alexa);
        Frame().History().SaveItemToDB(item);
    }

    TVeskFrame& Frame() {
        if (!FFrame)
            FFrame = FWindow.Frame(FQuery, FDir.Path());
        return *FFrame;
    }

    std::vector<std::string> Row(int Index) {
        std::vector<std::string> cells;
        for (int column = 0; column < 13; ++column)
            cells.push_back(FWindow.SearchView.Cell(Index, column));
        return cells;
    }

    LocalHttpServer FServer;
    TempDir FDir;
    TConnection FConnection;
    TQuery FQuery{FConnection};
    TFrameStandIns FWindow;
    std::unique_ptr<TVeskFrame> FFrame;
};

TEST_F(VeskFrameTest, LoadDataShowsTheLatestStoredFigures) {
    Store("A.COM", "2026-03-01 08:00:00", 900, 150);
    Store("a.com", "2026-03-02 08:00:00", 1000, 125);
    Frame().LoadData();
    EXPECT_EQ(Frame().Search().Config().Count(), 4);
    ASSERT_EQ(FWindow.SearchView.RowCount(), 3);
    EXPECT_EQ(Row(0), (std::vector<std::string>{"1", "1", "a.com", "2026-03-02 08:00:00", "1,000",
                                                "-", "-", "-", "-", "-", "125", "-", "-"}));
    const TSearchDataItemPtr b = Frame().Search().GetItem(1);
    EXPECT_EQ(b->Baidu(), -1);
    EXPECT_EQ(b->BaiduI(), 0);
    EXPECT_EQ(Row(1)[3], DateText(b->Time()));
    for (int column = 4; column < 13; ++column)
        EXPECT_EQ(Row(1)[column], "-");
}

TEST_F(VeskFrameTest, AMissingSiteFileLeavesTheListEmptyAndConfigIsFoundInAnyCase) {
    std::filesystem::remove(FDir.File("WebSite.xml"));
    std::filesystem::rename(FDir.File("config.xml"), FDir.File("Config.xml"));
    Frame().LoadData();
    EXPECT_EQ(Frame().Search().Config().Count(), 4);
    EXPECT_EQ(Frame().Search().Count(), 0);
    EXPECT_EQ(FWindow.SearchView.RowCount(), 0);
    Frame().Save();
    EXPECT_FALSE(Frame().SaveHistory(0));
    Frame().History().LoadFromName("a.com");
    EXPECT_EQ(Frame().History().Count(), 0);
}

// The whole road: load, query against the local server, refresh rows, save, show history.
TEST_F(VeskFrameTest, ARunRefreshesRowsWithArrowsAndIsSaved) {
    Store("a.com", "2026-03-02 08:00:00", 1000, 125);
    // A day whose Baidu query failed: the latest known Baidu figure is still 1000.
    Store("a.com", "2026-03-03 08:00:00", -1, 130);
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
    ASSERT_TRUE(Frame().Search().WaitForRun(20000));
    Frame().Stop();

    // Changes against the latest known figures; a first figure stands alone.
    const TSearchDataItemPtr a = Frame().Search().GetItem(0);
    const std::vector<std::string> rowA{"1", "1", "a.com", DateText(a->Time()), "1,234↑234", "50",
                                        "-", "-", "-", "4", "120↑-10", "-", "-"};
    EXPECT_EQ(Row(0), rowA);
    EXPECT_EQ(FWindow.SearchView.Rows()[0].ImageIndex, qsFinished);
    const std::vector<std::string> rowB{"2", "2", "b.com",
                                        DateText(Frame().Search().GetItem(1)->Time()),
                                        "500", "0", "-", "-", "-", "2", "99", "-", "-"};
    EXPECT_EQ(Row(1), rowB);
    // Every query of c.com failed: each says so, with its reason.
    EXPECT_EQ(FWindow.SearchView.Rows()[2].ImageIndex, qsFailed);
    const std::vector<std::string> rowC = Row(2);
    for (const int column : {4, 5, 9, 10}) {
        EXPECT_EQ(rowC[column], "失败") << column;
        EXPECT_EQ(FWindow.SearchView.Rows()[2].Hints[column - 1], "HTTP 404") << column;
    }
    EXPECT_EQ(rowC[6], "-"); // Google has no definition: not queried

    // A sort reloads stored figures, but not over the figures of this run: the refill shows
    // what the rows showed.
    Frame().Search().ListSort("ID", -1);
    Frame().LoadNewRecord(Frame().Search());
    Frame().Search().ShowlvItems();
    EXPECT_EQ(Row(2), rowA);
    EXPECT_EQ(Row(1), rowB);
    EXPECT_EQ(Row(0), rowC);
    EXPECT_EQ(FWindow.SearchView.Rows()[0].Hints[3], "HTTP 404");

    // Today's row holds what was read today; what was not is unknown, never a stale figure.
    Frame().Save();
    Frame().History().LoadFromName("a.com");
    ASSERT_EQ(Frame().History().Count(), 3);
    const TSearchDataItem today = *Frame().History().GetItem(2);
    EXPECT_EQ(today.Time(), a->Time());
    EXPECT_EQ(today.Baidu(), 1234);
    EXPECT_EQ(today.BaiduF(), 50);
    EXPECT_EQ(today.Alexa(), 120);
    EXPECT_EQ(today.Google(), -1);
    // No query of c.com succeeded: nothing to store.
    Frame().History().LoadFromName("c.com");
    EXPECT_EQ(Frame().History().Count(), 0);

    // The day without a Baidu figure breaks the line.
    FWindow.Chart.SetTitle("百度历史收录查询");
    Frame().History().ShowChart("a.com", "baidu");
    EXPECT_EQ(FWindow.Chart.Title(), "a.com 百度历史收录查询");
    ASSERT_EQ(FWindow.Chart.Points().size(), 2u);
    EXPECT_EQ(FWindow.Chart.Points()[0].Y, 1000);
    EXPECT_EQ(FWindow.Chart.Points()[1].Y, 1234);
    EXPECT_EQ(FWindow.Chart.Points()[1].X, a->Time());
    EXPECT_TRUE(FWindow.Chart.Points()[1].AfterBreak);
}

TEST_F(VeskFrameTest, LoadNewRecordKeepsFiguresOfQueriedMetrics) {
    Store("a.com", "2026-03-02 08:00:00", 1000, 125);
    Store("b.com", "2026-03-02 08:00:00", 2000, 225);
    Frame().LoadData();
    const TSearchDataItemPtr a = Frame().Search().GetItem(0);
    const TSearchDataItemPtr b = Frame().Search().GetItem(1);
    const TDateTime queried = Now();
    a->SetTime(queried);
    a->SetBaidu(5);
    FindMetric("baidu")->Outcome(*a) = {ocRead, "", queried, true};
    a->SetAlexa(6);
    b->SetBaidu(6);
    b->SetBaiduI(3);
    Frame().LoadNewRecord(Frame().Search());
    EXPECT_EQ(a->Baidu(), 5);
    EXPECT_EQ(a->Alexa(), 125); // not queried: the stored figure again
    EXPECT_EQ(a->Time(), queried);
    EXPECT_EQ(b->Baidu(), 2000);
    EXPECT_EQ(b->BaiduI(), 3); // change fields are never touched
    EXPECT_EQ(b->Time(), At("2026-03-02 08:00:00"));
}

TEST_F(VeskFrameTest, SavingWritesNothingForSitesNotQueried) {
    Store("a.com", "2026-03-02 08:00:00", 1000, 125);
    Frame().LoadData();
    Frame().History().LoadFromName("a.com");
    const int stored = Frame().History().GetItem(0)->ID();
    Frame().Save();
    Frame().History().LoadFromName("a.com");
    ASSERT_EQ(Frame().History().Count(), 1);
    EXPECT_EQ(Frame().History().GetItem(0)->ID(), stored);
    Frame().History().LoadFromName("b.com");
    EXPECT_EQ(Frame().History().Count(), 0);
    EXPECT_TRUE(Frame().SaveHistory(2));
    EXPECT_FALSE(Frame().SaveHistory(3));
    EXPECT_FALSE(Frame().SaveHistory(-1));
}

// A failure in the middle of a save stores none of the sites.
TEST_F(VeskFrameTest, ASaveIsAllOrNothing) {
    Frame().LoadData();
    for (int i = 0; i < 3; ++i) {
        const TSearchDataItemPtr site = Frame().Search().GetItem(i);
        site->SetBaidu(i);
        FindMetric("baidu")->Outcome(*site) = {ocRead, "", Now(), false};
    }
    FConnection.Execute("CREATE TRIGGER refuse BEFORE INSERT ON DATA WHEN NEW.WebSite = 'c.com'"
                        " BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_THROW(Frame().Save(), EDatabaseError);
    Frame().History().LoadFromName("a.com");
    EXPECT_EQ(Frame().History().Count(), 0);
}

TEST_F(VeskFrameTest, ARefreshFindsTheUpperRowOfItsID) {
    Frame().LoadData();
    const TSearchDataItemPtr b = Frame().Search().GetItem(1);
    b->SetBaidu(7);
    b->SetBaiduI(-3);
    FindMetric("baidu")->Outcome(*b) = {ocRead, "", Now(), true};
    b->SetStateIndex(qsRunning);
    FWindow.SearchView.AddRow("2", 0, {"stale"}); // a second row with b.com's ID, below
    Frame().SearchItemChange(&Frame().Search(), 1);
    EXPECT_EQ(FWindow.SearchView.Cell(1, 4), "7↓-3");
    EXPECT_EQ(FWindow.SearchView.Rows()[1].ImageIndex, qsRunning);
    EXPECT_EQ(FWindow.SearchView.Cell(3, 1), "stale");

    // No row carries the ID: nothing changes.
    FWindow.SearchView.DeleteRow(3);
    FWindow.SearchView.DeleteRow(1);
    const auto before = FWindow.SearchView.Rows().size();
    Frame().SearchItemChange(&Frame().Search(), 1);
    Frame().SearchItemChange(&Frame().Search(), 9);
    EXPECT_EQ(FWindow.SearchView.Rows().size(), before);
    EXPECT_EQ(FWindow.SearchView.Cell(1, 2), "c.com");
    EXPECT_EQ(FWindow.SearchView.Cell(1, 4), "-");
}

TEST_F(VeskFrameTest, AddSiteChecksTheDomainAndSavesTheList) {
    Frame().LoadData();
    FWindow.Dialogs.Answer(std::nullopt);
    FWindow.Dialogs.Answer("B.COM");
    FWindow.Dialogs.Answer(" new.com ");
    FWindow.Dialogs.Answer("");
    FWindow.Dialogs.Answer("a#frag.com");
    FWindow.Dialogs.Answer("http://pasted.org/some/page");
    FWindow.Dialogs.Answer("https://B.com/");
    FWindow.Dialogs.Answer(std::nullopt);
    // A refused entry is asked again, with the entry: the second, third and fourth adds ask
    // until an entry is taken or the question is cancelled.
    for (int i = 0; i < 4; ++i)
        Frame().AddSite();
    ASSERT_EQ(FWindow.Dialogs.Inputs().size(), 8u);
    EXPECT_EQ(FWindow.Dialogs.Inputs()[0].Caption, "添加站点");
    EXPECT_EQ(FWindow.Dialogs.Inputs()[0].Text, "站点域名：(不要加http://)");
    EXPECT_EQ(FWindow.Dialogs.Inputs()[0].Value, "");
    EXPECT_EQ(FWindow.Dialogs.Inputs()[2].Value, "B.COM");
    EXPECT_EQ(FWindow.Dialogs.Inputs()[3].Value, "");
    EXPECT_EQ(FWindow.Dialogs.Inputs()[5].Value, "a#frag.com");
    EXPECT_EQ(FWindow.Dialogs.Inputs()[7].Value, "https://B.com/");
    std::vector<std::string> errors;
    // Each reason is said in the question it refused.
    for (const auto& error : FWindow.Dialogs.Errors()) {
        EXPECT_EQ(error.Caption, "添加站点");
        errors.push_back(error.Text);
    }
    EXPECT_EQ(errors, (std::vector<std::string>{"该域名已经存在！", "域名为空",
                                                "域名不能含有“#”", "该域名已经存在！"}));
    ASSERT_EQ(FWindow.Dialogs.Information().size(), 1u);
    EXPECT_EQ(FWindow.Dialogs.Information()[0].Text, "已从地址中取出域名：pasted.org");

    ASSERT_EQ(Frame().Search().Count(), 5);
    EXPECT_EQ(Frame().Search().GetItem(3)->WebSite(), "new.com");
    EXPECT_EQ(Frame().Search().GetItem(3)->ID(), 4);
    EXPECT_EQ(Frame().Search().GetItem(4)->WebSite(), "pasted.org");
    EXPECT_EQ(FWindow.SearchView.RowCount(), 5);
    const std::string file = ReadFile(FDir.File("WebSite.xml"));
    EXPECT_NE(file.find("site=\"new.com\""), std::string::npos);
    EXPECT_NE(file.find("site=\"pasted.org\""), std::string::npos);
}

// A site list file adds its new domains; what it does not add is told by line, with the reason
// for a line that is no domain.
TEST_F(VeskFrameTest, ImportSitesAddsNewDomainsAndTellsTheRest) {
    Frame().LoadData();
    const auto lines = [](const std::vector<TImportLine>& ALines) {
        std::vector<std::string> texts;
        for (const TImportLine& line : ALines)
            texts.push_back(std::to_string(line.Number) + " " + line.Text +
                            (line.Reason.empty() ? "" : " " + line.Reason));
        return texts;
    };
    const struct {
        const char* Name;
        std::string Text;
        std::vector<std::string> Added;
        std::vector<std::string> Duplicates;
        std::vector<std::string> Invalid;
    } cases[] = {
        {"plain list, CR LF, blank lines, repeats in any letter case",
         "new.com\r\n\r\n  B.COM \r\nNEW.com\r\nhttp://pasted.org/page\r\nnodot\r\n",
         {"new.com", "pasted.org"},
         {"3 B.COM", "4 NEW.com"},
         {"6 nodot 域名至少要有两段，例如 example.com"}},
        {"CSV with a byte-order mark, a title line, quoted and separated fields",
         "\xEF\xBB\xBF网站域名,备注\n\"quoted.com\",\"x, y\"\n"
         "bad domain.com,1\nsemi.org;2\ntab.net\t3\n",
         {"quoted.com", "semi.org", "tab.net"},
         {},
         {"3 bad domain.com 域名不能含有空格"}},
        {"a first line with a dot is a mistyped domain, not a title",
         "first line.com\nlast.org",
         {"last.org"},
         {},
         {"1 first line.com 域名不能含有空格"}},
        {"the legacy code page", Utf16ToAnsi(u"中文.com\n"), {"中文.com"}, {}, {}},
        {"names that look alike are one site; an invisible character is refused",
         "ｎｅｗ．ｃｏｍ\nxn--fiqs8s.cn\nex\u200Bample.com\n中国.CN\nEXAMPLE.com\n",
         {"中国.cn", "example.com"},
         {"1 ｎｅｗ．ｃｏｍ", "4 中国.CN"},
         {"3 ex\u200Bample.com 域名不能含有看不见的字符 U+200B ZERO WIDTH SPACE"}},
    };
    int count = Frame().Search().Count();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TImportResult result = Frame().ImportSites(c.Text);
        EXPECT_EQ(result.Added, c.Added);
        EXPECT_EQ(lines(result.Duplicates), c.Duplicates);
        EXPECT_EQ(lines(result.Invalid), c.Invalid);
        count += static_cast<int>(c.Added.size());
        ASSERT_EQ(Frame().Search().Count(), count);
        ASSERT_EQ(FWindow.SearchView.RowCount(), count);
        for (size_t i = 0; i < c.Added.size(); ++i)
            EXPECT_EQ(FWindow.SearchView.Cell(count - static_cast<int>(c.Added.size() - i), 2),
                      c.Added[i]);
    }
    const std::string file = ReadFile(FDir.File("WebSite.xml"));
    for (const char* site : {"a.com", "new.com", "pasted.org", "quoted.com", "tab.net", "中文.com",
                             "中国.cn", "example.com"})
        EXPECT_NE(file.find(std::string("site=\"") + site + "\""), std::string::npos) << site;

    // Nothing new: the file is not written.
    std::filesystem::remove(FDir.File("WebSite.xml"));
    EXPECT_TRUE(Frame().ImportSites("a.com\n\n").Added.empty());
    EXPECT_FALSE(std::filesystem::exists(FDir.File("WebSite.xml")));
}

// A site file that cannot be written adds nothing.
TEST_F(VeskFrameTest, ImportSitesIsAllOrNothing) {
    Frame().LoadData();
    std::filesystem::remove(FDir.File("WebSite.xml"));
    std::filesystem::create_directory(FDir.File("WebSite.xml"));
    EXPECT_THROW(Frame().ImportSites("one.com\ntwo.com\n"), std::system_error);
    EXPECT_EQ(Frame().Search().Count(), 3);
    EXPECT_EQ(Frame().Search().IndexOf("one.com"), -1);
    EXPECT_EQ(FWindow.SearchView.RowCount(), 3);
}

// Figures a run read wait for a save; a run that read none, a stop after a saved run and a
// reload leave nothing waiting.
TEST_F(VeskFrameTest, UnsavedResultsFollowRunsSavesAndLoads) {
    FServer.Page("/baidu/a.com", "count=5");
    Frame().LoadData();
    Frame().Search().SetWaitWorkTimeout(200);
    EXPECT_FALSE(Frame().UnsavedResults());
    const auto run = [&] {
        Frame().Start();
        ASSERT_TRUE(Frame().Search().WaitForRun(20000));
        Frame().RunFinished();
    };
    run();
    EXPECT_TRUE(Frame().UnsavedResults());
    Frame().Save();
    EXPECT_FALSE(Frame().UnsavedResults());
    Frame().Stop();
    EXPECT_FALSE(Frame().UnsavedResults());

    FServer.Page("/baidu/a.com", "gone", 404);
    run();
    Frame().Stop();
    EXPECT_FALSE(Frame().UnsavedResults());

    // Stopped while a query hangs: the figures read before the stop wait for a save.
    FServer.Page("/baidu/a.com", "count=6");
    FServer.Slow("/alexa/a.com", "count=1");
    Frame().Start();
    ASSERT_TRUE(ServeUntil(
        [&] {
            return !FServer.Requests("/alexa/a.com").empty() &&
                   FWindow.SearchView.Cell(0, 4).starts_with("6");
        },
        20000));
    Frame().Stop();
    FServer.Release();
    EXPECT_TRUE(Frame().UnsavedResults());
    Frame().LoadData();
    EXPECT_FALSE(Frame().UnsavedResults());
}

// Figures a run has read wait for a save while the run still goes. A save in the middle covers
// what was read so far, and what the run reads afterwards waits again; a run cut short by a new
// start keeps what it read waiting.
TEST_F(VeskFrameTest, ARunInProgressHasUnsavedResults) {
    enum TEnd { eStop, eRetryAndStop, eRelease };
    const struct {
        const char* Name;
        bool SaveInTheMiddle;
        // How the run ends: stopped; cut short by a retry of what failed, which is stopped in
        // turn; or the held query answers with a figure (last: the server lets every later
        // request of its path through).
        TEnd End;
        bool Unsaved; // afterwards
    } cases[] = {
        {"saved, then stopped: nothing read since", true, eStop, false},
        {"not saved, cut short by a retry that reads nothing", false, eRetryAndStop, true},
        {"saved, then the held query reads a figure", true, eRelease, true},
    };
    FServer.Page("/baidu/a.com", "count=5");
    FServer.Slow("/alexa/a.com", "count=1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Frame().LoadData();
        Frame().Search().SetWaitWorkTimeout(200);
        // Every other query ends at once (a figure for a.com's Baidu, 404 for the rest); a.com's
        // Alexa query is held.
        const auto held = [&](int ACount) {
            return ServeUntil(
                [&] {
                    return FServer.Held() == ACount &&
                           Frame().Search().EndedItems() + 1 == Frame().Search().QueuedItems();
                },
                20000);
        };
        const int before = FServer.Held();
        Frame().Start();
        ASSERT_TRUE(held(before + 1));
        EXPECT_EQ(Frame().Search().EndedItems() - Frame().Search().FailedItems(), 1);
        EXPECT_TRUE(Frame().UnsavedResults());
        if (c.SaveInTheMiddle) {
            Frame().Save();
            EXPECT_FALSE(Frame().UnsavedResults());
        }
        switch (c.End) {
        case eStop:
            Frame().Stop();
            break;
        case eRetryAndStop:
            Frame().RetryFailed();
            ASSERT_TRUE(held(before + 2));
            EXPECT_EQ(Frame().Search().FailedItems(), Frame().Search().EndedItems());
            Frame().Stop();
            break;
        case eRelease:
            FServer.Release();
            ASSERT_TRUE(Frame().Search().WaitForRun(20000));
            Frame().RunFinished();
            break;
        }
        EXPECT_EQ(Frame().UnsavedResults(), c.Unsaved);
    }
}

// After a failed load nothing may write the site file or the history: the partial list would
// replace the user's. The commands refuse with the load's error until a load succeeds.
TEST_F(VeskFrameTest, AFailedLoadRefusesEveryCommandThatWrites) {
    Store("a.com", "2026-03-02 08:00:00", 1000, 125);
    const std::string sites = ReadFile(FDir.File("WebSite.xml"));
    WriteFile(FDir.File("WebSite.xml"), sites.substr(0, sites.size() / 2)); // cut short
    try {
        Frame().LoadData();
        FAIL() << "the load succeeded";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("WebSite.xml"), std::string::npos) << e.what();
    }
    EXPECT_NE(Frame().LoadError().find("WebSite.xml"), std::string::npos);
    EXPECT_EQ(Frame().Search().Count(), 0);
    FWindow.Dialogs.Answer("new.com");
    const std::vector<std::function<void()>> commands = {
        [&] { Frame().AddSite(); }, [&] { Frame().Save(); },
        [&] { Frame().SaveHistory(0); }, [&] { Frame().Start(); },
        [&] { Frame().DeleteSite("a.com"); }, [&] { Frame().ImportSites("new.com"); }};
    for (const auto& command : commands) {
        try {
            command();
            ADD_FAILURE() << "a command ran";
        } catch (const ENotLoaded& e) {
            EXPECT_NE(std::string(e.what()).find("WebSite.xml"), std::string::npos);
        }
    }
    EXPECT_EQ(ReadFile(FDir.File("WebSite.xml")), sites.substr(0, sites.size() / 2));
    Frame().History().LoadFromName("a.com");
    EXPECT_EQ(Frame().History().Count(), 1);

    // Mended, the data load again and the commands work.
    WriteFile(FDir.File("WebSite.xml"), sites);
    Frame().LoadData();
    EXPECT_EQ(Frame().LoadError(), "");
    EXPECT_EQ(Frame().Search().Count(), 3);
    EXPECT_EQ(Frame().Search().Config().Count(), 4); // read afresh, not appended
    Frame().AddSite();
    EXPECT_EQ(Frame().Search().Count(), 4);

    // A history database that is no database does not open; the load fails, naming it.
    WriteFile(FDir.File(kHistoryDatabaseName), std::string(4096, 'x'));
    try {
        FConnection.Open(FDir.File(kHistoryDatabaseName));
        FAIL() << "a file that is no database opened";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find(FDir.File(kHistoryDatabaseName)), std::string::npos);
    }
    EXPECT_THROW(Frame().LoadData(), EDatabaseError);
    EXPECT_NE(Frame().LoadError().find(kHistoryDatabaseName), std::string::npos);
    EXPECT_THROW(Frame().Save(), ENotLoaded);
}

TEST_F(VeskFrameTest, SitesThatAreNoDomainStayListedWithAWarning) {
    WriteFile(FDir.File("WebSite.xml"), "<websites><website site=\"a.com\"/>"
                                        "<website site=\"not a domain\"/></websites>");
    Frame().LoadData();
    EXPECT_EQ(Frame().Search().Count(), 2);
    ASSERT_EQ(FWindow.Dialogs.Warnings().size(), 1u);
    EXPECT_NE(FWindow.Dialogs.Warnings()[0].Text.find("“not a domain”：域名不能含有空格"),
              std::string::npos);
}

// Removing a site changes the list, WebSite.xml and the history together, or nothing.
TEST_F(VeskFrameTest, DeleteSiteRemovesAllOrNothing) {
    Store("b.com", "2026-03-02 08:00:00", 1000, 125);
    Frame().LoadData();
    const std::string sites = ReadFile(FDir.File("WebSite.xml"));
    FConnection.Execute("CREATE TRIGGER refuse BEFORE DELETE ON DATA"
                        " BEGIN SELECT RAISE(ABORT, 'attempt to write a readonly database'); END");
    EXPECT_THROW(Frame().DeleteSite("b.com"), EDatabaseError);
    EXPECT_EQ(ReadFile(FDir.File("WebSite.xml")), sites);
    EXPECT_EQ(Frame().Search().IndexOf("b.com"), 1);
    FConnection.Execute("DROP TRIGGER refuse");

    // A site file that cannot be written keeps the rows.
    std::filesystem::remove(FDir.File("WebSite.xml"));
    std::filesystem::create_directory(FDir.File("WebSite.xml"));
    EXPECT_THROW(Frame().DeleteSite("b.com"), std::system_error);
    Frame().History().LoadFromName("b.com");
    EXPECT_EQ(Frame().History().Count(), 1);
    EXPECT_EQ(Frame().Search().IndexOf("b.com"), 1);
    std::filesystem::remove(FDir.File("WebSite.xml"));

    Frame().DeleteSite("B.com");
    EXPECT_EQ(Frame().Search().IndexOf("b.com"), -1);
    Frame().History().LoadFromName("b.com");
    EXPECT_EQ(Frame().History().Count(), 0);
    EXPECT_EQ(ReadFile(FDir.File("WebSite.xml")).find("b.com"), std::string::npos);
    Frame().DeleteSite("none.com"); // not listed: nothing
}

// WebSite.xml changed by another program (vesk-cli, another window) since the frame read it: the
// frame's next write takes in what the other program added or removed, in the list and the
// view as well, and says what it took in; the other program's removals leave the history alone.
TEST_F(VeskFrameTest, WritesOfTheSiteListTakeInWhatAnotherProgramChanged) {
    Store("b.com", "2026-03-02 08:00:00", 1000, 125);
    const std::string sites = ReadFile(FDir.File("WebSite.xml"));
    const auto siteFile = [](const std::vector<std::string>& ASites) {
        std::string text = "<websites>";
        for (const std::string& site : ASites)
            text += "<website site=\"" + site + "\"/>";
        return text + "</websites>";
    };
    std::vector<std::string> dozen;
    for (int i = 1; i <= 12; ++i)
        dozen.push_back("s" + std::to_string(i) + ".com");
    std::vector<std::string> withDozen{"a.com", "b.com", "c.com"};
    withDozen.insert(withDozen.end(), dozen.begin(), dozen.end());
    std::vector<std::string> listedWithDozen{"a.com", "b.com", "c.com", "new.com"};
    listedWithDozen.insert(listedWithDozen.end(), dozen.begin(), dozen.end());
    const std::string merged = "WebSite.xml 已被其他程序修改，已合并：";
    const std::string mergedEnglish = "WebSite.xml was changed by another program; merged: ";
    const auto add = [&](const char* ADomain) {
        return [&, ADomain] {
            FWindow.Dialogs.Answer(ADomain);
            Frame().AddSite();
        };
    };
    const struct {
        const char* Name;
        // WebSite.xml as the other program leaves it; empty: untouched.
        std::vector<std::string> Other;
        std::function<void()> Change; // this program's
        std::vector<std::string> Listed;
        std::string Message; // the merge told; empty: none
        std::string English;
    } cases[] = {
        {"nobody else wrote", {}, add("new.com"), {"a.com", "b.com", "c.com", "new.com"}, "", ""},
        {"added elsewhere, then an add here",
         {"a.com", "b.com", "c.com", "other.com"},
         add("new.com"),
         {"a.com", "b.com", "c.com", "new.com", "other.com"},
         merged + "新增 other.com",
         mergedEnglish + "added other.com"},
        {"removed elsewhere, then an import here",
         {"a.com", "c.com"},
         [&] { Frame().ImportSites("new.com\n"); },
         {"a.com", "c.com", "new.com"},
         merged + "移除 b.com",
         mergedEnglish + "removed b.com"},
        {"both, and a site added on both sides in another letter case",
         {"http://A.com/page", "c.com", "NEW.com", "x.com"},
         add("new.com"),
         {"a.com", "c.com", "new.com", "x.com"},
         merged + "新增 x.com；移除 b.com",
         mergedEnglish + "added x.com; removed b.com"},
        {"removed elsewhere and here",
         {"a.com", "b.com"},
         [&] { Frame().DeleteSite("c.com"); },
         {"a.com", "b.com"},
         "",
         ""},
        {"removed and added elsewhere, then a removal here",
         {"b.com", "c.com", "d.com"},
         [&] { Frame().DeleteSite("c.com"); },
         {"b.com", "d.com"},
         merged + "新增 d.com；移除 a.com",
         mergedEnglish + "added d.com; removed a.com"},
        {"a dozen added elsewhere", withDozen, add("new.com"), listedWithDozen,
         merged + "新增 s1.com、s2.com、s3.com、s4.com、s5.com、s6.com、s7.com、s8.com、s9.com、"
                  "s10.com 等 12 个",
         mergedEnglish + "added s1.com, s2.com, s3.com, s4.com, s5.com, s6.com, s7.com, s8.com, "
                         "s9.com, s10.com and 2 more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(FDir.File("WebSite.xml"), sites);
        Frame().LoadData();
        if (!c.Other.empty())
            WriteFile(FDir.File("WebSite.xml"), siteFile(c.Other));
        const size_t told = FWindow.Dialogs.Information().size();
        c.Change();
        std::vector<std::string> listed;
        std::vector<std::string> rows;
        for (int i = 0; i < Frame().Search().Count(); ++i)
            listed.push_back(Frame().Search().GetItem(i)->WebSite());
        for (int row = 0; row < FWindow.SearchView.RowCount(); ++row)
            rows.push_back(FWindow.SearchView.Cell(row, 2));
        EXPECT_EQ(listed, c.Listed);
        EXPECT_EQ(rows, c.Listed);
        EXPECT_EQ(ReadSiteFile(FDir.File("WebSite.xml")), c.Listed);
        if (c.Message.empty()) {
            EXPECT_EQ(FWindow.Dialogs.Information().size(), told);
        } else {
            ASSERT_EQ(FWindow.Dialogs.Information().size(), told + 1);
            EXPECT_EQ(FWindow.Dialogs.Information().back().Text, c.Message);
            EXPECT_EQ(FWindow.Dialogs.Information().back().English, c.English);
            EXPECT_EQ(FWindow.Dialogs.Information().back().Caption, kApplicationTitle);
        }
        // A write with nothing new from elsewhere says nothing: the frame's list is the file's.
        FWindow.Dialogs.Answer("later.com");
        Frame().AddSite();
        EXPECT_EQ(FWindow.Dialogs.Information().size(), told + (c.Message.empty() ? 0 : 1));
        Frame().History().LoadFromName("b.com");
        EXPECT_EQ(Frame().History().Count(), 1);
    }
}

// A site added after a removal gets its own ID, so its figures reach its own row.
TEST_F(VeskFrameTest, ASiteAddedAfterARemovalHasItsOwnRow) {
    FServer.Page("/baidu/c.com", "count=3");
    FServer.Page("/baidu/new.com", "count=9");
    Frame().LoadData();
    Frame().DeleteSite("b.com");
    ASSERT_EQ(FWindow.SearchView.RowCount(), 2);
    FWindow.Dialogs.Answer("new.com");
    Frame().AddSite();
    Frame().Search().SetWaitWorkTimeout(200);
    Frame().Start();
    ASSERT_TRUE(Frame().Search().WaitForRun(20000));
    Frame().Stop();
    EXPECT_EQ(Row(1)[2], "c.com");
    EXPECT_EQ(Row(1)[4], "3");
    EXPECT_EQ(Row(2)[1], "4");
    EXPECT_EQ(Row(2)[2], "new.com");
    EXPECT_EQ(Row(2)[4], "9");
}

} // namespace
