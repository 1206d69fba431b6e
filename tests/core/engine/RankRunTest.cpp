// Rank queries run by the query workers against a local server that answers result pages in the
// engines' structure, read with the shipped rank definitions pointed at the server.
#include "core/engine/USearchSite.h"

#include "core/ui/MemoryCheckBox.h"
#include "core/ui/MemoryListView.h"
#include "support/LocalHttpServer.h"
#include "support/ResultPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <tuple>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using test::BingPage;
using test::LocalHttpServer;
using test::ResultHosts;
using test::THttpRequest;
using test::THttpResponse;
using TClock = std::chrono::steady_clock;

long long Ms(TClock::duration ADuration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(ADuration).count();
}

const std::string kNoResults =
    "<html><body><ol id=\"b_results\"><li class=\"b_no\"><h1>There are no results for "
    "<strong>kw</strong></h1></li></ol></body></html>";
const std::string kBlocked =
    "<html><body><div id=\"b_captcha\">Please solve the challenge below</div></body></html>";
const std::string kNoList = "<html><body><p>A page of another layout.</p></body></html>";

struct TAnswer {
    int Status;
    std::string Body;
};

class RankRunTest : public ::testing::Test {
protected:
    RankRunTest() : Sites(&View, &Baidu, &Google, &PR, &Alexa, &Sogou) {
        Sites.SetWaitWorkTimeout(200);
        Sites.SetBackoffBase(50);
        // The shipped rank definitions, asking the local server; no figure definition.
        TConfig shipped;
        shipped.LoadFromFile(std::string(VESK_SOURCE_DIR) + "/data/config.xml");
        PointAtServer(shipped, "bing", "http://127.0.0.1:" + Port() + "/bing/%s/%r");
        PointAtServer(shipped, "baidu", "http://127.0.0.1:" + Port() + "/baidu/%s/%p");
        Sites.SetOnRankEnd(
            [this](TSearchData*, const TRankQueryEnd& AEnd) { Ends.push_back(AEnd); });
        Sites.SetOnAnswer([this](TArchivedAnswer&& AAnswer) {
            std::lock_guard lock(FLock);
            Answers.push_back(std::move(AAnswer));
        });
    }
    ~RankRunTest() override { Sites.Stop(); }

    std::string Port() const { return std::to_string(Server.Port()); }

    void PointAtServer(const TConfig& AShipped, const std::string& AEngine,
                       const std::string& AUrl) {
        TRankDefinition definition = *AShipped.FindRank(AEngine);
        definition.Url = AUrl;
        Sites.Config().SetRank(definition);
    }

    // Answers APath from AAnswers in turn (the last one repeats), keeping every arrival.
    void Answer(const std::string& APath, std::vector<TAnswer> AAnswers) {
        Server.Handle(APath, [this, APath, AAnswers](const THttpRequest&, THttpResponse& AResponse) {
            std::lock_guard lock(FLock);
            std::vector<TClock::time_point>& arrivals = FArrivals[APath];
            const TAnswer& answer = AAnswers[std::min(arrivals.size(), AAnswers.size() - 1)];
            arrivals.push_back(TClock::now());
            FAll.push_back(TClock::now());
            AResponse.Status = answer.Status;
            AResponse.Body = answer.Body;
        });
    }
    std::vector<TClock::time_point> Arrivals(const std::string& APath) {
        std::lock_guard lock(FLock);
        return FArrivals[APath];
    }
    // Every request's arrival at the server (one host: 127.0.0.1), in order.
    std::vector<TClock::time_point> AllArrivals() {
        std::lock_guard lock(FLock);
        return FAll;
    }
    std::vector<TArchivedAnswer> Archived() {
        std::lock_guard lock(FLock);
        return Answers;
    }

    void Host(int AInterval, int ARetries = 0, int ACooldown = 0) {
        THostSettings host;
        host.Name = "127.0.0.1";
        host.Interval = AInterval;
        host.Retries = ARetries;
        host.Cooldown = ACooldown;
        Sites.Config().SetHost(host);
    }

    static TRankQuery Query(const std::string& AKeyword, int ADepth = 0,
                            const std::string& AEngine = "bing") {
        return {AEngine, AKeyword, {TSiteMatch::smDomain, "mine.example"}, ADepth};
    }

    // Runs AQueries to their end; the outcomes in queue order.
    std::vector<TRankOutcome> Run(const std::vector<TRankQuery>& AQueries) {
        Sites.QueueRanks(AQueries);
        EXPECT_TRUE(Sites.WaitForRun(20000));
        std::vector<TRankOutcome> outcomes(AQueries.size());
        for (const TRankQueryEnd& end : Ends)
            outcomes.at(static_cast<size_t>(end.Index)) = end.Outcome;
        EXPECT_EQ(Ends.size(), AQueries.size());
        return outcomes;
    }

    LocalHttpServer Server;
    TMemoryListView View;
    TMemoryCheckBox Baidu, Google, PR, Alexa, Sogou;
    TSearchDataFrame Sites;
    std::vector<TRankQueryEnd> Ends;
    std::vector<TArchivedAnswer> Answers;
    std::mutex FLock;
    std::map<std::string, std::vector<TClock::time_point>> FArrivals;
    std::vector<TClock::time_point> FAll;
};

TEST_F(RankRunTest, PagesAreAskedForUntilTheSiteTheDepthOrTheEndOfTheResults) {
    struct TCase {
        const char* Keyword;
        std::vector<std::string> Pages; // page 1, 2, 3 … at /bing/<kw>/1, /11, /21 …
        int Depth;
        TRankOutcome::TKind Kind;
        int Position;
        int PagesRead;
        int ListedDepth;
    };
    const std::vector<TCase> cases = {
        {"first", {BingPage(ResultHosts(1, 3))}, 3, TRankOutcome::roFound, 3, 1, 30},
        {"second", {BingPage(ResultHosts(1)), BingPage(ResultHosts(2, 4))}, 3, TRankOutcome::roFound, 14, 2,
         30},
        {"absent", {BingPage(ResultHosts(1)), BingPage(ResultHosts(2)), BingPage(ResultHosts(3))}, 2,
         TRankOutcome::roNotFound, 0, 2, 20},
        {"few", {BingPage(ResultHosts(1)), BingPage(ResultHosts(2, 0, 4)), kNoResults}, 5,
         TRankOutcome::roNotFound, 0, 3, 14},
    };
    std::vector<TRankQuery> queries;
    for (const TCase& c : cases) {
        for (size_t page = 0; page < c.Pages.size(); ++page)
            Answer("/bing/" + std::string(c.Keyword) + "/" + std::to_string(page * 10 + 1),
                   {{200, c.Pages[page]}});
        queries.push_back(Query(c.Keyword, c.Depth));
    }
    const std::vector<TRankOutcome> outcomes = Run(queries);
    for (size_t i = 0; i < cases.size(); ++i) {
        const TCase& c = cases[i];
        const TRankOutcome& outcome = outcomes[i];
        SCOPED_TRACE(c.Keyword);
        EXPECT_EQ(outcome.Kind, c.Kind);
        EXPECT_EQ(outcome.Position, c.Position);
        EXPECT_EQ(outcome.PagesRead, c.PagesRead);
        EXPECT_EQ(outcome.Depth, c.ListedDepth);
        EXPECT_EQ(outcome.Url, c.Kind == TRankOutcome::roFound ? "https://www.mine.example/kw" : "");
        // No page beyond the one that decided is asked for.
        for (size_t page = 0; page < c.Pages.size(); ++page)
            EXPECT_EQ(Arrivals("/bing/" + std::string(c.Keyword) + "/" +
                               std::to_string(page * 10 + 1))
                          .size(),
                      static_cast<int>(page) < c.PagesRead ? 1u : 0u)
                << "page " << page + 1;
        // The top hosts are those of the first page.
        ASSERT_EQ(outcome.Top.size(), 10u);
        EXPECT_EQ(outcome.Top[0], c.Position == 1 ? "www.mine.example" : ResultHosts(1)[0]);
    }
    const TRunProgress progress = Sites.Progress();
    EXPECT_EQ(progress.RankTotal, 4);
    EXPECT_EQ(progress.RankDone, 4);
    EXPECT_EQ(progress.RankFailed, 0);
    EXPECT_EQ(progress.PagesRead, 1 + 2 + 2 + 3);
    // Figure queries count apart.
    EXPECT_EQ(progress.Total, 0);
}

TEST_F(RankRunTest, EachPageGoesToTheArchiveUnderTheRankDefinitionWithItsKeywordAndPage) {
    Answer("/bing/tea/1", {{200, BingPage(ResultHosts(1))}});
    Answer("/bing/tea/11", {{200, BingPage(ResultHosts(2, 7))}});
    Answer("/bing/none/1", {{200, kNoResults}});
    Run({Query("tea"), Query("none")});
    std::vector<TArchivedAnswer> answers = Archived();
    ASSERT_EQ(answers.size(), 3u);
    std::sort(answers.begin(), answers.end(), [](const auto& a, const auto& b) {
        return std::tie(a.Keyword, a.Page) < std::tie(b.Keyword, b.Page);
    });
    struct TExpected {
        const char* Keyword;
        int Page;
        const char* Outcome;
        std::int64_t Figure;
        std::string Url;
    };
    const std::vector<TExpected> expected = {
        {"none", 1, "no results", 0, Server.Url("/bing/none/1")},
        {"tea", 1, "read", 10, Server.Url("/bing/tea/1")},
        {"tea", 2, "read", 10, Server.Url("/bing/tea/11")},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answers[i].Definition, "rank:bing");
        EXPECT_EQ(answers[i].Site, "mine.example");
        EXPECT_EQ(answers[i].Keyword, expected[i].Keyword);
        EXPECT_EQ(answers[i].Page, expected[i].Page);
        EXPECT_EQ(answers[i].Outcome, expected[i].Outcome);
        EXPECT_EQ(answers[i].Figure, expected[i].Figure);
        EXPECT_EQ(answers[i].Url, expected[i].Url);
        EXPECT_EQ(answers[i].Status, 200);
        EXPECT_FALSE(answers[i].Body.empty());
    }
}

TEST_F(RankRunTest, APageThatCannotBeReadFailsTheQueryWithItsReasonNeverNotFound) {
    Host(0, 2);
    Answer("/bing/nolist/1", {{200, kNoList}});
    Answer("/bing/error/1", {{500, "down"}});
    Answer("/bing/blocked/1", {{200, kBlocked}});
    Answer("/bing/later/1", {{200, BingPage(ResultHosts(1))}});
    Answer("/bing/later/11", {{500, "down"}});
    const std::vector<TRankOutcome> outcomes =
        Run({Query("nolist"), Query("error"), Query("blocked", 1), Query("later")});
    struct TExpected {
        const char* Path;
        std::string Reason;
        size_t Requests;
    };
    const std::vector<TExpected> expected = {
        {"/bing/nolist/1", "no results list on the page", 1},
        // Retried as the host allows, then failed with the last status.
        {"/bing/error/1", "HTTP 500", 3},
        {"/bing/blocked/1", "blocked: " + Server.Url("/bing/blocked/1"), 3},
        // A failure on a later page fails the query, whatever the pages before said.
        {"/bing/later/11", "HTTP 500", 3},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].Path);
        EXPECT_EQ(outcomes[i].Kind, TRankOutcome::roFailed);
        EXPECT_EQ(outcomes[i].Reason, expected[i].Reason);
        EXPECT_EQ(Arrivals(expected[i].Path).size(), expected[i].Requests);
    }
    EXPECT_EQ(Sites.Progress().RankFailed, 4);
    // The failed pages are archived with how they failed.
    std::map<std::string, int> outcomesArchived;
    for (const TArchivedAnswer& answer : Archived())
        ++outcomesArchived[answer.Outcome];
    EXPECT_EQ(outcomesArchived, (std::map<std::string, int>{
                                    {"blocked", 3}, {"failed", 7}, {"read", 1}}));
}

TEST_F(RankRunTest, ABlockedPageIsAskedAgainAfterTheCoolDown) {
    Host(0, 1, 1);
    Answer("/bing/tea/1", {{200, kBlocked}, {200, BingPage(ResultHosts(1, 2))}});
    const std::vector<TRankOutcome> outcomes = Run({Query("tea")});
    EXPECT_EQ(outcomes[0].Kind, TRankOutcome::roFound);
    EXPECT_EQ(outcomes[0].Position, 2);
    const auto arrivals = Arrivals("/bing/tea/1");
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_GE(Ms(arrivals[1] - arrivals[0]), 1000);
}

TEST_F(RankRunTest, AResultKnownOnlyByTheEnginesRedirectIsReadByItsShownHost) {
    const std::string page =
        "<html><body><div id=\"content_left\">"
        "<div class=\"result c-container\" id=\"1\"><h3 class=\"t\"><a "
        "href=\"http://www.baidu.com/link?url=A1\">其他</a></h3><a class=\"c-showurl\" "
        "href=\"http://www.baidu.com/link?url=A1\">www.other.example/a/</a></div>"
        "<div class=\"result c-container\" id=\"2\"><h3 class=\"t\"><a "
        "href=\"http://www.baidu.com/link?url=B2\">我的</a></h3><a class=\"c-showurl\" "
        "href=\"http://www.baidu.com/link?url=B2\">www.mine.example/tea/&nbsp;</a></div>"
        "</div><div id=\"page\"></div></body></html>";
    Answer("/baidu/tea/1", {{200, page}});
    const std::vector<TRankOutcome> outcomes = Run({Query("tea", 0, "baidu")});
    EXPECT_EQ(outcomes[0].Kind, TRankOutcome::roFound);
    EXPECT_EQ(outcomes[0].Position, 2);
    EXPECT_EQ(outcomes[0].Url, "www.mine.example");
    EXPECT_EQ(outcomes[0].Top, (std::vector<std::string>{"www.other.example", "www.mine.example"}));
}

TEST_F(RankRunTest, PacingHoldsForEveryRequestToAHostWhateverMixOfFigureAndRankQueries) {
    constexpr int kInterval = 150;
    Host(kInterval);
    Sites.Config().Add(0, "baidu", "http://127.0.0.1:" + Port() + "/figure/%s", "figure (\\d+)",
                       "", "", "");
    for (int i = 1; i <= 4; ++i) {
        const std::string site = "s" + std::to_string(i) + ".com";
        Sites.Add(i, site, Now(), -1, -1, -1, -1, -1, -1, -1, -1, -1);
        Answer("/figure/" + site, {{200, "figure 7"}});
    }
    std::vector<TRankQuery> queries;
    for (int i = 1; i <= 3; ++i) {
        const std::string keyword = "k" + std::to_string(i);
        Answer("/bing/" + keyword + "/1", {{200, BingPage(ResultHosts(1))}});
        Answer("/bing/" + keyword + "/11", {{200, BingPage(ResultHosts(2, i))}});
        queries.push_back(Query(keyword));
    }
    Sites.Start();
    const std::vector<TRankOutcome> outcomes = Run(queries);
    for (size_t i = 0; i < outcomes.size(); ++i)
        EXPECT_EQ(outcomes[i].Position, 10 + static_cast<int>(i) + 1);
    EXPECT_EQ(Sites.Progress().Done, 4);
    const auto arrivals = AllArrivals();
    ASSERT_EQ(arrivals.size(), 4u + 6u);
    for (size_t i = 1; i < arrivals.size(); ++i)
        EXPECT_GE(Ms(arrivals[i] - arrivals[i - 1]), kInterval) << "request " << i;
}

TEST_F(RankRunTest, StopEndsARankRunAtOnce) {
    Server.Slow("/bing/held/1", BingPage(ResultHosts(1)));
    for (int i = 1; i <= 5; ++i)
        Answer("/bing/k" + std::to_string(i) + "/1", {{200, BingPage(ResultHosts(1))}});
    std::vector<TRankQuery> queries = {Query("held")};
    for (int i = 1; i <= 5; ++i)
        queries.push_back(Query("k" + std::to_string(i)));
    Host(300);
    Sites.QueueRanks(queries);
    Sites.WaitForRun(0);
    const TClock::time_point start = TClock::now();
    while (Server.Held() == 0 && TClock::now() - start < 10s)
        Sites.WaitForRun(10);
    ASSERT_EQ(Server.Held(), 1);
    Sites.Stop();
    EXPECT_LT(Ms(TClock::now() - start), 5000);
    EXPECT_TRUE(Sites.IsRunFinished());
    // The query whose request was cut off ended failed; the queued ones were dropped unasked.
    ASSERT_EQ(Ends.size(), 1u);
    EXPECT_EQ(Ends[0].Query.Keyword, "held");
    EXPECT_EQ(Ends[0].Outcome.Kind, TRankOutcome::roFailed);
    EXPECT_EQ(Server.Requests().size(), 1u);
}

TEST_F(RankRunTest, ARankDefinitionThatListsNothingForFiveKeywordsIsSuspect) {
    struct TCase {
        int Keywords;
        std::string Page;
        std::vector<std::string> Suspects;
    };
    const std::vector<TCase> cases = {
        {5, kNoList,
         {"rank:bing: 5 of 5 keywords failed (no results list on the page) — the definition "
          "may need repair"}},
        {6, kNoResults, {"rank:bing: 6 of 6 keywords listed no results — the definition may need "
                         "repair"}},
        {4, kNoList, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Keywords);
        std::vector<TRankQuery> queries;
        for (int i = 0; i < c.Keywords; ++i) {
            const std::string keyword = "s" + std::to_string(c.Keywords) + std::to_string(i);
            Answer("/bing/" + keyword + "/1", {{200, c.Page}});
            queries.push_back(Query(keyword));
        }
        Sites.QueueRanks(queries);
        ASSERT_TRUE(Sites.WaitForRun(20000));
        EXPECT_EQ(Sites.SuspectDefinitions(), c.Suspects);
        // The next case is a run of its own.
        Sites.Stop();
    }
}

TEST_F(RankRunTest, AnEngineWithoutRankDefinitionQueuesNothing) {
    EXPECT_THROW(Sites.QueueRanks({Query("tea"), Query("tea", 0, "yahoo")}),
                 std::invalid_argument);
    EXPECT_EQ(Sites.SearchThreadPool(), nullptr);
    EXPECT_EQ(Sites.Progress().RankTotal, 0);
}

} // namespace
} // namespace vesk
