#include "core/app/Helpers.h"
#include "core/history/Database.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

using vesk::test::LocalHttpServer;
using vesk::test::ReadFile;
using vesk::test::TempDir;
using vesk::test::WriteFile;

namespace {

struct TCliResult {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

// A program folder with query definitions pointing at a local server.
class CliTest : public ::testing::Test {
protected:
    TempDir dir;
    LocalHttpServer server;

    void SetUp() override {
        server.Page("/baidu", "<meta charset=\"utf-8\">百度为您找到相关结果约1,234个");
        server.Page("/sogou", "<meta charset=\"utf-8\">搜狗已为您找到约56条相关结果");
        server.Page("/missing", "not here", 404);
        WriteConfig("/baidu", "/sogou");
        WriteFile(dir.File("WebSite.xml"),
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<websites>\n"
                  "\t<website site=\"a.com\"/>\n"
                  "\t<website site=\"中文.cn\"/>\n</websites>\n");
    }

    void WriteConfig(const std::string& BaiduPath, const std::string& SogouPath) {
        WriteFile(dir.File("config.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n"
                                          "<item name=\"baidu\" url=\"" +
                                              server.Url(BaiduPath) +
                                              "?q=%s\" ex=\"约([\\d,]+)个\"/>\n"
                                              "<item name=\"sogou\" url=\"" +
                                              server.Url(SogouPath) +
                                              "?q=%s\" ex=\"约([\\d,]+)条\"/>\n"
                                              "</config>\n");
    }

    TCliResult Cli(const std::string& Args) {
        const std::string out = dir.File("out.txt");
        const std::string err = dir.File("err.txt");
        const std::string command = "'" + vesk::GetExePath() + "vesk-cli' --dir '" + dir.Path() +
                                    "' " + Args + " > '" + out + "' 2> '" + err + "' < /dev/null";
        const int status = std::system(command.c_str());
        TCliResult result;
        result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.Out = ReadFile(out);
        result.Err = ReadFile(err);
        return result;
    }

    void Init() { ASSERT_EQ(Cli("init").Exit, 0); }
};

} // namespace

TEST_F(CliTest, InitCreatesTheDatabaseOnceAndNeverTouchesIt) {
    Init();
    const std::string db = dir.File("vesk.db");
    ASSERT_TRUE(std::filesystem::exists(db));
    const auto written = std::filesystem::last_write_time(db);
    const TCliResult again = Cli("init");
    EXPECT_EQ(again.Exit, 0);
    EXPECT_NE(again.Out.find("left as it is"), std::string::npos);
    EXPECT_EQ(std::filesystem::last_write_time(db), written);

    // An empty file holds no database yet: it is made one.
    WriteFile(db, "");
    const TCliResult empty = Cli("init");
    EXPECT_EQ(empty.Exit, 0);
    EXPECT_NE(empty.Out.find("created"), std::string::npos) << empty.Out;
    EXPECT_EQ(Cli("sites").Exit, 0);
}

TEST_F(CliTest, UnusableFilesAndBadUsageExitWithTwoAndOneLine) {
    struct Case {
        std::string args;
        std::string named; // the stderr line names this
    };
    const TCliResult noDb = Cli("sites");
    EXPECT_EQ(noDb.Exit, 2);
    EXPECT_NE(noDb.Err.find("vesk.db"), std::string::npos) << noDb.Err;
    EXPECT_EQ(std::count(noDb.Err.begin(), noDb.Err.end(), '\n'), 1);

    Init();
    const Case cases[] = {
        {"run --engines baidu,bing", "bing"}, {"run --format yaml", "format"},
        {"export sites.txt", "sites.txt"},    {"query nowhere.org", "nowhere.org"},
        {"frobnicate", "subcommand"},
    };
    for (const Case& c : cases) {
        const TCliResult r = Cli(c.args);
        EXPECT_EQ(r.Exit, 2) << c.args;
        EXPECT_NE(r.Err.find(c.named), std::string::npos) << c.args << ": " << r.Err;
    }

    WriteFile(dir.File("config.xml"), "<config><item name=");
    const TCliResult badXml = Cli("sites");
    EXPECT_EQ(badXml.Exit, 2);
    EXPECT_NE(badXml.Err.find("config.xml"), std::string::npos) << badXml.Err;
    EXPECT_EQ(std::count(badXml.Err.begin(), badXml.Err.end(), '\n'), 1) << badXml.Err;
    EXPECT_TRUE(badXml.Out.empty());
}

TEST_F(CliTest, AddListAndRemoveSites) {
    Init();
    EXPECT_EQ(Cli("add b.org").Exit, 0);
    EXPECT_EQ(Cli("sites").Out, "1 a.com\n2 中文.cn\n3 b.org\n");

    const TCliResult duplicate = Cli("add A.COM");
    EXPECT_EQ(duplicate.Exit, 1);
    EXPECT_EQ(duplicate.Err, "该域名已经存在！\n");

    const TCliResult pasted = Cli("add http://pasted.org/some/page");
    EXPECT_EQ(pasted.Exit, 0);
    EXPECT_EQ(pasted.Err, "已从地址中取出域名：pasted.org\n");
    const TCliResult refused = Cli("add '../../etc/passwd'");
    EXPECT_EQ(refused.Exit, 1);
    EXPECT_EQ(refused.Err, "域名不能含有“/”\n");
    EXPECT_EQ(Cli("sites").Out, "1 a.com\n2 中文.cn\n3 b.org\n4 pasted.org\n");

    EXPECT_EQ(Cli("remove a.com").Exit, 0);
    EXPECT_EQ(Cli("sites").Out, "1 中文.cn\n2 b.org\n3 pasted.org\n");
    EXPECT_EQ(ReadFile(dir.File("WebSite.xml")).find("a.com"), std::string::npos);

    // A history that refuses the removal keeps the site in WebSite.xml as well.
    {
        vesk::TConnection db(dir.File("vesk.db"));
        db.Execute("CREATE TRIGGER refuse BEFORE DELETE ON DATA"
                   " BEGIN SELECT RAISE(ABORT, 'attempt to write a readonly database'); END");
        db.Execute("INSERT INTO DATA(WebSite, Baidu) VALUES ('b.org', 1)");
    }
    const TCliResult kept = Cli("remove b.org");
    EXPECT_EQ(kept.Exit, 2);
    EXPECT_NE(kept.Err.find("cannot remove b.org"), std::string::npos) << kept.Err;
    EXPECT_NE(ReadFile(dir.File("WebSite.xml")).find("b.org"), std::string::npos);
}

// The figures are printed before they are stored; a save that fails exits 2 with its cause,
// which a scheduled run tells from failed queries (1).
TEST_F(CliTest, AFailedSaveExitsWithTwoAfterPrinting) {
    Init();
    WriteConfig("/missing", "/sogou");
    {
        vesk::TConnection db(dir.File("vesk.db"));
        db.Execute("CREATE TRIGGER refuse BEFORE INSERT ON DATA"
                   " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    }
    const TCliResult r = Cli("run --save --format csv");
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Out.find("a.com"), std::string::npos) << "printed first: " << r.Out;
    EXPECT_NE(r.Out.find(",56,"), std::string::npos) << r.Out;
    // One line per failed metric, then the cause of the failed save.
    EXPECT_EQ(r.Err, "a.com: baidu: HTTP 404\n中文.cn: baidu: HTTP 404\nvesk-cli: cannot save to " +
                         dir.File("vesk.db") + ": database or disk is full\n");
}

TEST_F(CliTest, RunSavesAndTheNextRunShowsChanges) {
    Init();
    const TCliResult first = Cli("run --save --format json");
    ASSERT_EQ(first.Exit, 0) << first.Err;
    EXPECT_EQ(first.Err, "") << "no progress bar when stderr is not a terminal";
    const auto sites = nlohmann::json::parse(first.Out);
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[1]["website"], "中文.cn");
    EXPECT_EQ(sites[1]["baidu"], 1234);
    EXPECT_EQ(sites[1]["sogou"], 56);
    EXPECT_EQ(sites[1]["state"], 3);
    EXPECT_TRUE(sites[1]["google"].is_null());
    EXPECT_TRUE(sites[1]["google_change"].is_null());
    EXPECT_FALSE(sites[1].contains("googlepr_change"));
    EXPECT_EQ(server.Requests("/baidu").size(), 2u);

    server.Page("/baidu", "<meta charset=\"utf-8\">约1,200个");
    const TCliResult second = Cli("run --engines baidu");
    ASSERT_EQ(second.Exit, 0) << second.Err;
    EXPECT_NE(second.Out.find("1200↓-34"), std::string::npos) << second.Out;
    EXPECT_NE(second.Out.find("百度收录"), std::string::npos);

    const TCliResult history = Cli("history a.com --format csv");
    ASSERT_EQ(history.Exit, 0);
    EXPECT_EQ(std::count(history.Out.begin(), history.Out.end(), '\n'), 2) << history.Out;
    EXPECT_NE(history.Out.find(",1234,"), std::string::npos) << history.Out;
}

TEST_F(CliTest, FailedQueriesExitWithOne) {
    Init();
    WriteConfig("/missing", "/sogou");
    const TCliResult r = Cli("query a.com --format csv");
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 2) << "header and the one site";
    EXPECT_NE(r.Out.find("a.com"), std::string::npos);
    EXPECT_EQ(r.Out.find("中文.cn"), std::string::npos);
}

// A blocked, a missing and a silent service: each metric reads as failed with its reason, and
// a save keeps the figures the day already had instead of storing stale or empty ones.
TEST_F(CliTest, FailuresShowTheirReasonsInEveryFormat) {
    Init();
    ASSERT_EQ(Cli("run --save --engines baidu,sogou").Exit, 0);
    server.Page("/verify", "please prove you are human");
    server.Slow("/slow", "约5个");
    WriteFile(dir.File("config.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n"
              "<item name=\"baidu\" url=\"" + server.Url("/missing") + "?q=%s\" ex=\"(\\d+)\"/>\n"
              "<item name=\"sogou\" url=\"" + server.Url("/verify") +
                  "?q=%s\" ex=\"(\\d+)\" block=\"prove you are\"/>\n"
              "<item name=\"google\" url=\"" + server.Url("/slow") + "?q=%s\" ex=\"(\\d+)\"/>\n"
              "</config>\n");
    const std::string blocked = "blocked: " + server.Url("/verify") + "?q=a.com";

    const TCliResult json = Cli("query a.com --save --timeout 1 --format json");
    EXPECT_EQ(json.Exit, 1);
    const auto sites = nlohmann::json::parse(json.Out);
    ASSERT_EQ(sites.size(), 1u);
    const std::pair<const char*, std::string> failures[] = {
        {"baidu", "HTTP 404"}, {"sogou", blocked}, {"google", "no answer for 1 s"}};
    for (const auto& [key, reason] : failures) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(sites[0][key].is_null());
        EXPECT_TRUE(sites[0][std::string(key) + "_change"].is_null());
        EXPECT_EQ(sites[0][std::string(key) + "_error"], reason);
    }
    EXPECT_FALSE(sites[0].contains("alexa_error"));
    EXPECT_EQ(sites[0]["state"], 2);

    // The day's row keeps the figures of the first run; the metric never read stays unknown.
    const auto history = nlohmann::json::parse(Cli("history a.com --format json").Out);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["baidu"], 1234);
    EXPECT_EQ(history[0]["sogou"], 56);
    EXPECT_TRUE(history[0]["google"].is_null());

    const TCliResult table = Cli("query a.com --timeout 1");
    EXPECT_EQ(table.Exit, 1);
    const std::string row = table.Out.substr(table.Out.find('\n') + 1);
    int failed = 0;
    for (size_t at = row.find("failed"); at != std::string::npos; at = row.find("failed", at + 1))
        ++failed;
    EXPECT_EQ(failed, 3) << row;
    EXPECT_EQ(row.find("1234"), std::string::npos) << "no stale figure: " << row;

    const TCliResult csv = Cli("query a.com --timeout 1 --format csv");
    EXPECT_EQ(csv.Exit, 1);
    const std::string line = csv.Out.substr(csv.Out.find("\r\n") + 2);
    // After ID, domain and date: the failed Baidu, Google and Sogou cells are empty.
    EXPECT_NE(line.find(",a.com,"), std::string::npos) << line;
    EXPECT_NE(line.find(",,-,,-,-,-,-,,-\r\n"), std::string::npos) << line;
}

TEST_F(CliTest, ExportWritesTheSiteListGrid) {
    Init();
    // FILE is taken relative to the working folder, like any file argument.
    ASSERT_EQ(Cli("export '" + dir.File("sites.csv") + "'").Exit, 0);
    ASSERT_EQ(Cli("export '" + dir.File("sites.xlsx") + "'").Exit, 0);
    const std::string csv = ReadFile(dir.File("sites.csv"));
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
              "ID,网站域名,日期,百度收录,百度反向链接,谷歌收录,谷歌反向链接,百度最近一天收录,"
              "PR,Alexa,搜狗收录,搜狗反向链接");
    EXPECT_NE(csv.find("\r\n2,中文.cn,"), std::string::npos);
    EXPECT_GT(std::filesystem::file_size(dir.File("sites.xlsx")), 0u);
}

// A second run of the day asks only for what the first one could not store.
TEST_F(CliTest, RunMissingQueriesOnlyMetricsWithoutAFigureStoredToday) {
    Init();
    WriteConfig("/baidu", "/missing");
    const TCliResult first = Cli("run --save --format csv");
    ASSERT_EQ(first.Exit, 1) << first.Err;
    ASSERT_EQ(server.Requests("/baidu").size(), 2u);
    ASSERT_EQ(server.Requests("/missing").size(), 2u);

    WriteConfig("/baidu", "/sogou");
    const TCliResult second = Cli("run --missing --save --format json");
    ASSERT_EQ(second.Exit, 0) << second.Err;
    EXPECT_EQ(server.Requests("/baidu").size(), 2u) << "baidu was stored today";
    EXPECT_EQ(server.Requests("/sogou").size(), 2u);
    const auto sites = nlohmann::json::parse(second.Out);
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0]["baidu"], 1234);
    EXPECT_EQ(sites[0]["sogou"], 56);

    // Everything of today is stored now: nothing is left to ask.
    const TCliResult third = Cli("run --missing --format csv");
    EXPECT_EQ(third.Exit, 0) << third.Err;
    EXPECT_EQ(server.Requests("/baidu").size(), 2u);
    EXPECT_EQ(server.Requests("/sogou").size(), 2u);
}

TEST_F(CliTest, AFaultyProxyFileExitsWithTwoNamingTheLine) {
    Init();
    WriteFile(dir.File("proxies.txt"), "# office\nsocks5://u:hunter2@10.0.0.1:1080\nproxy.example\n");
    const TCliResult r = Cli("run");
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Err.find("proxies.txt line 3: no scheme"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("hunter2"), std::string::npos);
    EXPECT_EQ(server.Requests().size(), 0u);
}

TEST_F(CliTest, CheckNamesEachFaultOfTheDefinitionsWithItsLine) {
    const TCliResult clean = Cli("check");
    EXPECT_EQ(clean.Exit, 0) << clean.Err;
    EXPECT_NE(clean.Out.find("no problems found"), std::string::npos);

    WriteFile(dir.File("config.xml"),
              "<config>\n<item name=\"baidu\" url=\"" + server.Url("/baidu") +
                  "?q=%s\" ex=\"约([\\d,]+个\"/>\n<item name=\"yahoo\" url=\"" +
                  server.Url("/x") + "?q=%s\" ex=\"(\\d+)\"/>\n"
                  "<host name=\"127.0.0.1\" retries=\"many\"/>\n</config>\n");
    const TCliResult faulty = Cli("check");
    EXPECT_EQ(faulty.Exit, 2);
    EXPECT_NE(faulty.Err.find("config.xml line 2: ex: "), std::string::npos) << faulty.Err;
    EXPECT_NE(faulty.Err.find("config.xml line 3: name=\"yahoo\" is no metric key"),
              std::string::npos)
        << faulty.Err;
    EXPECT_NE(faulty.Err.find("config.xml line 4: retries=\"many\""), std::string::npos)
        << faulty.Err;
    EXPECT_EQ(server.Requests().size(), 0u) << "no query without --live";
}

TEST_F(CliTest, CheckLiveQueriesEveryDefinitionOnceForTheDomain) {
    WriteConfig("/baidu", "/missing");
    const TCliResult r = Cli("check --live new-site.org --format csv");
    EXPECT_EQ(r.Exit, 1) << r.Err;
    EXPECT_EQ(r.Out, "metric,outcome,figure or reason\r\n"
                     "baidu,read,1234\r\n"
                     "sogou,failed,HTTP 404\r\n")
        << r.Out;
    ASSERT_EQ(server.Requests("/baidu").size(), 1u);
    EXPECT_EQ(server.Requests("/missing").size(), 1u);
    EXPECT_EQ(ReadFile(dir.File("WebSite.xml")).find("new-site.org"), std::string::npos)
        << "the domain is not added";
}

TEST_F(CliTest, ARunNamesADefinitionThatGaveNothingForEverySite) {
    Init();
    std::string sites = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<websites>\n";
    for (int i = 1; i <= 5; ++i)
        sites += "\t<website site=\"s" + std::to_string(i) + ".com\"/>\n";
    WriteFile(dir.File("WebSite.xml"), sites + "</websites>\n");
    WriteConfig("/baidu", "/missing");
    const TCliResult r = Cli("run --format csv");
    EXPECT_EQ(r.Exit, 1);
    EXPECT_NE(r.Err.find("sogou: 5 of 5 sites failed (HTTP 404) — the definition may need "
                         "repair\n"),
              std::string::npos)
        << r.Err;
    EXPECT_EQ(r.Err.find("baidu: "), std::string::npos) << r.Err;
}

TEST_F(CliTest, TryShowsHowADefinitionReadsAPageStepByStep) {
    WriteFile(dir.File("config.xml"),
              "<config>\n<item name=\"baidu\" url=\"" + server.Url("/baidu") +
                  "?q=%s\" ex=\"约([\\d,]+)个\" block=\"安全验证\"/>\n</config>\n");
    WriteFile(dir.File("blocked.html"),
              "<html><head><meta charset=\"utf-8\"><title>百度安全验证</title></head></html>");
    const TCliResult blocked = Cli("try baidu --file '" + dir.File("blocked.html") + "'");
    EXPECT_EQ(blocked.Exit, 1) << blocked.Err;
    EXPECT_NE(blocked.Out.find("character set: utf-8, declared in the page\n"), std::string::npos)
        << blocked.Out;
    EXPECT_NE(blocked.Out.find("block: matched the page at byte 47: …ml><head><meta "
                               "charset=\"utf-8\"><title>百度[安全验证]</title></head></html>\n"),
              std::string::npos)
        << blocked.Out;
    EXPECT_NE(blocked.Out.find("outcome: failed: blocked\n"), std::string::npos) << blocked.Out;

    const TCliResult asked = Cli("try baidu --domain 中文.cn");
    EXPECT_EQ(asked.Exit, 0) << asked.Err;
    EXPECT_NE(asked.Out.find("final address: " + server.Url("/baidu") + "?q="), std::string::npos)
        << asked.Out;
    EXPECT_NE(asked.Out.find("status: 200\n"), std::string::npos) << asked.Out;
    EXPECT_NE(asked.Out.find("block: no match\n"), std::string::npos) << asked.Out;
    EXPECT_NE(asked.Out.find("figure expression: matched at byte 52: <meta charset=\"utf-8\">"
                             "百度为您找到相关结果[约1,234个]\n"),
              std::string::npos)
        << asked.Out;
    EXPECT_NE(asked.Out.find("captured: 1,234\noutcome: read 1234\n"), std::string::npos)
        << asked.Out;
    EXPECT_EQ(server.Requests("/baidu").size(), 1u);
}

// Every answer of a run is kept: listed per site, shown decoded with its facts, or as sent.
TEST_F(CliTest, AnswersOfARunAreArchivedAndShown) {
    Init();
    EXPECT_EQ(Cli("answers a.com").Exit, 2) << "nothing archived yet";
    WriteConfig("/baidu", "/missing");
    ASSERT_EQ(Cli("run --format csv").Exit, 1);

    const TCliResult listed = Cli("answers a.com --format csv");
    ASSERT_EQ(listed.Exit, 0) << listed.Err;
    std::vector<std::string> lines;
    vesk::SplitString(listed.Out, "\r\n", lines);
    ASSERT_GE(lines.size(), 3u) << listed.Out;
    EXPECT_EQ(lines[0], "id,time,metric,status,outcome,figure or reason,bytes");
    EXPECT_NE(listed.Out.find(",baidu,200,read,1234,"), std::string::npos) << listed.Out;
    EXPECT_NE(listed.Out.find(",sogou,404,failed,HTTP 404,8\r\n"), std::string::npos)
        << listed.Out;
    EXPECT_EQ(Cli("answers a.com --date 2001-01-01 --format csv").Out,
              "id,time,metric,status,outcome,figure or reason,bytes\r\n");

    const auto baidu = std::find_if(lines.begin(), lines.end(), [](const std::string& ALine) {
        return ALine.find(",baidu,") != std::string::npos;
    });
    ASSERT_NE(baidu, lines.end());
    const std::string id = baidu->substr(0, baidu->find(','));
    const TCliResult shown = Cli("answer " + id);
    ASSERT_EQ(shown.Exit, 0) << shown.Err;
    EXPECT_NE(shown.Out.find("site: a.com\nmetric: baidu\n"), std::string::npos) << shown.Out;
    EXPECT_NE(shown.Out.find("status: 200\n"), std::string::npos) << shown.Out;
    EXPECT_NE(shown.Out.find("character set: utf-8, declared in the page\n"), std::string::npos)
        << shown.Out;
    EXPECT_NE(shown.Out.find("outcome: read 1234\n\n"), std::string::npos) << shown.Out;
    EXPECT_NE(shown.Out.find("百度为您找到相关结果约1,234个"), std::string::npos) << shown.Out;
    const TCliResult raw = Cli("answer " + id + " --raw");
    EXPECT_EQ(raw.Out, "<meta charset=\"utf-8\">百度为您找到相关结果约1,234个");
    EXPECT_EQ(Cli("answer 99999").Exit, 2);

    // Switched off, the archive keeps nothing of later runs.
    std::string config = ReadFile(dir.File("config.xml"));
    config.insert(config.find("</config>"), "<archive enabled=\"no\"/>\n");
    WriteFile(dir.File("config.xml"), config);
    const size_t kept = Cli("answers a.com --format csv").Out.size();
    ASSERT_EQ(Cli("run --format csv").Exit, 1);
    EXPECT_EQ(Cli("answers a.com --format csv").Out.size(), kept);

    // The same answer read again by the definition, step by step.
    const TCliResult tried = Cli("try baidu --answer " + id);
    EXPECT_EQ(tried.Exit, 0) << tried.Err;
    EXPECT_NE(tried.Out.find("(not asked: archived answer " + id + " of a.com, "),
              std::string::npos)
        << tried.Out;
    EXPECT_NE(tried.Out.find("captured: 1,234\noutcome: read 1234\n"), std::string::npos)
        << tried.Out;
}

// A definition fixed after a run reads that day's answers again, without asking the services.
TEST_F(CliTest, ReparseReadsTheDaysAnswersAgainAndSavesThem) {
    Init();
    // Baidu's expression looks for the wrong word: every page reads 0.
    WriteFile(dir.File("config.xml"),
              "<config>\n<item name=\"baidu\" url=\"" + server.Url("/baidu") +
                  "?q=%s\" ex=\"约([\\d,]+)条\"/>\n</config>\n");
    ASSERT_EQ(Cli("run --save --format csv").Exit, 0);
    const size_t asked = server.Requests().size();
    ASSERT_EQ(asked, 2u);

    WriteConfig("/baidu", "/sogou");
    const TCliResult shown = Cli("reparse --format csv");
    ASSERT_EQ(shown.Exit, 0) << shown.Err;
    EXPECT_NE(shown.Out.find("a.com,baidu,no figure: 0,read 1234,changed\r\n"), std::string::npos)
        << shown.Out;
    EXPECT_NE(shown.Err.find("2 answers of "), std::string::npos) << shown.Err;
    const TCliResult before = Cli("history a.com --format csv");
    EXPECT_NE(before.Out.find(",0,"), std::string::npos) << "nothing stored without --save";

    ASSERT_EQ(Cli("reparse --save --format csv").Exit, 0);
    const TCliResult after = Cli("history a.com --format csv");
    EXPECT_EQ(std::count(after.Out.begin(), after.Out.end(), '\n'), 2) << after.Out;
    EXPECT_NE(after.Out.find(",1234,"), std::string::npos) << after.Out;
    EXPECT_EQ(server.Requests().size(), asked) << "no service was asked again";
    EXPECT_EQ(Cli("reparse --date 2026-13-45").Exit, 2);
}
