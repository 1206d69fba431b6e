#include "core/engine/USearchSite.h"

#include "core/pool/Synchronize.h"
#include "support/LocalHttpServer.h"
#include "core/ui/MemoryCheckBox.h"
#include "core/ui/MemoryListView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <vector>

namespace vesk {
namespace {

using test::LocalHttpServer;

const std::vector<std::string> kAllKeys = {"baidu",    "baiduf", "baidulast", "google", "googlef",
                                           "googlepr", "alexa",  "sogou",     "sogouf"};

// Serves hand-overs on the main thread until Done holds or the time-out passes.
bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        CheckSynchronize(5);
    }
    return true;
}

// The site list with its view and check boxes, every site's page of a metric at
// /q/<key>/<domain> of the local server.
class SearchDataTest : public ::testing::Test {
protected:
    SearchDataTest() : Sites(&View, &Baidu, &Google, &PR, &Alexa, &Sogou) {
        Sites.SetWaitWorkTimeout(100);
        Sites.SetOnItemChange([this](TSearchData* Sender, int AIndex) {
            EXPECT_TRUE(IsMainThread());
            EXPECT_EQ(Sender, &Sites);
            auto lock = Sites.Locked();
            Changes.push_back(Sites.GetItem(AIndex)->WebSite());
        });
    }

    // Definitions for Keys: "figure <digits>" on the page; "googlepr" is asked by form post.
    void Define(const std::vector<std::string>& Keys, const std::string& Block = {}) {
        for (const std::string& key : Keys)
            Sites.Config().Add(0, key, Server.Url("/q/" + key + "/%s"), "figure ([\\d,]+)", "",
                               key == "googlepr" ? "post" : "", "", Block);
    }
    void Page(const std::string& Key, const std::string& Site, const std::string& Body,
              int Status = 200) {
        Server.Page("/q/" + Key + "/" + Site, Body, Status);
    }
    int AddSite(const std::string& Site) {
        return Sites.Add(static_cast<int>(Sites.Count()) + 1, Site, Now(), -1, -1, -1, -1, -1, -1,
                         -1, -1, -1);
    }
    // A copy of the record, read under the list's lock.
    TSearchDataItem Record(int Index) {
        auto lock = Sites.Locked();
        TSearchDataItem copy;
        copy.Assign(*Sites.GetItem(Index));
        for (const TMetric& metric : Metrics())
            metric.SetChange(copy, metric.Change(*Sites.GetItem(Index)));
        return copy;
    }
    int Count(const std::string& Site) {
        return static_cast<int>(std::count(Changes.begin(), Changes.end(), Site));
    }

    LocalHttpServer Server;
    TMemoryListView View;
    TMemoryCheckBox Baidu, Google, PR, Alexa, Sogou;
    std::vector<std::string> Changes; // domains of the OnItemChange events, main thread only
    TSearchDataFrame Sites;           // last: stopped before the rest goes
};

TEST_F(SearchDataTest, FullRunMergesFiguresChangesAndStates) {
    // No definition for "baiduf": its figure is never asked for.
    Define({"baidu", "baidulast", "google", "googlef", "googlepr", "alexa", "sogou", "sogouf"});
    Sites.Add(1, "a.com", Now(), 1000, 500, -1, 0, 7, 3, 100, 10, 20);
    Page("baidu", "a.com", "<p>figure 1,234</p>");
    Page("baidulast", "a.com", "figure 5");
    Page("google", "a.com", "no figure on this page");
    Page("googlef", "a.com", "figure 12345678901");
    Page("googlepr", "a.com", "figure 4");
    Page("alexa", "a.com", "figure 90");
    Page("sogou", "a.com", "figure 10");
    Page("sogouf", "a.com", "figure ,");
    AddSite("b.com"); // every page of b.com is missing: 404
    int finished = 0;
    Sites.SetOnRunFinished([&](TSearchData*) { ++finished; });

    Sites.Start();
    ASSERT_TRUE(Sites.WaitForRun(20000));
    EXPECT_EQ(finished, 1);

    // One failed item of a.com (sogouf) leaves the site failed, whichever item ended last.
    const TSearchDataItem a = Record(0);
    EXPECT_EQ(a.StateIndex(), qsFailed);
    EXPECT_EQ(a.Baidu(), 1234);
    EXPECT_EQ(a.BaiduI(), 234);
    EXPECT_EQ(a.BaiduF(), 500);
    EXPECT_EQ(a.BaiduFI(), 0);
    EXPECT_EQ(FindMetric("baiduf")->Outcome(a).Kind, ocNotQueried);
    EXPECT_EQ(a.BaiduLast(), 5); // a first figure: no change to tell
    EXPECT_FALSE(FindMetric("baidulast")->KnownChange(a));
    EXPECT_EQ(a.Google(), 0); // a page without the figure is the figure 0
    EXPECT_EQ(a.GoogleI(), 0);
    EXPECT_EQ(FindMetric("google")->Outcome(a).Kind, ocNoFigure);
    EXPECT_EQ(a.GoogleF(), 12345678901); // more than 32 bits
    EXPECT_EQ(a.GoogleFI(), 12345678894);
    EXPECT_EQ(a.GooglePR(), 4);
    EXPECT_EQ(a.Alexa(), 90);
    EXPECT_EQ(a.AlexaI(), -10);
    EXPECT_EQ(a.Sogou(), 10);
    EXPECT_EQ(a.SogouI(), 0);
    // Captured text without digits: failed, the known figure stays.
    EXPECT_EQ(a.SogouF(), 20);
    EXPECT_EQ(FindMetric("sogouf")->Outcome(a).Kind, ocFailed);
    EXPECT_EQ(FindMetric("sogouf")->Outcome(a).Reason, "no figure in the match");
    EXPECT_GT(a.Time().time_since_epoch().count(), 0);

    const TSearchDataItem b = Record(1);
    EXPECT_EQ(b.StateIndex(), qsFailed);
    for (const TMetric& metric : Metrics()) {
        EXPECT_EQ(metric.Value(b), -1) << metric.Key;
        EXPECT_EQ(metric.Change(b), 0) << metric.Key;
        if (metric.Key != "baiduf") {
            EXPECT_EQ(metric.Outcome(b).Kind, ocFailed) << metric.Key;
            EXPECT_EQ(metric.Outcome(b).Reason, "HTTP 404") << metric.Key;
        }
    }

    // Every item's start and end was reported for its own site.
    EXPECT_EQ(Count("a.com"), 16);
    EXPECT_EQ(Count("b.com"), 16);
    EXPECT_TRUE(Server.Requests("/q/baiduf/a.com").empty());
    const auto posts = Server.Requests("/q/googlepr/a.com");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].Method, "POST");
    EXPECT_EQ(posts[0].Body, "url=http%3A%2F%2Fa.com");

    // A refill shows what the row refresh showed: changes and failures with their reasons.
    Sites.ShowlvItems();
    ASSERT_EQ(View.RowCount(), 2);
    EXPECT_EQ(View.Cell(0, 4), "1,234↑234");
    EXPECT_EQ(View.Cell(0, 7), "12,345,678,901↑12,345,678,894");
    EXPECT_EQ(View.Cell(0, 8), "5");
    EXPECT_EQ(View.Cell(0, 12), "失败");
    EXPECT_EQ(View.Rows()[0].Hints[11], "no figure in the match");
    EXPECT_EQ(View.Cell(1, 4), "失败");
    EXPECT_EQ(View.Rows()[1].Hints[3], "HTTP 404");
    EXPECT_EQ(View.Rows()[1].ImageIndex, qsFailed);
}

TEST_F(SearchDataTest, RunQueuesSitesInOrderAndStopAbortsRunningItems) {
    Define(kAllKeys, "captcha");
    for (const std::string site : {"a.com", "b.com"}) {
        AddSite(site);
        for (const std::string& key : kAllKeys)
            Server.Slow("/q/" + key + "/" + site, "figure 1");
    }
    Sites.Start();
    // Five workers hold the first five items of the queue in requests the server never answers.
    ASSERT_TRUE(WaitUntil([&] { return Server.Held() == 5; }));
    std::vector<std::string> held;
    for (const auto& request : Server.Requests())
        held.push_back(request.Path);
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held,
              (std::vector<std::string>{"/q/baidu/a.com", "/q/baiduf/a.com", "/q/baidulast/a.com",
                                        "/q/google/a.com", "/q/googlef/a.com"}));
    {
        TWorkTeam& queue = Sites.SearchThreadPool()->WorkTeam();
        auto lock = queue.Locked();
        std::vector<std::string> queued;
        for (int i = 0; i < queue.Count(); ++i) {
            TWorkTeamItem* item = queue.GetTeamItem(i);
            queued.push_back(item->Values().Values("website") + " " +
                             item->Values().Values("name") + " " + std::to_string(item->BatchID()));
        }
        EXPECT_EQ(queued,
                  (std::vector<std::string>{"a.com googlepr 1", "a.com sogou 1", "a.com sogouf 1",
                                            "a.com alexa 1", "b.com baidu 2", "b.com baiduf 2",
                                            "b.com baidulast 2", "b.com google 2",
                                            "b.com googlef 2", "b.com googlepr 2", "b.com sogou 2",
                                            "b.com sogouf 2", "b.com alexa 2"}));
        const TStringList& lines = queue.GetTeamItem(0)->Values();
        ASSERT_EQ(lines.Count(), 6);
        EXPECT_EQ(lines.Strings(0), "name=googlepr");
        EXPECT_EQ(lines.Strings(1), "website=a.com");
        EXPECT_EQ(lines.Strings(2), "ex=figure ([\\d,]+)");
        EXPECT_EQ(lines.Strings(3), "url=" + Server.Url("/q/googlepr/%s"));
        EXPECT_EQ(lines.Strings(4), "action=post");
        EXPECT_EQ(lines.Strings(5), "block=captcha");
    }

    Sites.Stop(); // the read time-out is 30 s: only the abort can end the held requests
    EXPECT_EQ(Sites.SearchThreadPool(), nullptr);
    EXPECT_TRUE(Sites.IsRunFinished());
    // Both sites had queries dropped before they began; each is reported once more as stopped.
    EXPECT_EQ(Record(0).StateIndex(), qsStopped);
    EXPECT_EQ(Record(0).Baidu(), -1);
    EXPECT_EQ(Record(1).StateIndex(), qsStopped); // none of its items started
    EXPECT_EQ(Count("a.com"), 11);
    EXPECT_EQ(Count("b.com"), 1);
}

TEST_F(SearchDataTest, ASiteWithAFailedItemEndsFailed) {
    Define({"baidu", "baiduf", "baidulast"});
    AddSite("a.com");
    Page("baidu", "a.com", "figure 1");
    // The failure is answered only once the third query is under way: its start, reported
    // before its request is sent, sets the site running, and the failure after it must win.
    Server.Handle("/q/baiduf/a.com", [this](const test::THttpRequest&, test::THttpResponse& Answer) {
        Server.WaitForHeld(1, 20000);
        Answer.Status = 404;
        Answer.Body = "gone";
    });
    Server.Slow("/q/baidulast/a.com", "figure 3");
    Sites.Start();
    // Two items have ended, one of them failed; the third is still pending.
    ASSERT_TRUE(WaitUntil([&] { return Record(0).Baidu() == 1 && Count("a.com") == 5; }));
    EXPECT_EQ(Record(0).StateIndex(), qsFailed);
    EXPECT_FALSE(Sites.IsRunFinished());
    Server.Release();
    ASSERT_TRUE(Sites.WaitForRun(20000));
    // The last item succeeded, but the site had a failure in this run.
    EXPECT_EQ(Record(0).StateIndex(), qsFailed);
    EXPECT_EQ(Record(0).BaiduLast(), 3);
}

TEST_F(SearchDataTest, ItemsOfARemovedSiteChangeNothing) {
    Define({"baidu"});
    AddSite("a.com");
    AddSite("b.com");
    Server.Slow("/q/baidu/a.com", "figure 1");
    Page("baidu", "b.com", "figure 2");
    Sites.Start();
    // The start report is posted without waiting: it is taken in before the removal, so that
    // its notice is counted whatever the timing.
    ASSERT_TRUE(WaitUntil([&] { return Server.Held() == 1 && Count("a.com") == 1; }));
    const TSearchDataItemPtr removed = Sites.GetItem(0);
    Sites.DeleteWebsite("a.com");
    Server.Release();
    ASSERT_TRUE(Sites.WaitForRun(20000)); // its item still counts as ended
    {
        auto lock = Sites.Locked();
        EXPECT_EQ(removed->Baidu(), -1);
        EXPECT_EQ(removed->StateIndex(), qsRunning); // set when it started, before the removal
    }
    EXPECT_EQ(Record(0).WebSite(), "b.com");
    EXPECT_EQ(Record(0).Baidu(), 2);
    EXPECT_EQ(Count("a.com"), 1); // its start only
}

TEST_F(SearchDataTest, StartDuringARunStartsItAgain) {
    Define({"sogou"});
    AddSite("a.com");
    Server.Slow("/q/sogou/a.com", "figure 8");
    Sites.Start();
    ASSERT_TRUE(WaitUntil([&] { return Server.Held() == 1; }));
    Sites.Start(); // the running item is aborted, then everything is queued again
    EXPECT_NE(Sites.SearchThreadPool(), nullptr);
    EXPECT_EQ(Count("a.com"), 2); // the first run's start and (failed) end
    Server.Release();
    ASSERT_TRUE(Sites.WaitForRun(20000));
    EXPECT_EQ(Record(0).StateIndex(), qsFinished);
    EXPECT_EQ(Record(0).Sogou(), 8);
    EXPECT_FALSE(FindMetric("sogou")->KnownChange(Record(0))); // its first figure
    EXPECT_EQ(Server.Requests("/q/sogou/a.com").size(), 2u);
}

TEST_F(SearchDataTest, NothingCheckedQueuesNothing) {
    Define(kAllKeys);
    AddSite("a.com");
    for (TMemoryCheckBox* box : {&Baidu, &Google, &PR, &Alexa, &Sogou})
        box->SetChecked(false);
    Sites.Start();
    ASSERT_NE(Sites.SearchThreadPool(), nullptr);
    EXPECT_TRUE(Sites.IsRunFinished());
    // The idle workers end after their time-out.
    EXPECT_TRUE(Sites.SearchThreadPool()->WaitForTerminate(20000));
    EXPECT_TRUE(Server.Requests().empty());
    EXPECT_EQ(Record(0).StateIndex(), qsRest);
    EXPECT_TRUE(Changes.empty());
}

TEST_F(SearchDataTest, SingleSiteQueryRunsOnANewPoolAndOnAnIdleOne) {
    Define({"baidu", "alexa"});
    Alexa.SetChecked(false);
    AddSite("a.com");
    AddSite("b.com");
    Page("baidu", "b.com", "figure 40");

    Sites.TongjiWebsite("nowhere.com");
    EXPECT_EQ(Sites.SearchThreadPool(), nullptr);

    Sites.TongjiWebsite("B.COM");
    ASSERT_NE(Sites.SearchThreadPool(), nullptr);
    ASSERT_TRUE(Sites.WaitForRun(20000));
    EXPECT_EQ(Record(1).StateIndex(), qsFinished);
    EXPECT_EQ(Record(1).Baidu(), 40);
    EXPECT_EQ(Record(1).Alexa(), -1);
    EXPECT_EQ(Record(0).StateIndex(), qsRest);

    // Once the workers have gone idle and ended, the next query still runs.
    ASSERT_TRUE(Sites.SearchThreadPool()->WaitForTerminate(20000));
    Page("baidu", "b.com", "figure 52");
    Sites.TongjiWebsite("b.com");
    ASSERT_TRUE(Sites.WaitForRun(20000));
    EXPECT_EQ(Record(1).StateIndex(), qsFinished);
    EXPECT_EQ(Record(1).Baidu(), 52);
    // A change is measured against the stored figure, and none is stored: the unsaved 40 is no
    // figure to compare with.
    EXPECT_FALSE(FindMetric("baidu")->KnownChange(Record(1)));
    EXPECT_EQ(Server.Requests("/q/baidu/b.com").size(), 2u);
    EXPECT_TRUE(Server.Requests("/q/baidu/a.com").empty());
}

TEST_F(SearchDataTest, SingleSiteQueryDuringARunJoinsIt) {
    Define({"baidu"});
    AddSite("a.com");
    AddSite("b.com");
    Server.Slow("/q/baidu/a.com", "figure 1");
    Page("baidu", "b.com", "figure 2");
    Sites.Start();
    ASSERT_TRUE(WaitUntil([&] { return Record(1).StateIndex() == qsFinished; }));
    TThreadPool* pool = Sites.SearchThreadPool();
    Page("baidu", "b.com", "figure 3");
    Sites.TongjiWebsite("b.com"); // a.com is still pending: the same pool runs it
    EXPECT_EQ(Sites.SearchThreadPool(), pool);
    ASSERT_TRUE(WaitUntil([&] { return Record(1).Baidu() == 3; }));
    EXPECT_FALSE(FindMetric("baidu")->KnownChange(Record(1))) << "nothing stored to compare with";
    EXPECT_EQ(Record(1).StateIndex(), qsFinished);
    Server.Release();
    ASSERT_TRUE(Sites.WaitForRun(20000));
    EXPECT_EQ(Record(0).StateIndex(), qsFinished);
    EXPECT_EQ(Record(0).Baidu(), 1);
}

// After a sort, a site's index names another site: a single-site query must still count in its
// own site's progress.
TEST_F(SearchDataTest, ASingleSiteQueryAfterASortCountsForItsOwnSite) {
    Define({"baidu"});
    AddSite("a.com");
    AddSite("b.com");
    AddSite("c.com");
    Server.Slow("/q/baidu/a.com", "figure 1");
    Page("baidu", "b.com", "figure 2");
    Page("baidu", "c.com", "figure 3");
    Sites.Start();
    ASSERT_TRUE(WaitUntil([&] { return Record(2).StateIndex() == qsFinished; }));
    Sites.ListSort("ID", -1); // c.com, b.com, a.com
    Page("baidu", "c.com", "figure 9");
    Sites.TongjiWebsite("c.com");
    ASSERT_TRUE(WaitUntil([&] { return Record(0).Baidu() == 9; }));
    EXPECT_TRUE(WaitUntil([&] { return Record(0).StateIndex() == qsFinished; }));
    EXPECT_EQ(Record(2).WebSite(), "a.com");
    EXPECT_EQ(Record(2).StateIndex(), qsRunning); // its item is still held
    Server.Release();
    ASSERT_TRUE(Sites.WaitForRun(20000));
    EXPECT_EQ(Record(2).StateIndex(), qsFinished);
}

// A change handler that raises, on an item's start or its end, must not keep the run from
// ending: every item counts. The start is only reported (the worker does not wait for the
// repaint), so a raising repaint costs no query.
TEST_F(SearchDataTest, AChangeHandlerThatRaisesDoesNotStallTheRun) {
    Define({"baidu", "alexa"});
    AddSite("a.com");
    AddSite("b.com");
    for (const char* site : {"a.com", "b.com"}) {
        Page("baidu", site, "figure 5");
        Page("alexa", site, "figure 6");
    }
    Sites.SetOnItemChange([this](TSearchData*, int AIndex) {
        if (Sites.GetItem(AIndex)->WebSite() == "a.com")
            throw std::runtime_error("handler failed");
    });
    Sites.Start();
    ASSERT_TRUE(Sites.WaitForRun(20000));
    EXPECT_EQ(Sites.EndedItems(), 4);
    for (int site : {0, 1}) {
        EXPECT_EQ(Record(site).Baidu(), 5) << site;
        EXPECT_EQ(Record(site).Alexa(), 6) << site;
        EXPECT_EQ(Record(site).StateIndex(), qsFinished) << site;
    }
}

// While the main thread waits for the workers, the windows keep repainting.
TEST_F(SearchDataTest, WaitsOfTheMainThreadLetTheWindowsRepaint) {
    Define({"baidu"});
    AddSite("a.com");
    Server.Slow("/q/baidu/a.com", "figure 1");
    int repaints = 0;
    SetProcessMessages([&] { ++repaints; });
    Sites.Start();
    ASSERT_TRUE(WaitUntil([&] { return Server.Held() == 1; }));
    Sites.Start(); // stops the run, pauses, starts again
    EXPECT_GT(repaints, 0);
    const int afterStart = repaints;
    Server.Release();
    ASSERT_TRUE(Sites.WaitForRun(20000));
    EXPECT_GT(repaints, afterStart);
    SetProcessMessages({});
}

TEST(MergeResultTest, FiguresChangesAndOutcomes) {
    struct Case {
        std::int64_t Old;
        const char* Line; // the result line's value; nullptr: the item failed with "HTTP 404"
        int Result;       // the work result: 1 read, 0 no figure on the page, -1 failed
        std::int64_t Value;
        std::int64_t Change;
        bool HasChange;
        TOutcome Kind;
        const char* Reason;
    };
    const Case cases[] = {
        // The first figure of a metric has nothing to compare with.
        {-1, "1234", 1, 1234, 0, false, ocRead, ""},
        {1234, "1300", 1, 1300, 66, true, ocRead, ""},
        {1300, "0", 0, 0, -1300, true, ocNoFigure, ""},
        // Beyond 32 bits, exactly.
        {-1, "25150000000", 1, 25150000000, 0, false, ocRead, ""},
        {5, "25150000000", 1, 25150000000, 25149999995, true, ocRead, ""},
        {25150000000, "9223372036854775807", 1, 9223372036854775807, 9223372011704775807, true,
         ocRead, ""},
        // What is not a figure fails the metric and keeps the latest known figure.
        {500, "", 1, 500, 7, false, ocFailed, "no figure in the match"},
        {500, "9223372036854775808", 1, 500, 7, false, ocFailed, "no figure in the match"},
        {42, nullptr, -1, 42, 7, false, ocFailed, "HTTP 404"},
    };
    const TDateTime at = Now();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Old) + " <- " + (c.Line ? c.Line : "(failed)"));
        TSearchDataItem item;
        item.SetBaidu(c.Old);
        item.SetBaiduI(7);
        item.SetBaiduF(9);
        TStringList lines;
        lines.Add("name=baidu");
        lines.Add("website=a.com");
        lines.Add(c.Line ? std::string("baidu=") + c.Line : std::string("error=HTTP 404"));
        MergeResult(item, lines, c.Result, at);
        const TMetric& baidu = *FindMetric("baidu");
        EXPECT_EQ(item.Baidu(), c.Value);
        EXPECT_EQ(item.BaiduI(), c.Change);
        EXPECT_EQ(baidu.Outcome(item).HasChange, c.HasChange);
        EXPECT_EQ(baidu.Outcome(item).Kind, c.Kind);
        EXPECT_EQ(baidu.Outcome(item).Reason, c.Reason);
        EXPECT_EQ(baidu.Outcome(item).Time, at);
        EXPECT_EQ(item.BaiduF(), 9); // one metric per item
        EXPECT_EQ(FindMetric("baiduf")->Outcome(item).Kind, ocNotQueried);
    }
}

TEST(MergeResultTest, PageRankHasNoChangeField) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"4", 4}, {"", 3}, {"99999999999999999999", 3}};
    for (const auto& [text, value] : cases) {
        TSearchDataItem item;
        item.SetGooglePR(3);
        for (const TMetric& metric : Metrics())
            metric.SetChange(item, 5);
        TStringList lines;
        lines.Add(std::string("googlepr=") + text);
        MergeResult(item, lines, 1, Now());
        EXPECT_EQ(item.GooglePR(), value) << text;
        for (const TMetric& metric : Metrics())
            EXPECT_EQ(metric.Change(item), metric.HasChange() ? 5 : 0) << metric.Key;
    }
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

// A definition that gives nothing for a whole run of five sites or more is named after it.
TEST_F(SearchDataTest, ADefinitionThatGaveNothingForEverySiteIsSuspect) {
    Define({"baidu", "google"});
    Sites.Config().Add(0, "sogou", Server.Url("/q/sogou/%s"), "figure ([\\d,]+)", "", "", "",
                       "captcha");
    for (int i = 1; i <= 5; ++i) {
        const std::string site = "s" + std::to_string(i) + ".com";
        AddSite(site);
        Page("baidu", site, "figure 12");
        Page("sogou", site, i % 2 ? "no figure here" : "<title>captcha</title>");
        // No page for google: every query of it ends with HTTP 404.
    }
    Sites.Start();
    ASSERT_TRUE(Sites.WaitForRun(20000));
    EXPECT_EQ(Sites.SuspectDefinitions(),
              (std::vector<std::string>{
                  "google: 5 of 5 sites failed (HTTP 404) — the definition may need repair",
                  "sogou: 2 of 5 sites failed (blocked), 3 read 0 — the definition may need "
                  "repair"}));

    // Four sites are too few to tell a broken definition from four sites without figures.
    Sites.Delete(0);
    Sites.Start();
    ASSERT_TRUE(Sites.WaitForRun(20000));
    EXPECT_TRUE(Sites.SuspectDefinitions().empty());
}

} // namespace
} // namespace vesk
