// vesk-cli's rank runs: the listed sites' keywords queried on a local server answering in Bing's
// structure (read with the shipped Bing definition), printed, compared and stored.
#include "cli/RunCli.h"
#include "core/sql/Query.h"
#include "core/store/HistoryStore.h"
#include "support/LocalHttpServer.h"
#include "support/RankOutcomes.h"
#include "support/ResultPages.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace vesk {
namespace {

using test::BingPage;
using test::FigureAndRankConfig;
using test::Failed;
using test::Found;
using test::LocalHttpServer;
using test::NotFound;
using test::ResultHosts;
using test::RunCli;
using test::TCliResult;
using test::TempDir;
using test::WriteFile;

// SetUp adds the keywords in the order tea, oolong, green, which is the order the rows come out
// in, so rows[0] is tea and rows[1] is oolong throughout.
class RankRunCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Cli("init").Exit, 0);
        // Baidu's figure and Bing's positions, both asked of the local server.
        WriteFile(dir.File("config.xml"), FigureAndRankConfig(server.Url("/baidu/%s"), server.Url("/bing/%s/%r")));
        ASSERT_EQ(Cli("add mine.example other.example").Exit, 0);
        ASSERT_EQ(Cli("keyword add mine.example tea oolong").Exit, 0);
        ASSERT_EQ(Cli("keyword add other.example green").Exit, 0);
    }

    TCliResult Cli(const std::string& AArgs) { return RunCli(dir, dir.Path(), AArgs); }

    // Tea on page 2 at 13, oolong first, green not in the two pages read.
    void ServePages() {
        // ResultHosts(2, 3) puts the site third on page 2, giving 10 + 3 = 13, and ResultHosts(1,
        // 1) puts it first on page 1. Tests using these pages pass --depth 2, which is why green
        // reads "not in top 20".
        server.Page("/bing/tea/1", BingPage(ResultHosts(1)));
        server.Page("/bing/tea/11", BingPage(ResultHosts(2, 3)));
        server.Page("/bing/oolong/1", BingPage(ResultHosts(1, 1)));
        server.Page("/bing/green/1", BingPage(ResultHosts(1)));
        server.Page("/bing/green/11", BingPage(ResultHosts(2)));
    }

    // Green is not in any page the definition's depth reads.
    void ServeGreenToTheDepth() {
        // Page n's first result is n*10-9, so ten pages cover results 1 to 91. A run with no
        // --depth reports green "not in top 50", within what is served.
        for (int page = 1; page <= 10; ++page)
            server.Page("/bing/green/" + std::to_string(page * 10 - 9),
                        BingPage(ResultHosts(page)));
    }

    // A position of AKeyword kept ADaysAgo.
    void Store(int ADaysAgo, int APosition, const std::string& ASite = "mine.example",
               const std::string& AKeyword = "tea") {
        // A shorthand for a found position of mine.example's tea, with a url of its own.
        Store(ADaysAgo, ASite, AKeyword, Found(APosition, "https://www.mine.example/old"));
    }

    void Store(int ADaysAgo, const std::string& ASite, const std::string& AKeyword,
               const TRankOutcome& AOutcome) {
        // Each call opens the history store itself and saves one bing row dated ADaysAgo days
        // before now; 0 days ago gives a row of today.
        const auto store = OpenHistoryStore(dir.File("vesk.db"));
        store->Positions().SavePositions(
            {{ASite, AKeyword, "bing", Now() - std::chrono::days(ADaysAgo), AOutcome}});
    }

    TempDir dir;
    LocalHttpServer server;
};

TEST_F(RankRunCliTest, RankPrintsEveryKeywordOnEveryEngineInEachFormat) {
    ServePages();
    // Nothing is stored yet, so there is no change and the best is the position itself.
    const TCliResult table = Cli("rank --depth 2");
    EXPECT_EQ(table.Exit, 0) << table.Err;
    EXPECT_EQ(table.Out, "site           keyword  engine  position       best  url\n"
                         "mine.example   tea      bing    13             13    "
                         "https://www.mine.example/kw\n"
                         "mine.example   oolong   bing    1              1     "
                         "https://www.mine.example/kw\n"
                         "other.example  green    bing    not in top 20\n");
    EXPECT_EQ(table.Err, "");

    // --engines BING matches regardless of case and is printed as bing. The csv keeps empty best
    // and url fields for a keyword that was not found.
    const TCliResult csv = Cli("rank other.example --format csv --engines BING --depth 2");
    EXPECT_EQ(csv.Exit, 0) << csv.Err;
    EXPECT_EQ(csv.Out, "site,keyword,engine,position,best,url\r\n"
                       "other.example,green,bing,not in top 20,,\r\n");

    const TCliResult json = Cli("rank mine.example --format json --depth 2");
    EXPECT_EQ(json.Exit, 0) << json.Err;
    // ordered_json keeps the keys in their printed order, so the field order itself is checked.
    const nlohmann::ordered_json rows = nlohmann::ordered_json::parse(json.Out);
    ASSERT_EQ(rows.size(), 2u);
    std::vector<std::string> keys;
    for (const auto& field : rows[0].items())
        keys.push_back(field.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"site", "keyword", "engine", "position", "change",
                                              "best", "url", "outcome", "error", "depth", "top"}));
    EXPECT_EQ(rows[0]["site"], "mine.example");
    EXPECT_EQ(rows[0]["keyword"], "tea");
    EXPECT_EQ(rows[0]["engine"], "bing");
    EXPECT_EQ(rows[0]["position"], 13);
    EXPECT_EQ(rows[0]["change"], nullptr);
    EXPECT_EQ(rows[0]["best"], 13);
    EXPECT_EQ(rows[0]["url"], "https://www.mine.example/kw");
    EXPECT_EQ(rows[0]["outcome"], "found");
    EXPECT_EQ(rows[0]["error"], nullptr);
    EXPECT_EQ(rows[0]["depth"], 20);
    // top lists the results of the first page read, here the hosts of page 1.
    EXPECT_EQ(rows[0]["top"], nlohmann::ordered_json(ResultHosts(1)));
    // Nothing was stored without --save.
    EXPECT_EQ(OpenHistoryStore(dir.File("vesk.db"))->Positions().PositionCount(), 0);
}

TEST_F(RankRunCliTest, AFailedQueryIsNamedOnStderrAndExitsOne) {
    ServePages();
    server.Page("/bing/oolong/1", "down", 500);
    // --save stores the failed outcome too: two rows, tea found and oolong failed.
    const TCliResult r = Cli("rank mine.example --depth 2 --format json --save");
    EXPECT_EQ(r.Exit, 1);
    // stderr names the site, keyword, engine and reason, while stdout still carries every row.
    EXPECT_EQ(r.Err, "mine.example: oolong: bing: HTTP 500\n");
    const nlohmann::json rows = nlohmann::json::parse(r.Out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["outcome"], "failed");
    EXPECT_EQ(rows[1]["error"], "HTTP 500");
    EXPECT_EQ(rows[1]["position"], nullptr);
    EXPECT_EQ(OpenHistoryStore(dir.File("vesk.db"))->Positions().PositionCount(), 2);
    // The page still answers 500, so the table prints failed for oolong.
    EXPECT_EQ(Cli("rank mine.example --depth 2").Out.find("failed") != std::string::npos, true);
}

TEST_F(RankRunCliTest, ChangeAndBestCountFromTheStoredDaysAndTheSavedRun) {
    // Rows of 5 and 2 days ago hold 2 and then 16. The change counts from the latest, 16 to 13 =
    // +3, and the best is the lowest stored, 2.
    Store(5, 2);
    Store(2, 16);
    ServePages();
    // 16 then 13: three places up; the best stays the second place of five days ago.
    const TCliResult first = Cli("rank mine.example --depth 2 --save");
    EXPECT_EQ(first.Exit, 0) << first.Err;
    EXPECT_NE(first.Out.find("mine.example  tea      bing    13↑+3     2"), std::string::npos)
        << first.Out;
    // The next run of the day measures against the position read before it.
    server.Page("/bing/tea/1", BingPage(ResultHosts(1, 1)));
    const TCliResult second = Cli("rank mine.example --depth 2 --save --format json");
    EXPECT_EQ(second.Exit, 0) << second.Err;
    const nlohmann::json rows = nlohmann::json::parse(second.Out);
    EXPECT_EQ(rows[0]["position"], 1);
    EXPECT_EQ(rows[0]["best"], 1);
    EXPECT_EQ(rows[0]["change"], 12);
    // The site seventh on page 2 gives 17, a fall of 16 from the saved 1. This run is not saved.
    server.Page("/bing/tea/1", BingPage(ResultHosts(1)));
    server.Page("/bing/tea/11", BingPage(ResultHosts(2, 7)));
    const TCliResult third = Cli("rank mine.example --depth 2");
    EXPECT_NE(third.Out.find("mine.example  tea      bing    17↓-16    1"), std::string::npos)
        << third.Out;
}

// --compare measures against where each keyword stood as of the day, not the latest row.
TEST_F(RankRunCliTest, CompareMeasuresAgainstThePositionAsOfTheDay) {
    // The stored rows are 30 forty days ago, 9 ten days ago and 5 yesterday, and the live position
    // is 13. By default the change is 5 - 13 = -8. As of 7 days ago the latest row is 9, giving
    // -4. As of 30 days ago it is 30, giving 30 - 13 = 17. No row is 60 days old, so the change is
    // null.
    Store(40, 30);
    Store(10, 9);
    Store(1, 5);
    ServePages();
    const struct {
        const char* Compare;
        nlohmann::json Change;
    } cases[] = {{"", -8}, {"7d", -4}, {"30d", 17}, {"60d", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Compare);
        const TCliResult r = Cli(std::string("rank mine.example --engines bing --depth 2 "
                                             "--format json") +
                                 (*c.Compare ? std::string(" --compare ") + c.Compare : ""));
        EXPECT_EQ(r.Exit, 0) << r.Err;
        EXPECT_EQ(nlohmann::json::parse(r.Out)[0]["change"], c.Change);
    }
    const std::string day =
        DateTimeToSQL(Now() - std::chrono::days(5)).substr(0, 10);
    const TCliResult dated = Cli("rank mine.example --depth 2 --compare " + day);
    EXPECT_NE(dated.Out.find("13↓-4"), std::string::npos) << dated.Out;
    // yesterday is neither a duration nor a date, so it is bad usage and exits 2.
    EXPECT_EQ(Cli("rank --compare yesterday").Exit, 2);
}

// Each position rule lists the keywords it matches on stderr after the output, and in JSON,
// and exits 3.
TEST_F(RankRunCliTest, AlertRulesOfPositionsExitThree) {
    // Two days ago tea was 5, oolong 9 and green 6. Live, tea is 13 (-8), oolong is 1 (+8) and
    // green is not found.
    Store(2, 5);
    Store(2, 9, "mine.example", "oolong");
    Store(2, 6, "other.example", "green");
    ServePages();
    // The comparisons are strict: -8 is not below -10 and +8 is not above +8, so the pair of rules
    // matches nothing and exits 0. A percentage rule is refused with exit 2.
    const struct {
        const char* Rules;
        int Exit;
        const char* Err;
    } cases[] = {
        {"--alert 'rank<-5'", 3, "alerts:\n  mine.example: tea (bing) rank<-5: 5 -> 13 (-8)\n"},
        {"--alert 'rank>+3'", 3, "alerts:\n  mine.example: oolong (bing) rank>+3: 9 -> 1 (+8)\n"},
        {"--alert rank-lost", 3,
         "alerts:\n  other.example: green (bing) rank-lost: 6 -> not in top 20\n"},
        {"--alert 'rank<-10' --alert 'rank>+8'", 0, ""},
        {"--alert 'rank<-5%'", 2,
         "vesk-cli: alert rule 'rank<-5%': a position changes by places, not by a percentage\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rules);
        // The single quotes keep < and > from being read as redirections by the shell the command
        // line is run through.
        const TCliResult r = Cli(std::string("rank --depth 2 ") + c.Rules);
        EXPECT_EQ(r.Exit, c.Exit);
        EXPECT_EQ(r.Err, c.Err);
    }
    const TCliResult json = Cli("rank --depth 2 --format json --alert 'rank<-5' --alert rank-lost");
    EXPECT_EQ(json.Exit, 3);
    const nlohmann::json rows = nlohmann::json::parse(json.Out);
    ASSERT_EQ(rows.size(), 3u);
    // Each row carries its own alerts. oolong, up 8 and found, matches neither rule and gets an
    // empty array.
    EXPECT_EQ(rows[0]["alerts"],
              nlohmann::json::parse(R"j([{"rule": "rank<-5", "detail": "5 -> 13 (-8)"}])j"));
    EXPECT_EQ(rows[1]["alerts"], nlohmann::json::array());
    EXPECT_EQ(rows[2]["alerts"][0]["rule"], "rank-lost");
}

// rank-lost names a keyword not found now that its latest stored outcome before today found;
// one that stays lost, a failed query and a keyword never ranked before are not named.
TEST_F(RankRunCliTest, RankLostNeedsTheKeywordFoundAtItsLatestEarlierOutcome) {
    struct TCase {
        std::string Keyword;
        // Days ago and the outcome kept then, oldest first.
        std::vector<std::pair<int, TRankOutcome>> Kept;
        bool FailsNow;
        nlohmann::json Detail; // of the rank-lost alert; null: none
    };
    // Only the latest outcome before today counts. stays was last not found and afterfailure last
    // failed, so neither alerts. secondrun's not-found row of today is passed over, leaving its
    // found 7. fails fails now, and fresh has no history.
    const std::vector<TCase> cases = {
        {"lost", {{2, Found(4)}}, false, "4 -> not in top 20"},
        {"stays", {{3, Found(3)}, {1, NotFound()}}, false, nullptr},
        {"fails", {{1, Found(2)}}, true, nullptr},
        {"fresh", {}, false, nullptr},
        {"afterfailure", {{3, Found(3)}, {1, Failed("HTTP 503")}}, false, nullptr},
        {"secondrun", {{1, Found(7)}, {0, NotFound()}}, false, "7 -> not in top 20"},
    };
    // A third site keeps these keywords apart from the fixture's, so the rows are these six in the
    // order added.
    ASSERT_EQ(Cli("add third.example").Exit, 0);
    for (const TCase& c : cases) {
        ASSERT_EQ(Cli("keyword add third.example " + c.Keyword).Exit, 0);
        for (const auto& [daysAgo, outcome] : c.Kept)
            Store(daysAgo, "third.example", c.Keyword, outcome);
        if (c.FailsNow) {
            server.Page("/bing/" + c.Keyword + "/1", "busy", 500);
        } else {
            server.Page("/bing/" + c.Keyword + "/1", BingPage(ResultHosts(1)));
            server.Page("/bing/" + c.Keyword + "/11", BingPage(ResultHosts(2)));
        }
    }
    const TCliResult r = Cli("rank third.example --depth 2 --format json --alert rank-lost");
    // Exit 3 comes from lost and secondrun raising an alert.
    EXPECT_EQ(r.Exit, 3) << r.Err;
    const nlohmann::json rows = nlohmann::json::parse(r.Out);
    ASSERT_EQ(rows.size(), cases.size()) << r.Out;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Keyword);
        EXPECT_EQ(rows[i]["keyword"], cases[i].Keyword);
        EXPECT_EQ(rows[i]["outcome"], cases[i].FailsNow ? "failed" : "not_found");
        EXPECT_EQ(rows[i]["alerts"],
                  cases[i].Detail.is_null()
                      ? nlohmann::json::array()
                      : nlohmann::json::array({{{"rule", "rank-lost"}, {"detail", cases[i].Detail}}}));
    }
}

// run --ranks queries figures and positions in one run and prints the site list, then the
// positions; without it, run asks no engine for a keyword.
TEST_F(RankRunCliTest, RunWithRanksPrintsTheFiguresThenThePositions) {
    server.Page("/baidu/mine.example", "count=1234");
    server.Page("/baidu/other.example", "count=99");
    server.Page("/bing/tea/1", BingPage(ResultHosts(1, 3)));
    server.Page("/bing/oolong/1", BingPage(ResultHosts(1, 1)));
    ServeGreenToTheDepth();

    const TCliResult plain = Cli("run --engines baidu");
    EXPECT_EQ(plain.Exit, 0) << plain.Err;
    // Without --ranks no positions table is printed and no keyword page is asked for.
    EXPECT_EQ(plain.Out.find("keyword"), std::string::npos) << plain.Out;
    EXPECT_TRUE(server.Requests("/bing/tea/1").empty());

    const TCliResult r = Cli("run --engines baidu --ranks --save --alert 'rank<-1'");
    EXPECT_EQ(r.Exit, 0) << r.Err;
    // The site list as run prints it alone (its times aside), then the positions.
    const size_t positions = r.Out.find("site           keyword");
    // The positions table begins exactly where run's output alone ends, so the site list is the
    // same length in both.
    ASSERT_EQ(positions, plain.Out.size()) << r.Out;
    EXPECT_EQ(r.Out.substr(0, 24), plain.Out.substr(0, 24));
    // The figure 1234 is printed with a thousands separator.
    EXPECT_NE(r.Out.substr(0, positions).find("  1,234\n"), std::string::npos);
    EXPECT_EQ(r.Out.substr(positions),
              "site           keyword  engine  position       best  url\n"
              "mine.example   tea      bing    3              3     https://www.mine.example/kw\n"
              "mine.example   oolong   bing    1              1     https://www.mine.example/kw\n"
              "other.example  green    bing    not in top 50\n");
    const auto store = OpenHistoryStore(dir.File("vesk.db"));
    // --save stored one figure row of mine.example and all three positions.
    EXPECT_EQ(store->RowCount("mine.example"), 1);
    EXPECT_EQ(store->Positions().PositionCount(), 3);

    // A position falls: the rules of both kinds are matched after both outputs.
    server.Page("/bing/tea/1", BingPage(ResultHosts(1, 6)));
    const TCliResult alert = Cli("run --engines baidu --ranks --alert 'rank<-1' --format csv");
    EXPECT_EQ(alert.Exit, 3);
    EXPECT_EQ(alert.Err, "alerts:\n  mine.example: tea (bing) rank<-1: 3 -> 6 (-3)\n");
    EXPECT_NE(alert.Out.find("mine.example,tea,bing,6↓-3,3,"), std::string::npos) << alert.Out;

    // In JSON both lists are one document, each row with its alerts.
    const TCliResult json = Cli("run --engines baidu --ranks --alert 'rank<-1' --format json");
    EXPECT_EQ(json.Exit, 3) << json.Err;
    const nlohmann::json document = nlohmann::json::parse(json.Out);
    // With --ranks the JSON is one object holding two arrays, sites and positions. Without --ranks
    // it is the sites array alone.
    ASSERT_TRUE(document.is_object()) << json.Out;
    EXPECT_EQ(document.size(), 2u);
    ASSERT_EQ(document["sites"].size(), 2u);
    EXPECT_EQ(document["sites"][0]["baidu"], 1234);
    EXPECT_EQ(document["sites"][0]["alerts"], nlohmann::json::array());
    ASSERT_EQ(document["positions"].size(), 3u);
    EXPECT_EQ(document["positions"][0]["position"], 6);
    EXPECT_EQ(document["positions"][0]["alerts"][0]["rule"], "rank<-1");
    const nlohmann::json sites = nlohmann::json::parse(Cli("run --engines baidu --format json").Out);
    ASSERT_TRUE(sites.is_array()) << "without --ranks the sites' array alone, as before";
    EXPECT_EQ(sites.size(), 2u);
}

// run --missing --ranks leaves out the keywords with a row of today on an engine.
TEST_F(RankRunCliTest, RunMissingWithRanksQueriesOnlyTheKeywordsWithoutARowOfToday) {
    // tea already has a row of today, so none of its pages is asked. oolong's row is yesterday's,
    // so it is asked again, and 2 to 1 gives a change of 1.
    Store(0, 4);
    Store(1, 2, "mine.example", "oolong");
    server.Page("/baidu/mine.example", "count=1234");
    server.Page("/baidu/other.example", "count=99");
    server.Page("/bing/oolong/1", BingPage(ResultHosts(1, 1)));
    ServeGreenToTheDepth();
    const TCliResult r = Cli("run --engines baidu --missing --ranks --format json");
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_TRUE(server.Requests("/bing/tea/1").empty());
    const nlohmann::json document = nlohmann::json::parse(r.Out);
    EXPECT_EQ(document["sites"].size(), 2u);
    const nlohmann::json& positions = document["positions"];
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0]["keyword"], "oolong");
    EXPECT_EQ(positions[0]["change"], 1);
    EXPECT_EQ(positions[1]["keyword"], "green");
}

TEST_F(RankRunCliTest, BadUsageExitsTwoAndQueriesNothing) {
    const struct {
        const char* Args;
        const char* Err;
    } cases[] = {
        {"rank --engines bing,yahoo", "vesk-cli: --engines: yahoo: no rank definition in "},
        {"rank nowhere.example", "vesk-cli: nowhere.example: not in the site list of "},
        {"rank --depth 0", "--depth: Value 0 not in range"},
        {"rank --depth x", "--depth"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args);
        const TCliResult r = Cli(c.Args);
        EXPECT_EQ(r.Exit, 2);
        EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out, "");
    }
    // No case reached the server.
    EXPECT_TRUE(server.Requests("/bing/tea/1").empty());
}

} // namespace
} // namespace vesk
