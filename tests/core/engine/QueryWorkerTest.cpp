#include "core/engine/SearchThread.h"

#include "support/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <vector>

namespace vesk {
namespace {

using test::LocalHttpServer;

struct TQueryOutcome {
    int Result = -100;
    std::vector<std::string> Lines;
};

struct TQueryCase {
    std::string Name; // unique per query: the outcome's key
    std::string Url;
    std::string Ex;
    std::string Action;
    std::string Block;
    std::string Zero;
};

std::unique_ptr<TWorkTeamItem> MakeItem(const TQueryCase& AQuery) {
    auto item = std::make_unique<TWorkTeamItem>();
    item->SetBatchID(1);
    TStringList& values = item->Values();
    values.Add("name=" + AQuery.Name);
    values.Add("website=a.com");
    values.Add("ex=" + AQuery.Ex);
    values.Add("url=" + AQuery.Url);
    values.Add("action=" + AQuery.Action);
    if (!AQuery.Block.empty())
        values.Add("block=" + AQuery.Block);
    if (!AQuery.Zero.empty())
        values.Add("zero=" + AQuery.Zero);
    return item;
}

// A pool of query workers that runs the queries and collects every outcome by name.
class TQueryRun {
public:
    explicit TQueryRun(int AThreads) : FPool(true) {
        FPool.SetThreadClass<TSearchThread>();
        FPool.SetThreadPoolSize(AThreads);
        FPool.SetOnCreateWorkThread([this](TWorkThread* AThread, int) {
            AThread->SetWaitWorkTimeout(100);
            AThread->SetOnEndWork([this](TWorkThread*, TWorkTeamItem* tItem, int AResult) {
                TQueryOutcome outcome{AResult, {}};
                for (int i = 5; i < tItem->Values().Count(); ++i)
                    if (tItem->Values().Strings(i).rfind("block=", 0) != 0 &&
                        tItem->Values().Strings(i).rfind("zero=", 0) != 0)
                        outcome.Lines.push_back(tItem->Values().Strings(i));
                std::lock_guard lock(FLock);
                FOutcomes[tItem->Values().Values("name")] = outcome;
            });
        });
    }
    TThreadPool& Pool() { return FPool; }
    void Add(const TQueryCase& AQuery) { FPool.AddWorkItem(MakeItem(AQuery)); }
    std::map<std::string, TQueryOutcome> Outcomes() {
        std::lock_guard lock(FLock);
        return FOutcomes;
    }

private:
    std::mutex FLock;
    std::map<std::string, TQueryOutcome> FOutcomes;
    TThreadPool FPool; // last: destroyed first, while the outcomes still exist
};

TEST(QueryWorkerTest, QueriesGiveTheirFiguresAndResults) {
    LocalHttpServer server;
    const std::string gbkPage = "<p>\xD5\xD2\xB5\xBD\xCA\xD5\xC2\xBC\xD4\xBC 1,234,567 "
                                "\xB8\xF6</p>"; // "找到收录约 1,234,567 个" in GBK
    server.Page("/gbk", gbkPage);
    server.Page("/utf8", "<meta charset=\"UTF-8\">\n<p>收录约 89 个</p>");
    server.Page("/utf8-silent", "<p>收录约 89 个</p>");
    server.Page("/utf8-invalid", "utf-8 \xFF\xFE 收录约 5 个");
    server.Page("/plain", "<b>Alexa rank: 12345678901</b>\nnext line");
    server.Page("/missing", "not here", 404);
    server.Redirect("/hop1", "/hop2");
    server.Redirect("/hop2", "/plain");
    server.Redirect("/to-verify", "/verify");
    server.Page("/verify", "please prove you are human");
    server.Page("/form", "posted 77");
    server.Page("/huge", "rank: 99999999999999999999");
    server.Page("/wan", "<meta charset=\"utf-8\"><p>找到约 1.2万 个</p>");
    // A GBK page that names its charset only in the header, and mentions utf-8 in a script.
    server.Page("/gbk-header", "<script>var c='utf-8';</script>" + gbkPage, 200,
                "text/html; charset=GBK");
    server.Page("/no-count", "<p>Tip: try JavaScript</p>");
    server.Page("/empty", "");
    server.Page("/runaway", std::string(40, 'a') + "b");
    server.Page("/no-results", "<p>Your search did not match any documents.</p>");
    // Nobody listens on a port just freed.
    int freePort = 0;
    {
        LocalHttpServer gone;
        freePort = gone.Port();
    }

    const std::string figure = "收录约\\s*([\\d,]+)";
    struct Case {
        TQueryCase Query;
        int Result;
        std::vector<std::string> Lines;
    };
    const std::vector<Case> cases = {
        {{"gbk", server.Url("/gbk?q=%s"), figure, ""}, 1, {"gbk=1234567"}},
        {{"utf8", server.Url("/utf8?q=site%%3A%s"), figure, ""}, 1, {"utf8=89"}},
        // Read with the legacy code page, the Chinese text does not match.
        {{"silent", server.Url("/utf8-silent"), figure, ""}, 0, {"silent=0"}},
        {{"invalid", server.Url("/utf8-invalid"), figure, ""}, 1, {"invalid=5"}},
        {{"big", server.Url("/plain"), "rank: (\\d+)", ""}, 1, {"big=12345678901"}},
        {{"huge", server.Url("/huge"), "rank: (\\d+)", ""}, -1, {"error=figure too large"}},
        {{"wan", server.Url("/wan"), "约\\s*([\\d.]+万?)", ""}, 1, {"wan=12000"}},
        {{"gbkheader", server.Url("/gbk-header"), figure, ""}, 1, {"gbkheader=1234567"}},
        {{"nogroup", server.Url("/plain"), "Alexa", ""}, -1, {"error=no figure in the match"}},
        {{"empty", server.Url("/empty"), "(\\d+)", ""}, -1, {"error=empty answer"}},
        {{"costly", server.Url("/runaway"), "^(a+)+$", ""},
         -1,
         {"error=expression too costly"}},
        {{"absent", server.Url("/plain"), "PageRank (\\d)", ""}, 0, {"absent=0"}},
        {{"redirected", server.Url("/hop1"), "rank: (\\d+)", ""}, 1, {"redirected=12345678901"}},
        {{"notfound", server.Url("/missing"), "(.*)", ""}, -1, {"error=HTTP 404"}},
        {{"refused", "http://127.0.0.1:" + std::to_string(freePort) + "/", "(.*)", ""},
         -1,
         {"error=connection refused"}},
        {{"unbalanced", server.Url("/plain"), "rank: (\\d+", ""},
         -1,
         {"error=expression: missing closing parenthesis at offset 10 in rank: (\\d+"}},
        {{"emptyex", server.Url("/plain"), "", ""},
         -1,
         {"error=expression: Empty regular expression"}},
        {{"badtemplate", server.Url("/plain?q=site%3A%s"), "rank", ""},
         -1,
         {"error=address template: Format '" + server.Url("/plain?q=site%3A%s") +
          "' invalid or incompatible with argument"}},
        {{"post", server.Url("/form"), "posted (\\d+)", "post"}, 1, {"post=77"}},
        {{"POST", server.Url("/form"), "posted (\\d+)", "POST"}, 1, {"POST=77"}},
        // A service's block page is a failure, not the figure 0.
        {{"blockedurl", server.Url("/to-verify"), "(\\d+)", "", "/verify"},
         -1,
         {"error=blocked: " + server.Url("/verify")}},
        {{"blockedpage", server.Url("/verify"), "(\\d+)", "", "prove you are"},
         -1,
         {"error=blocked: " + server.Url("/verify")}},
        // With a "zero" expression, only a page that says there is nothing gives 0.
        {{"nocount", server.Url("/no-count"), "([\\d,]+) results", "", "", "did not match"},
         -1,
         {"error=no figure on the page"}},
        {{"noresults", server.Url("/no-results"), "([\\d,]+) results", "", "", "did not match"},
         0,
         {"noresults=0"}},
        {{"notblocked", server.Url("/plain"), "rank: (\\d+)", "", "captcha"},
         1,
         {"notblocked=12345678901"}},
    };

    TQueryRun run(2);
    for (const Case& c : cases)
        run.Add(c.Query);
    run.Pool().Start();
    ASSERT_TRUE(run.Pool().WaitForTerminate(30000));

    const auto outcomes = run.Outcomes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Query.Name);
        ASSERT_EQ(outcomes.count(c.Query.Name), 1u);
        EXPECT_EQ(outcomes.at(c.Query.Name).Result, c.Result);
        EXPECT_EQ(outcomes.at(c.Query.Name).Lines, c.Lines);
    }
    // "post" sends the form, anything else a GET; a template that does not expand sends nothing.
    const auto forms = server.Requests("/form");
    ASSERT_EQ(forms.size(), 2u);
    int posts = 0;
    for (const auto& request : forms) {
        if (request.Method == "POST") {
            ++posts;
            EXPECT_EQ(request.Body, "url=http%3A%2F%2Fa.com");
            EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
        }
    }
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(server.Requests("/utf8").size(), 1u);
    // A faulty expression or a template that does not expand sends nothing.
    EXPECT_EQ(server.Requests("/plain").size(), 5u);
}

TEST(QueryWorkerTest, StopAbortsRequestsInProgress) {
    LocalHttpServer server;
    server.Slow("/slow", "figure 5");
    TQueryRun run(2);
    run.Add({"first", server.Url("/slow"), "figure (\\d)", ""});
    run.Add({"second", server.Url("/slow"), "figure (\\d)", ""});
    run.Pool().Start();
    ASSERT_TRUE(server.WaitForHeld(2, 10000));
    run.Pool().Stop();
    // The server never answers and the read time-out is 30 s: only the abort ends the requests.
    ASSERT_TRUE(run.Pool().WaitForTerminate(10000));
    const auto outcomes = run.Outcomes();
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes.at("first").Result, -1);
    EXPECT_EQ(outcomes.at("second").Result, -1);
    EXPECT_EQ(outcomes.at("first").Lines, std::vector<std::string>{"error=stopped"});
}

} // namespace
} // namespace vesk
