// vesk-cli and keyword positions: live rank queries with try, archived result pages read again
// by try --answer and reparse, and check --live asking every rank definition. The engines are a
// local server answering in Bing's structure, read with the shipped Bing definition.
#include "core/app/Helpers.h"
#include "cli/RunCli.h"
#include "core/archive/AnswerArchive.h"
#include "support/LocalHttpServer.h"
#include "support/ResultPages.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vesk {
namespace {

using test::BingPage;
using test::LocalHttpServer;
using test::ResultHosts;
using test::RunCli;
using test::TCliResult;
using test::ShippedRankElement;
using test::TempDir;
using test::WriteFile;

class RankCliTest : public ::testing::Test {
protected:
    void SetUp() override { WriteConfig(); }

    // A config.xml of the shipped Bing rank definition alone, asking the local server at
    // /bing/<keyword>/<first>; with AAttribute, that expression replaced by AValue.
    void WriteConfig(const std::string& AAttribute = {}, const std::string& AValue = {}) {
        // The tests serve page 2 of tea at /bing/tea/11, so the last path part is the number of
        // the page's first result: 1, 11 and 21 for pages 1, 2 and 3.
        std::string bing = ShippedRankElement("bing", server.Url("/bing/%s/%r"));
        if (!AAttribute.empty()) {
            // The attribute is looked up with its leading space and opening single quote, so a
            // name that merely ends in AAttribute is not hit. It must be present in the shipped
            // element, or find gives npos and replace throws std::out_of_range.
            const std::string start = " " + AAttribute + "='";
            const size_t at = bing.find(start);
            // The length runs from the space through the closing quote, so the whole old
            // expression goes. AValue is inserted as given, which is why callers write XML escapes
            // such as &lt; themselves.
            bing.replace(at, bing.find('\'', at + start.size()) + 1 - at, start + AValue + "'");
        }
        // The config holds this one definition, so commands that ask every rank definition, such
        // as check --live, ask Bing alone.
        WriteFile(dir.File("config.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n" +
                                              bing + "\n</config>\n");
    }

    TCliResult Cli(const std::string& Args) {
        // The folder object and its path are both this fixture's dir, the folder that WriteConfig
        // and ArchivePage write into.
        return RunCli(dir, dir.Path(), Args);
    }

    // A result page of mine.example's AKeyword in answers.db, as a run archives it.
    void ArchivePage(const std::string& AKeyword, int APage, std::string ABody, int AStatus = 200) {
        TAnswerArchive archive(dir.File("answers.db"));
        TArchivedAnswer answer;
        answer.Site = "mine.example";
        answer.Definition = "rank:bing";
        answer.Keyword = AKeyword;
        answer.Page = APage;
        // Page n is archived under the address a live query of that page asks, whose first result
        // is n*10-9. Page 3 of gap gives /bing/gap/21.
        answer.Url = server.Url("/bing/" + AKeyword + "/" + std::to_string(APage * 10 - 9));
        answer.FinalUrl = answer.Url;
        answer.Status = AStatus;
        answer.ContentType = "text/html; charset=utf-8";
        // A non-200 page is stored as failed, with reason "HTTP <status>" and figure -1. The
        // reparse --save test reads that reason back as down's failure, "HTTP 503".
        answer.Outcome = AStatus == 200 ? "read" : "failed";
        answer.Reason = AStatus == 200 ? "" : "HTTP " + std::to_string(AStatus);
        // The figure 10 of a read page is what reparse shows in its before column as "read 10
        // results".
        answer.Figure = AStatus == 200 ? 10 : -1;
        answer.Time = Now();
        answer.Body = std::move(ABody);
        // The size is taken from answer.Body, because ABody was moved out above.
        answer.Size = static_cast<std::int64_t>(answer.Body.size());
        archive.Record(std::move(answer));
        // Flushing before the archive goes out of scope puts the record in answers.db before the
        // next Cli call reads it.
        archive.Flush();
    }

    TempDir dir;
    LocalHttpServer server;
};

// ResultHosts(2, 3) puts the site third on page 2, so its position is 10 + 3 = 13. Page 1 lacks it
// and is reported as not on this page.
TEST_F(RankCliTest, TryAsksTheEngineForAKeywordPageByPageAndListsEveryPageRead) {
    server.Page("/bing/tea/1", BingPage(ResultHosts(1)));
    server.Page("/bing/tea/11", BingPage(ResultHosts(2, 3)));
    server.Page("/bing/down/1", "down", 500);

    const TCliResult text = Cli("try --rank bing --keyword tea --site mine.example");
    EXPECT_EQ(text.Exit, 0) << text.Err;
    for (const std::string& line :
         {"page 1: " + server.Url("/bing/tea/1") + "\nstatus: 200\n",
          "page 2: " + server.Url("/bing/tea/11") + "\nstatus: 200\n",
          std::string("  13  https://www.mine.example/kw  <- mine.example\n"),
          std::string("site mine.example: not on this page\n"),
          std::string("site mine.example: position 13 on this page\n"),
          std::string("outcome: position 13 (https://www.mine.example/kw)\n")})
        EXPECT_NE(text.Out.find(line), std::string::npos) << line << "\n" << text.Out;
    // Once the site turns up on page 2 the query stops, so page 3 (first result 21) is never
    // requested.
    EXPECT_EQ(server.Requests("/bing/tea/21").size(), 0u) << "no page after the site's";

    struct TCase {
        std::string Args;
        int Exit;
        nlohmann::json Reason;
        size_t Results;
        nlohmann::json SitePosition;
    };
    // tea reads two pages of ten results, 20 in all, and finds the site at 13. down's 500 leaves
    // no results, a null position and exit 1.
    const std::vector<TCase> cases = {
        {"--keyword tea --site mine.example", 0, nullptr, 20, 13},
        {"--keyword down --site mine.example", 1, "HTTP 500", 0, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args);
        const TCliResult r = Cli("try --rank bing " + c.Args + " --format json");
        EXPECT_EQ(r.Exit, c.Exit) << r.Err;
        const nlohmann::json answer = nlohmann::json::parse(r.Out);
        EXPECT_EQ(answer["blocked"], false);
        EXPECT_EQ(answer["reason"], c.Reason);
        EXPECT_EQ(answer["results"].size(), c.Results);
        EXPECT_EQ(answer["site_position"], c.SitePosition);
    }
    // A keyword given together with --file is refused, because try --rank takes exactly one source
    // for the page.
    EXPECT_EQ(Cli("try --rank bing --keyword tea --file x.html").Err,
              "vesk-cli: try --rank: give one of --file PAGE, --answer ID or --keyword KEYWORD\n");
}

TEST_F(RankCliTest, ArchivedResultPagesAreReadAgainByTryAndReparse) {
    ASSERT_EQ(Cli("init").Exit, 0);
    // The archived page 2 holds the site fifth, and try reports that place within the page, 5,
    // rather than a position counted over pages.
    ArchivePage("green tea", 2, BingPage(ResultHosts(2, 5)));
    // Answer 1 is the first record of the fresh archive, the page just stored.
    const TCliResult tried = Cli("try --rank bing --answer 1 --site mine.example");
    EXPECT_EQ(tried.Exit, 0) << tried.Err;
    EXPECT_NE(tried.Out.find("(not asked: archived answer 1 of mine.example, keyword \"green "
                             "tea\", page 2, "),
              std::string::npos)
        << tried.Out;
    EXPECT_NE(tried.Out.find("site mine.example: position 5 on this page\noutcome: 10 results\n"),
              std::string::npos)
        << tried.Out;

    // With the config unchanged, before and after agree and the last column stays empty.
    const TCliResult same = Cli("reparse --format csv");
    EXPECT_EQ(same.Exit, 0) << same.Err;
    EXPECT_EQ(same.Out, "site,metric,before,after,\r\n"
                        "mine.example,\"rank:bing \"\"green tea\"\" page 2\",read 10 results,"
                        "read 10 results,\r\n");

    // The definition no longer finds the engine's result blocks.
    WriteConfig("results", "&lt;li class=\"b_result\"");
    // The before column keeps the archived outcome, while after uses the rewritten results
    // expression. That expression no longer matches, so the row is marked changed.
    const TCliResult changed = Cli("reparse --format csv");
    EXPECT_EQ(changed.Exit, 0) << changed.Err;
    EXPECT_EQ(changed.Out, "site,metric,before,after,\r\n"
                           "mine.example,\"rank:bing \"\"green tea\"\" page 2\",read 10 results,"
                           "failed: no results list on the page,changed\r\n");
    // Requests() with no path counts every request the server got. try --answer and both reparses
    // asked nothing.
    EXPECT_EQ(server.Requests().size(), 0u) << "nothing is asked again";
}

// reparse --save counts each listed keyword's position again from its archived pages, as deep as
// they go, and stores it as the day's; a gap or a failed page stores a failure, not a position.
TEST_F(RankCliTest, ReparseSaveStoresThePositionsCountedAgainFromTheArchivedPages) {
    ASSERT_EQ(Cli("init").Exit, 0);
    ASSERT_EQ(Cli("add mine.example").Exit, 0);
    ASSERT_EQ(Cli("keyword add mine.example tea").Exit, 0);
    server.Page("/bing/tea/1", BingPage(ResultHosts(1)));
    server.Page("/bing/tea/11", BingPage(ResultHosts(2, 3)));
    // The live run reads tea's pages 1 and 11, finds the site at 13 and stops, which archives just
    // those two pages, although depth 5 would allow five.
    const TCliResult ranked = Cli("rank --depth 5 --save");
    ASSERT_EQ(ranked.Exit, 0) << ranked.Err;
    // Keywords added since, with pages archived as a run leaves them.
    ASSERT_EQ(Cli("keyword add mine.example gap down late").Exit, 0);
    ArchivePage("gap", 1, BingPage(ResultHosts(1)));
    // gap has pages 1 and 3 but no page 2. Counting fails at the gap even though page 3 holds the
    // site.
    ArchivePage("gap", 3, BingPage(ResultHosts(3, 2)));
    ArchivePage("down", 1, BingPage(ResultHosts(1)));
    ArchivePage("down", 2, "busy", 503);
    ArchivePage("late", 1, BingPage(ResultHosts(1)));
    ArchivePage("late", 2, BingPage(ResultHosts(2)));
    // The results r21 and r22 of page 2 are no organic results any more.
    WriteConfig("skip", "r2[12]\\.example");
    const TCliResult reparsed = Cli("reparse --save");
    EXPECT_EQ(reparsed.Exit, 0) << reparsed.Err;
    // The two requests are the rank run's pages of tea; reparse --save adds none.
    EXPECT_EQ(server.Requests().size(), 2u) << "nothing is asked again";

    struct TCase {
        std::string Keyword;
        std::string Outcome;
        nlohmann::json Position;
        int Depth;
        nlohmann::json Reason;
    };
    // late's two pages lack the site, so it is not found to depth 20. gap and down store a failure
    // with depth 0 and the reason of the page that is missing or failed.
    const std::vector<TCase> cases = {
        {"tea", "found", 11, 20, nullptr},
        {"late", "not found", nullptr, 20, nullptr},
        {"gap", "failed", nullptr, 0, "page 2 is not in the answer archive"},
        {"down", "failed", nullptr, 0, "HTTP 503"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Keyword);
        const TCliResult history = Cli("rank-history mine.example " + c.Keyword + " --format json");
        ASSERT_EQ(history.Exit, 0) << history.Err;
        const nlohmann::json rows = nlohmann::json::parse(history.Out);
        // tea already had a row from the rank run earlier today, and reparse --save replaces it,
        // leaving one.
        ASSERT_EQ(rows.size(), 1u) << "one row of the day";
        EXPECT_EQ(rows[0]["outcome"], c.Outcome);
        EXPECT_EQ(rows[0]["position"], c.Position);
        EXPECT_EQ(rows[0]["depth"], c.Depth);
        EXPECT_EQ(rows[0]["reason"], c.Reason);
    }
}

// check --live is given no keyword and asks for weather on its own, requesting only page 1 and
// only once.
TEST_F(RankCliTest, CheckLiveAsksEveryRankDefinitionForOnePage) {
    server.Page("/bing/weather/1", BingPage(ResultHosts(1)));
    const TCliResult r = Cli("check --live mine.example --format csv");
    EXPECT_EQ(r.Out, "metric,outcome,figure or reason\r\n"
                     "rank:bing,list read,\"10 results for \"\"weather\"\"\"\r\n");
    EXPECT_NE(r.Out.find("rank:bing,list read,\"10 results for \"\"weather\"\"\"\r\n"),
              std::string::npos)
        << r.Out;
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(server.Requests("/bing/weather/1").size(), 1u);
}

} // namespace
} // namespace vesk
