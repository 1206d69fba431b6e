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
    // /bing/<keyword>/<first>; with AResults, its results expression replaced.
    void WriteConfig(const std::string& AResults = {}) {
        std::string bing = ShippedRankElement("bing", server.Url("/bing/%s/%r"));
        if (!AResults.empty()) {
            const size_t at = bing.find("results='");
            bing.replace(at, bing.find('\'', at + 9) + 1 - at, "results='" + AResults + "'");
        }
        WriteFile(dir.File("config.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n" +
                                              bing + "\n</config>\n");
    }

    TCliResult Cli(const std::string& Args) {
        return RunCli(dir, dir.Path(), Args);
    }

    TempDir dir;
    LocalHttpServer server;
};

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
    EXPECT_EQ(server.Requests("/bing/tea/21").size(), 0u) << "no page after the site's";

    struct TCase {
        std::string Args;
        int Exit;
        nlohmann::json Reason;
        size_t Results;
        nlohmann::json SitePosition;
    };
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
    EXPECT_EQ(Cli("try --rank bing --keyword tea --file x.html").Err,
              "vesk-cli: try --rank: give one of --file PAGE, --answer ID or --keyword KEYWORD\n");
}

TEST_F(RankCliTest, ArchivedResultPagesAreReadAgainByTryAndReparse) {
    ASSERT_EQ(Cli("init").Exit, 0);
    {
        TAnswerArchive archive(dir.File("answers.db"));
        TArchivedAnswer answer;
        answer.Site = "mine.example";
        answer.Definition = "rank:bing";
        answer.Keyword = "green tea";
        answer.Page = 2;
        answer.Url = server.Url("/bing/green+tea/11");
        answer.FinalUrl = answer.Url;
        answer.Status = 200;
        answer.ContentType = "text/html; charset=utf-8";
        answer.Outcome = "read";
        answer.Figure = 10;
        answer.Time = Now();
        answer.Body = BingPage(ResultHosts(2, 5));
        answer.Size = static_cast<std::int64_t>(answer.Body.size());
        archive.Record(std::move(answer));
        archive.Flush();
    }
    const TCliResult tried = Cli("try --rank bing --answer 1 --site mine.example");
    EXPECT_EQ(tried.Exit, 0) << tried.Err;
    EXPECT_NE(tried.Out.find("(not asked: archived answer 1 of mine.example, keyword \"green "
                             "tea\", page 2, "),
              std::string::npos)
        << tried.Out;
    EXPECT_NE(tried.Out.find("site mine.example: position 5 on this page\noutcome: 10 results\n"),
              std::string::npos)
        << tried.Out;

    const TCliResult same = Cli("reparse --format csv");
    EXPECT_EQ(same.Exit, 0) << same.Err;
    EXPECT_EQ(same.Out, "site,metric,before,after,\r\n"
                        "mine.example,\"rank:bing \"\"green tea\"\" page 2\",read 10 results,"
                        "read 10 results,\r\n");

    // The definition no longer finds the engine's result blocks.
    WriteConfig("&lt;li class=\"b_result\"");
    const TCliResult changed = Cli("reparse --format csv");
    EXPECT_EQ(changed.Exit, 0) << changed.Err;
    EXPECT_EQ(changed.Out, "site,metric,before,after,\r\n"
                           "mine.example,\"rank:bing \"\"green tea\"\" page 2\",read 10 results,"
                           "failed: no results list on the page,changed\r\n");
    EXPECT_EQ(server.Requests().size(), 0u) << "nothing is asked again";
}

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
