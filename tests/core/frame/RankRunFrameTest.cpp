// A run of the data controller that does site figures and keyword positions together: the
// positions reach the main thread through their event, every result page goes to the program
// folder's answer archive with its keyword and page, and reading them again leaves the figures
// alone.
#include "core/frame/VeskFrame.h"

#include "core/app/Helpers.h"
#include "core/sql/Query.h"
#include "core/store/Database.h"
#include "support/FrameStandIns.h"
#include "support/LocalHttpServer.h"
#include "support/ResultPages.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vesk {
namespace {

using namespace test;

class RankRunFrameTest : public ::testing::Test {
protected:
    RankRunFrameTest() {
        WriteFile(FDir.File("config.xml"),
                  FigureAndRankConfig(FServer.Url("/baidu/%s"), FServer.Url("/bing/%s/%r")));
        WriteFile(FDir.File("WebSite.xml"),
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<websites>\n"
                  "\t<website site=\"mine.example\" />\n</websites>\n");
        CreateHistoryDatabase(FDir.File(kHistoryDatabaseName));
        FConnection.Open(FDir.File(kHistoryDatabaseName));
        FFrame = FWindow.Frame(FQuery, FDir.Path());
    }

    LocalHttpServer FServer;
    TempDir FDir;
    TConnection FConnection;
    TQuery FQuery{FConnection};
    TFrameStandIns FWindow;
    std::unique_ptr<TVeskFrame> FFrame;
};

TEST_F(RankRunFrameTest, ARunOfFiguresAndPositionsArchivesEveryResultPageWithItsKeyword) {
    // Held until the positions are queued, so that they join the figures' run.
    FServer.Slow("/baidu/mine.example", "count=1234");
    FServer.Page("/bing/tea/1", BingPage(ResultHosts(1)));
    FServer.Page("/bing/tea/11", BingPage(ResultHosts(2, 6)));
    FServer.Page("/bing/oolong/1", BingPage(ResultHosts(1, 1)));
    TVeskFrame& frame = *FFrame;
    frame.LoadData();
    TSearchData& search = frame.Search();
    search.SetWaitWorkTimeout(200);
    std::vector<TRankQueryEnd> ends;
    search.SetOnRankEnd([&](TSearchData*, const TRankQueryEnd& AEnd) {
        // On the main thread, with the run still counting the query as pending.
        EXPECT_FALSE(search.IsRunFinished());
        ends.push_back(AEnd);
    });
    const TDateTime before = Now();
    frame.Start();
    const TSiteMatch site{TSiteMatch::smDomain, "mine.example"};
    search.QueueRanks({{"bing", "tea", site, 3}, {"Bing", "oolong", site, 3}});
    FServer.Release();
    ASSERT_TRUE(search.WaitForRun(20000));
    frame.Stop();

    {
        auto lock = search.Locked();
        EXPECT_EQ(search.GetItem(0)->Baidu(), 1234);
    }
    ASSERT_EQ(ends.size(), 2u);
    std::sort(ends.begin(), ends.end(),
              [](const auto& a, const auto& b) { return a.Index < b.Index; });
    EXPECT_EQ(ends[0].Outcome.Position, 16);
    EXPECT_EQ(ends[1].Outcome.Position, 1);
    EXPECT_EQ(ends[1].Query.Engine, "bing");
    for (const TRankQueryEnd& end : ends)
        EXPECT_GE(end.Time, before);
    const TRunProgress progress = search.Progress();
    EXPECT_EQ(progress.Done, 1);
    EXPECT_EQ(progress.RankDone, 2);
    EXPECT_EQ(progress.PagesRead, 3);

    frame.Archive().Flush();
    const std::string today = DateTimeToSQL(Now()).substr(0, 10);
    std::vector<std::string> pages;
    for (const TArchivedAnswer& answer : frame.Archive().List("mine.example", today))
        pages.push_back(answer.Definition + " " + answer.Keyword + " " +
                        std::to_string(answer.Page) + " " + answer.Outcome);
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<std::string>{"baidu  0 read", "rank:bing oolong 1 read",
                                               "rank:bing tea 1 read", "rank:bing tea 2 read"}));

    // Read again: the figure first, then the result pages.
    const std::vector<TReread> read = frame.Reparse(today);
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0].Metric, "baidu");
    std::vector<std::string> rereads;
    for (size_t i = 1; i < read.size(); ++i)
        rereads.push_back(read[i].Metric + ": " + read[i].Before + " / " + read[i].After);
    std::sort(rereads.begin(), rereads.end());
    EXPECT_EQ(rereads, (std::vector<std::string>{
                           "rank:bing \"oolong\" page 1: read 10 results / read 10 results",
                           "rank:bing \"tea\" page 1: read 10 results / read 10 results",
                           "rank:bing \"tea\" page 2: read 10 results / read 10 results"}));
}

} // namespace
} // namespace vesk
