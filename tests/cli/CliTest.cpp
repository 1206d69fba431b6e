#include "cli/RunCli.h"
#include "core/app/Helpers.h"
#include "core/engine/SiteFile.h"
#include "core/store/Database.h"
#include "core/store/PgStore.h"
#include "core/sql/Query.h"
#include "core/frame/VeskFrame.h"
#include "core/ui/MemoryChartView.h"
#include "core/ui/MemoryCheckBox.h"
#include "core/ui/MemoryListView.h"
#include "support/LocalHttpServer.h"
#include "support/LocalPostgres.h"
#include "support/LocalProxies.h"
#include "support/MemoryDialogs.h"
#include "support/SilentServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

using vesk::test::Eventually;
using vesk::test::LocalHttpServer;
using vesk::test::RunCli;
using vesk::test::TCliResult;
using vesk::test::ReadFile;
using vesk::test::TempDir;
using vesk::test::WriteFile;

namespace {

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

    // AFolder: another program folder than the test's own.
    void WriteConfig(const std::string& BaiduPath, const std::string& SogouPath,
                     const std::string& AFolder = {}) {
        WriteFile((AFolder.empty() ? dir.Path() : AFolder) + "config.xml",
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n"
                  "<item name=\"baidu\" url=\"" +
                      server.Url(BaiduPath) +
                      "?q=%s\" ex=\"约([\\d,]+)个\"/>\n"
                      "<item name=\"sogou\" url=\"" +
                      server.Url(SogouPath) +
                      "?q=%s\" ex=\"约([\\d,]+)条\"/>\n"
                      "</config>\n");
    }

    // APrefix: a command that vesk-cli runs under ("setpriv ...").
    TCliResult Cli(const std::string& Args, const std::string& APrefix = {}) {
        return CliIn(dir.Path(), Args, APrefix);
    }

    // ADir empty: without --dir.
    TCliResult CliIn(const std::string& ADir, const std::string& Args,
                     const std::string& APrefix = {}) {
        return RunCli(dir, ADir, Args, APrefix);
    }

    void Init() { ASSERT_EQ(Cli("init").Exit, 0); }

    // Starts vesk-cli in AFolder without waiting for it; its output goes to AName.out and
    // AName.err of the test's folder. AEnvironment: assignments for it ("TZ=UTC").
    pid_t Launch(const std::string& AFolder, const std::string& Args, const std::string& AName,
                 const std::string& AEnvironment = {}) {
        return vesk::test::LaunchCli(dir, AFolder, Args, AName, AEnvironment);
    }

    int Finish(pid_t APid) { return vesk::test::FinishCli(APid); }
};

} // namespace

// init makes a whole program folder, and never overwrites a file that is there.
TEST_F(CliTest, InitMakesAProgramFolderAndNeverOverwrites) {
    TempDir fresh;
    const TCliResult made = CliIn(fresh.Path(), "init");
    ASSERT_EQ(made.Exit, 0) << made.Err;
    EXPECT_EQ(ReadFile(fresh.File("config.xml")),
              ReadFile(std::string(VESK_SOURCE_DIR) + "/data/config.xml"));
    EXPECT_NE(ReadFile(fresh.File("WebSite.xml")).find("<websites"), std::string::npos);
    EXPECT_EQ(CliIn(fresh.Path(), "sites").Exit, 0) << "the folder is usable";
    EXPECT_EQ(std::count(made.Out.begin(), made.Out.end(), '\n'), 3) << made.Out;

    // The test folder's own config.xml and WebSite.xml stay as they are.
    const std::string config = ReadFile(dir.File("config.xml"));
    const std::string sites = ReadFile(dir.File("WebSite.xml"));
    Init();
    EXPECT_EQ(ReadFile(dir.File("config.xml")), config);
    EXPECT_EQ(ReadFile(dir.File("WebSite.xml")), sites);
    const std::string db = dir.File("vesk.db");
    ASSERT_TRUE(std::filesystem::exists(db));
    const auto written = std::filesystem::last_write_time(db);
    const TCliResult again = Cli("init");
    EXPECT_EQ(again.Exit, 0);
    EXPECT_EQ(again.Out, "kept " + dir.File("config.xml") + "\nkept " + dir.File("WebSite.xml") +
                             "\nkept " + db + "\n");
    EXPECT_EQ(std::filesystem::last_write_time(db), written);

    // An empty file holds no database yet: it is made one.
    WriteFile(db, "");
    const TCliResult empty = Cli("init");
    EXPECT_EQ(empty.Exit, 0);
    EXPECT_NE(empty.Out.find("created"), std::string::npos) << empty.Out;
    EXPECT_EQ(Cli("sites").Exit, 0);
}

// init makes a folder that does not exist, with its parents, as `git init DIR` does, then fills
// it; a folder that cannot be made fails with the cause, and nothing is written.
TEST_F(CliTest, InitMakesTheFolderWithItsParents) {
    for (const bool asOption : {false, true}) {
        const std::string folder = dir.File(asOption ? "by-option/a/b/" : "by-name/a/b/");
        const TCliResult made =
            asOption ? CliIn(folder, "init") : CliIn({}, "init '" + folder + "'");
        ASSERT_EQ(made.Exit, 0) << made.Err;
        EXPECT_EQ(made.Out, "created " + folder + "\ncreated " + folder + "config.xml\ncreated " +
                                folder + "WebSite.xml\ncreated " + folder + "vesk.db\n");
        EXPECT_EQ(CliIn(folder, "sites").Exit, 0) << "the folder is usable";
        EXPECT_EQ(CliIn({}, "init '" + folder + "'").Out, "kept " + folder + "config.xml\nkept " +
                                                              folder + "WebSite.xml\nkept " +
                                                              folder + "vesk.db\n");
    }
    const TCliResult twice = CliIn(dir.File("one"), "init '" + dir.File("two") + "'");
    EXPECT_EQ(twice.Exit, 2);
    EXPECT_NE(twice.Err.find("give the program folder once"), std::string::npos) << twice.Err;

    WriteFile(dir.File("file"), "not a folder");
    std::filesystem::create_directory(dir.File("locked"));
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    std::filesystem::permissions(dir.File("locked"), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_exec |
                                                         std::filesystem::perms::others_read |
                                                         std::filesystem::perms::others_exec);
    const bool canRunAsNobody =
        ::geteuid() != 0 || std::system("command -v setpriv > /dev/null") == 0;
    // Root may write anywhere: the locked folder is tried as nobody.
    const std::string asNobody =
        ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const struct {
        std::string Folder;
        std::string Cause;
        std::string Prefix;
    } refused[] = {
        {dir.File("file/sub/"), dir.File("file") + " is a file, not a folder", ""},
        {dir.File("file/"), dir.File("file") + " is a file, not a folder", ""},
        {dir.File("locked/sub/"), "no permission to make a folder there", asNobody},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Folder);
        if (!c.Prefix.empty() && !canRunAsNobody)
            continue;
        const TCliResult r = CliIn({}, "init '" + c.Folder + "'", c.Prefix);
        EXPECT_EQ(r.Exit, 2);
        EXPECT_EQ(r.Err, "vesk-cli: cannot make " + c.Folder + ": " + c.Cause + "\n");
        EXPECT_TRUE(r.Out.empty()) << r.Out;
    }
    EXPECT_EQ(ReadFile(dir.File("file")), "not a folder");
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("locked")));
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
        {"export sites.txt", "sites.txt"},    {"history nowhere.org", "nowhere.org"},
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
    EXPECT_EQ(Cli("add b.org c.org").Exit, 0);
    EXPECT_EQ(Cli("sites").Out, "1 a.com\n2 中文.cn\n3 b.org\n4 c.org\n");

    // A listed domain is named and skipped; the others are added.
    const TCliResult duplicate = Cli("add A.COM d.org");
    EXPECT_EQ(duplicate.Exit, 1);
    EXPECT_EQ(duplicate.Err, "vesk-cli: A.COM: already in the site list\n");

    const TCliResult pasted = Cli("add http://pasted.org/some/page");
    EXPECT_EQ(pasted.Exit, 0);
    EXPECT_EQ(pasted.Err,
              "http://pasted.org/some/page: took the host name out of the address: pasted.org\n");
    // One entry that is no domain stops the command before anything is added.
    const TCliResult refused = Cli("add e.org '../../etc/passwd'");
    EXPECT_EQ(refused.Exit, 2);
    EXPECT_EQ(refused.Err, "vesk-cli: ../../etc/passwd: a name cannot hold '/'\n");
    EXPECT_EQ(Cli("sites").Out, "1 a.com\n2 中文.cn\n3 b.org\n4 c.org\n5 d.org\n6 pasted.org\n");
    // Names are compared after IDNA's mapping, and named as typed; an invisible character is
    // refused with its name.
    const TCliResult lookalike = Cli("add 'ｄ．ＯＲＧ' 'xn--fiqz9s.cn'");
    EXPECT_EQ(lookalike.Exit, 1);
    EXPECT_EQ(lookalike.Err, "vesk-cli: ｄ．ＯＲＧ: already in the site list\n");
    const TCliResult unseen = Cli("add 'ex\u200Bample.org'");
    EXPECT_EQ(unseen.Exit, 2);
    EXPECT_EQ(unseen.Err, "vesk-cli: ex\u200Bample.org: a name cannot hold the invisible character "
                          "U+200B ZERO WIDTH SPACE\n");
    EXPECT_EQ(Cli("remove 'ＸＮ--FIQZ9S.CN'").Exit, 0);
    EXPECT_EQ(Cli("sites").Out, "1 a.com\n2 中文.cn\n3 b.org\n4 c.org\n5 d.org\n6 pasted.org\n");

    EXPECT_EQ(Cli("remove a.com").Exit, 0);
    EXPECT_EQ(Cli("sites").Out, "1 中文.cn\n2 b.org\n3 c.org\n4 d.org\n5 pasted.org\n");
    EXPECT_EQ(ReadFile(dir.File("WebSite.xml")).find("a.com"), std::string::npos);

    // Several domains as add takes them; one that is not listed removes none.
    const TCliResult unlisted = Cli("remove c.org none.org d.org");
    EXPECT_EQ(unlisted.Exit, 2);
    EXPECT_NE(unlisted.Err.find("none.org: not in the site list"), std::string::npos)
        << unlisted.Err;
    EXPECT_EQ(Cli("sites").Out, "1 中文.cn\n2 b.org\n3 c.org\n4 d.org\n5 pasted.org\n");
    {
        vesk::TConnection db(dir.File("vesk.db"));
        db.Execute("INSERT INTO DATA(WebSite, Baidu) VALUES ('c.org', 1), ('d.org', 2)");
    }
    EXPECT_EQ(Cli("remove C.ORG d.org").Exit, 0);
    EXPECT_EQ(Cli("sites").Out, "1 中文.cn\n2 b.org\n3 pasted.org\n");
    EXPECT_EQ(Cli("history d.org").Exit, 2);
    {
        vesk::TConnection db(dir.File("vesk.db"));
        vesk::TQuery rows(db);
        rows.SetSQL("SELECT ID FROM DATA WHERE WebSite IN ('c.org', 'd.org')");
        rows.Open();
        EXPECT_EQ(rows.RecordCount(), 0);
    }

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
    EXPECT_NE(r.Out.find(",56\r\n"), std::string::npos) << r.Out;
    // One line per failed metric, then the cause of the failed save.
    EXPECT_EQ(r.Err, "a.com: baidu: HTTP 404\n中文.cn: baidu: HTTP 404\nvesk-cli: cannot write " +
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
    EXPECT_NE(second.Out.find("1,200↓-34"), std::string::npos) << second.Out;
    EXPECT_EQ(second.Out.substr(0, second.Out.find('\n')),
              "ID  site     date                 baidu")
        << "only the chosen engine's metric";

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
    EXPECT_EQ(csv.Out.substr(0, csv.Out.find("\r\n")), "ID,site,date,baidu,google,sogou");
    EXPECT_NE(line.find(",a.com,"), std::string::npos) << line;
    EXPECT_NE(line.find(",,,\r\n"), std::string::npos) << line;
}

// A failure saved by a run is shown in the later listings as the table, CSV and JSON show a
// failure, with the day it happened, until a later figure of the metric is saved; removing the
// site removes it.
TEST_F(CliTest, AStoredFailureShowsAsFailedUntilALaterFigure) {
    Init();
    ASSERT_EQ(Cli("run --save").Exit, 0);
    WriteConfig("/missing", "/sogou");
    EXPECT_EQ(Cli("run --save").Exit, 1);
    const std::string reason =
        "failed on " + vesk::DateTimeToSQL(vesk::Now()).substr(0, 10) + ": HTTP 404";
    const auto json = [&] {
        const TCliResult listed = Cli("sites --compare 7d --format json");
        EXPECT_EQ(listed.Exit, 0) << listed.Err;
        return nlohmann::json::parse(listed.Out);
    };
    const auto failed = json();
    ASSERT_EQ(failed.size(), 2u);
    for (const auto& site : failed) {
        EXPECT_TRUE(site["baidu"].is_null()) << site;
        EXPECT_EQ(site["baidu_error"], reason) << site;
        EXPECT_TRUE(site["baidu_change"].is_null()) << site;
        EXPECT_EQ(site["sogou"], 56) << site;
        EXPECT_FALSE(site.contains("sogou_error")) << site;
    }
    const std::string table = Cli("sites --compare 7d --columns baidu,sogou").Out;
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);
    EXPECT_TRUE(line.ends_with("baidu   sogou")) << table;
    for (int site = 0; site < 2; ++site) {
        std::getline(lines, line);
        EXPECT_TRUE(line.ends_with("failed  56")) << table;
    }
    const std::string csv = Cli("sites --compare 7d --format csv --columns baidu,sogou").Out;
    EXPECT_NE(csv.find(",a.com,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",,56\r\n"), std::string::npos) << csv;

    WriteConfig("/baidu", "/sogou");
    ASSERT_EQ(Cli("run --save --engines baidu --format csv").Exit, 0);
    const auto read = json();
    EXPECT_EQ(read[0]["baidu"], 1234);
    EXPECT_FALSE(read[0].contains("baidu_error")) << read[0];

    WriteConfig("/missing", "/sogou");
    EXPECT_EQ(Cli("run --save --engines baidu").Exit, 1);
    ASSERT_EQ(Cli("remove a.com").Exit, 0);
    ASSERT_EQ(Cli("add a.com").Exit, 0);
    for (const auto& site : json())
        EXPECT_EQ(site.contains("baidu_error"), site["website"] != "a.com") << site;
}

// Rows of a.com stored directly: the day ADaysAgo before today at noon, baidu, sogou and alexa.
void StoreRow(const std::string& ADatabase, const std::string& ASite, int ADaysAgo,
              std::int64_t ABaidu, std::int64_t ASogou, std::int64_t AAlexa = -1) {
    vesk::TConnection db(ADatabase);
    db.Execute("INSERT INTO DATA(WebSite, riqi, Baidu, BaiduF, BaiduZj, Google, GoogleF, "
               "GooglePR, Alexa, Sogou, SogouF) VALUES ('" +
               ASite + "', datetime(date('now', 'localtime', '-" + std::to_string(ADaysAgo) +
               " days'), '+12 hours'), " + std::to_string(ABaidu) + ", -1, -1, -1, -1, -1, " +
               std::to_string(AAlexa) + ", " + std::to_string(ASogou) + ", -1)");
}

// A rank that grew from 1,000 to 3,815 lost ground. Every output gives its change as the figure
// less the earlier one, +2815; the table and CSV cells add the arrow of a loss.
TEST_F(CliTest, RankChangeHasOneSignInEveryOutput) {
    server.Page("/alexa", "rank 3815");
    WriteFile(dir.File("config.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n<item name=\"alexa\" url=\"" +
                  server.Url("/alexa") + "?q=%s\" ex=\"rank (\\d+)\"/>\n</config>\n");
    Init();
    StoreRow(dir.File("vesk.db"), "a.com", 2, -1, -1, 1000);
    const std::string csvFile = dir.File("sites.csv");
    const std::string xlsxFile = dir.File("sites.xlsx");
    const auto cli = [this](const std::string& AArgs) {
        const TCliResult result = Cli(AArgs);
        EXPECT_LE(result.Exit, 1) << AArgs << ": " << result.Err;
        return result.Out;
    };
    struct TCase {
        const char* Output;
        std::function<std::string()> Read;
        std::string Expected;
    };
    const TCase cases[] = {
        {"table", [&] { return cli("query a.com"); }, "3,815↓+2,815"},
        {"CSV", [&] { return cli("query a.com --format csv"); }, ",3815↓+2815\r\n"},
        {"JSON",
         [&] {
             const auto sites = nlohmann::json::parse(cli("query a.com --save --format json"));
             return sites.at(0).at("alexa_change").dump();
         },
         "2815"},
        // The change since the day before the latest row, which is today's.
        {"exported CSV",
         [&] {
             cli("export '" + csvFile + "'");
             return ReadFile(csvFile);
         },
         ",3815,2815\r\n"},
        {"workbook",
         [&] {
             cli("export '" + xlsxFile + "'");
             return vesk::test::ReadZipPart(xlsxFile, "xl/worksheets/sheet1.xml");
         },
         "<v>3815</v></c><c r=\"E2\"><v>2815</v>"},
    };
    for (const TCase& c : cases) {
        const std::string output = c.Read();
        EXPECT_NE(output.find(c.Expected), std::string::npos) << c.Output << ": " << output;
    }
}

// The site list for a spreadsheet: figures as numbers, each change in a column of its own;
// --history writes every stored row of the days asked for.
TEST_F(CliTest, ExportWritesFiguresAndChangesAsNumbers) {
    Init();
    StoreRow(dir.File("vesk.db"), "a.com", 9, 1000, 50);
    StoreRow(dir.File("vesk.db"), "a.com", 2, 1500, -1);
    StoreRow(dir.File("vesk.db"), "a.com", 1, 1200, 40);
    ASSERT_EQ(Cli("export '" + dir.File("sites.csv") + "'").Exit, 0);
    const std::string csv = ReadFile(dir.File("sites.csv"));
    const std::string header = csv.substr(0, csv.find("\r\n"));
    EXPECT_EQ(header, "ID,site,date,baidu,baidu change,sogou,sogou change");
    // Against the day before the latest row: baidu 1500 -> 1200, sogou 50 -> 40.
    EXPECT_NE(csv.find("\r\n1,a.com,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",1200,-300,40,-10\r\n"), std::string::npos) << csv;
    const size_t other = csv.find("\r\n2,中文.cn,");
    ASSERT_NE(other, std::string::npos) << csv;
    EXPECT_TRUE(csv.substr(0, csv.find("\r\n", other + 2)).ends_with(",,,,"))
        << "no rows, no figures: " << csv;

    ASSERT_EQ(Cli("export --compare 7d --columns sogou,baidu '" + dir.File("week.csv") + "'").Exit,
              0);
    const std::string week = ReadFile(dir.File("week.csv"));
    EXPECT_NE(week.find("ID,site,date,sogou,sogou change,baidu,baidu change\r\n"),
              std::string::npos)
        << week;
    EXPECT_NE(week.find(",40,-10,1200,200\r\n"), std::string::npos) << week;

    ASSERT_EQ(Cli("export --bom '" + dir.File("sites.xlsx") + "'").Exit, 2) << "CSV only";
    ASSERT_EQ(Cli("export '" + dir.File("sites.xlsx") + "'").Exit, 0);
    EXPECT_GT(std::filesystem::file_size(dir.File("sites.xlsx")), 0u);

    const std::string lastDays = vesk::DateTimeToSQL(vesk::Now() - std::chrono::days(2));
    const TCliResult history = Cli("export --history --bom --from " + lastDays.substr(0, 10) +
                                   " '" + dir.File("history.csv") + "'");
    ASSERT_EQ(history.Exit, 0) << history.Err;
    const std::string rows = ReadFile(dir.File("history.csv"));
    EXPECT_EQ(rows.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3) << "header and two days: " << rows;
    EXPECT_NE(rows.find("site,date,baidu,baiduf,baidulast,google,googlef,googlepr,alexa,sogou,"
                        "sogouf\r\n"),
              std::string::npos)
        << rows;
    EXPECT_NE(rows.find(" 12:00:00,1200,,,,,,,40,\r\n"), std::string::npos) << rows;
    EXPECT_EQ(Cli("export --from 2026-01-01 '" + dir.File("x.csv") + "'").Exit, 2)
        << "--from goes with --history";
}

// --compare measures the changes against what was stored on or before a day.
TEST_F(CliTest, CompareShowsChangesSinceADay) {
    Init();
    StoreRow(dir.File("vesk.db"), "a.com", 10, 1000, 50);
    StoreRow(dir.File("vesk.db"), "a.com", 3, 1100, 60);
    const TCliResult run = Cli("run --compare 7d --format json");
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const auto sites = nlohmann::json::parse(run.Out);
    EXPECT_EQ(sites[0]["baidu"], 1234);
    EXPECT_EQ(sites[0]["baidu_change"], 234) << "against the row of ten days ago";
    EXPECT_EQ(sites[0]["sogou_change"], 6);
    EXPECT_TRUE(sites[1]["baidu_change"].is_null()) << "中文.cn had no row then";

    const TCliResult latest = Cli("run --format json");
    EXPECT_EQ(nlohmann::json::parse(latest.Out)[0]["baidu_change"], 134) << "against the latest";

    const std::string day = vesk::DateTimeToSQL(vesk::Now() - std::chrono::days(5)).substr(0, 10);
    const TCliResult stored = Cli("sites --compare " + day + " --format csv");
    ASSERT_EQ(stored.Exit, 0) << stored.Err;
    EXPECT_NE(stored.Out.find(",1100↑100,60↑10\r\n"), std::string::npos) << stored.Out;

    for (const char* bad : {"--compare yesterday", "--compare 2026-13-40", "--compare 0d"}) {
        const TCliResult r = Cli(std::string("run ") + bad);
        EXPECT_EQ(r.Exit, 2) << bad;
        EXPECT_NE(r.Err.find("--compare"), std::string::npos) << r.Err;
    }
}

// Alert rules name the sites that meet them, on stderr and in JSON, and exit 3.
TEST_F(CliTest, AlertsNameTheSitesThatMeetARule) {
    Init();
    StoreRow(dir.File("vesk.db"), "a.com", 1, 2000, 50);
    StoreRow(dir.File("vesk.db"), "中文.cn", 1, 1300, 56);
    struct Case {
        std::string rules;
        int exit;
        std::string alerts; // the stderr section; empty: none
    };
    const Case cases[] = {
        // a.com fell from 2,000 to 1,234 (-38.3 %), 中文.cn from 1,300 (-5.1 %).
        {"--alert 'baidu<-10%'", 3,
         "alerts:\n  a.com: baidu baidu<-10%: 2,000 -> 1,234 (-766, -38.3%)\n"},
        {"--alert 'baidu<-50'", 3,
         "alerts:\n  a.com: baidu baidu<-50: 2,000 -> 1,234 (-766, -38.3%)\n"
         "  中文.cn: baidu baidu<-50: 1,300 -> 1,234 (-66, -5.1%)\n"},
        {"--alert 'sogou>+5'", 3, "alerts:\n  a.com: sogou sogou>+5: 50 -> 56 (+6, +12.0%)\n"},
        {"--alert 'baidu<-40%' --alert 'sogou<-1'", 0, ""},
    };
    for (const Case& c : cases) {
        const TCliResult r = Cli("run --format csv " + c.rules);
        EXPECT_EQ(r.Exit, c.exit) << c.rules << ": " << r.Err;
        EXPECT_EQ(r.Err, c.alerts) << c.rules;
    }

    WriteConfig("/missing", "/sogou");
    const TCliResult failed = Cli("run --format json --alert failed");
    EXPECT_EQ(failed.Exit, 3);
    const auto sites = nlohmann::json::parse(failed.Out);
    ASSERT_EQ(sites[0]["alerts"].size(), 1u);
    EXPECT_EQ(sites[0]["alerts"][0]["rule"], "failed");
    EXPECT_EQ(sites[0]["alerts"][0]["detail"], "HTTP 404");
    EXPECT_EQ(Cli("run --format json").Exit, 1) << "without the rule a failure is exit 1";

    for (const char* bad : {"baidu<", "bing<-5%", "googlepr<-1", "baidu=5"}) {
        const TCliResult r = Cli(std::string("run --alert '") + bad + "'");
        EXPECT_EQ(r.Exit, 2) << bad;
        EXPECT_NE(r.Err.find(bad), std::string::npos) << r.Err;
    }
}

// The rules kept in vesk.ini stand in for --alert, which replaces them when given.
TEST_F(CliTest, AlertRulesOfVeskIniApplyWhenNoneAreGiven) {
    Init();
    StoreRow(dir.File("vesk.db"), "a.com", 1, 2000, 50);
    WriteFile(dir.File("vesk.ini"), "; ours\n[vesk]\nalerts=baidu<-10%  failed\n");
    const TCliResult stored = Cli("run --format csv");
    EXPECT_EQ(stored.Exit, 3) << stored.Err;
    EXPECT_EQ(stored.Err, "alerts:\n  a.com: baidu baidu<-10%: 2,000 -> 1,234 (-766, -38.3%)\n");
    const TCliResult given = Cli("run --format csv --alert 'sogou<-1'");
    EXPECT_EQ(given.Exit, 0) << given.Err;

    WriteFile(dir.File("vesk.ini"), "[vesk]\nalerts=failed baidu<<1\n");
    const TCliResult bad = Cli("run --format csv");
    EXPECT_EQ(bad.Exit, 2);
    EXPECT_EQ(bad.Err.rfind("vesk-cli: " + dir.File("vesk.ini") + ": alert rule 'baidu<<1'", 0), 0u)
        << bad.Err;
}

// A MIME part's base64 body, its line breaks skipped.
static std::string Base64Decoded(const std::string& AText) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string decoded;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : AText) {
        const size_t value = digits.find(c);
        if (value == std::string::npos)
            continue; // line breaks and the padding
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if ((count += 6) >= 8) {
            count -= 8;
            decoded += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return decoded;
}

// --mail-to hands a run that ends with an alert or a failure to sendmail, here a stand-in that
// keeps what it gets; a mail that cannot go is named and leaves the exit status as it was.
TEST_F(CliTest, MailToSendsAlertsAndFailuresThroughSendmail) {
    Init();
    StoreRow(dir.File("vesk.db"), "a.com", 1, 2000, 50);
    const std::string sendmail = dir.File("sendmail stand-in");
    const auto standIn = [&](int AExit) {
        WriteFile(sendmail, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\ncat > \"$0.mail\"\n"
                            "exit " +
                                std::to_string(AExit) + "\n");
        chmod(sendmail.c_str(), 0755);
    };
    const std::string env = "VESK_SENDMAIL='" + sendmail + "' ";
    standIn(0);
    const TCliResult alert =
        Cli("run --format csv --alert 'baidu<-10%' --mail-to ops@example.com", env);
    EXPECT_EQ(alert.Exit, 3) << alert.Err;
    EXPECT_EQ(ReadFile(sendmail + ".args"), "-t\n-oi\n");
    const std::string mail = ReadFile(sendmail + ".mail");
    const std::string headers = mail.substr(0, mail.find("\n\n") + 1);
    EXPECT_NE(headers.find("\nTo: ops@example.com\nSubject: Vesk: 1 alert for " + dir.Path() +
                           "\nDate: "),
              std::string::npos)
        << headers;
    EXPECT_EQ(headers.rfind("From: Vesk <", 0), 0u) << headers;
    // The run's output as text, and the report of the last days attached.
    std::smatch parts;
    ASSERT_TRUE(std::regex_search(
        mail, parts,
        std::regex("\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"([^\"]+)\"\n")))
        << headers;
    const std::string boundary = "--" + parts[1].str();
    const size_t text = mail.find(boundary + "\nContent-Type: text/plain; charset=UTF-8\n");
    const size_t report = mail.find("\n" + boundary + "\nContent-Type: text/html; charset=UTF-8\n");
    ASSERT_NE(text, std::string::npos) << mail;
    ASSERT_NE(report, std::string::npos) << mail;
    const size_t textBody = mail.find("\n\n", text) + 2;
    EXPECT_EQ(mail.substr(textBody, report + 1 - textBody),
              alert.Err + "\n" + std::regex_replace(alert.Out, std::regex("\r\n"), "\n"));
    EXPECT_NE(mail.find("alerts:\n  a.com: baidu baidu<-10%: 2,000 -> 1,234 (-766, -38.3%)\n"),
              std::string::npos);
    const size_t reportBody = mail.find("\n\n", report) + 2;
    EXPECT_NE(mail.substr(report, reportBody - report)
                  .find("\nContent-Disposition: attachment; filename=\"vesk-report-"),
              std::string::npos);
    const size_t end = mail.find("\n" + boundary + "--\n", reportBody);
    ASSERT_NE(end, std::string::npos) << "the closing boundary";
    const std::string html = Base64Decoded(mail.substr(reportBody, end + 1 - reportBody));
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u) << html.substr(0, 100);
    EXPECT_NE(html.find("a.com"), std::string::npos);

    std::filesystem::remove(sendmail + ".mail");
    ASSERT_EQ(Cli("run --format csv --mail-to ops@example.com", env).Exit, 0);
    EXPECT_FALSE(std::filesystem::exists(sendmail + ".mail")) << "nothing to tell";

    WriteConfig("/missing", "/sogou");
    const TCliResult failed = Cli("run --format csv --mail-to ops@example.com", env);
    EXPECT_EQ(failed.Exit, 1) << failed.Err;
    EXPECT_NE(
        ReadFile(sendmail + ".mail").find("\nSubject: Vesk: run failed: a.com: baidu: HTTP 404\n"),
        std::string::npos)
        << ReadFile(sendmail + ".mail");

    const TCliResult unusable = Cli("rank nowhere.example --mail-to ops@example.com", env);
    EXPECT_EQ(unusable.Exit, 2) << unusable.Err;
    EXPECT_NE(ReadFile(sendmail + ".mail")
                  .find("\nSubject: Vesk: run failed: nowhere.example: not in the site list"),
              std::string::npos)
        << ReadFile(sendmail + ".mail");

    standIn(75);
    const TCliResult refused = Cli("run --format csv --mail-to ops@example.com", env);
    EXPECT_EQ(refused.Exit, 1);
    EXPECT_NE(refused.Err.find("vesk-cli: --mail-to ops@example.com: the mail was not sent: " +
                               sendmail + " exited with status 75\n"),
              std::string::npos)
        << refused.Err;
    const TCliResult missing =
        Cli("run --format csv --mail-to ops@example.com", "VESK_SENDMAIL=/nonexistent/sendmail ");
    EXPECT_EQ(missing.Exit, 1);
    EXPECT_NE(missing.Err.find("the mail was not sent: cannot start /nonexistent/sendmail: No "
                               "such file or directory\n"),
              std::string::npos)
        << missing.Err;
    // Without its database the run fails, and so does its report: the mail says why.
    standIn(0);
    std::filesystem::remove(dir.File("vesk.db"));
    const TCliResult noDatabase = Cli("run --format csv --mail-to ops@example.com", env);
    EXPECT_EQ(noDatabase.Exit, 2) << noDatabase.Err;
    const std::string plain = ReadFile(sendmail + ".mail");
    EXPECT_NE(plain.find("\nContent-Type: text/plain; charset=UTF-8\n"), std::string::npos) << plain;
    EXPECT_NE(plain.find("\nNo report is attached: "), std::string::npos) << plain;
    const TCliResult bad = Cli("run --mail-to 'ops@example.com>, x@y.example'", env);
    EXPECT_EQ(bad.Exit, 2);
    EXPECT_EQ(bad.Err, "vesk-cli: --mail-to 'ops@example.com>, x@y.example': not a mail address "
                       "(write user@host.example)\n");
}

// A domain that is not listed is queried all the same, printed and stored nowhere.
TEST_F(CliTest, QueryOfAnUnlistedDomainIsAnAdHocCheck) {
    Init();
    const std::string sites = ReadFile(dir.File("WebSite.xml"));
    const TCliResult r = Cli("query new.org --format csv");
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_NE(r.Out.find(",new.org,"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find(",1234,56\r\n"), std::string::npos) << r.Out;
    EXPECT_EQ(server.Requests("/baidu").size(), 1u) << "only the one domain is queried";
    EXPECT_EQ(ReadFile(dir.File("WebSite.xml")), sites);

    const TCliResult save = Cli("query new.org --save");
    EXPECT_EQ(save.Exit, 2);
    EXPECT_NE(save.Err.find("add it first (vesk-cli add new.org)"), std::string::npos) << save.Err;
    EXPECT_EQ(server.Requests("/baidu").size(), 1u) << "refused before asking";
    EXPECT_EQ(Cli("query 'not a domain'").Exit, 2);
}

TEST_F(CliTest, ImportAddsTheDomainsOfAFile) {
    Init();
    WriteFile(dir.File("list.csv"), "domain,owner\n"
                                    "b.org,me\n"
                                    "A.COM,you\n"
                                    "\"c.org\",them\n"
                                    "not a domain,x\n"
                                    "b.org,again\n");
    const TCliResult r = Cli("import '" + dir.File("list.csv") + "'");
    EXPECT_EQ(r.Exit, 1) << "some lines added nothing";
    EXPECT_EQ(r.Out, "added 2 of 5 sites to " + dir.File("WebSite.xml") +
                         " (2 already listed, 1 not a domain)\n");
    const std::string file = dir.File("list.csv");
    EXPECT_EQ(r.Err, file + " line 3: A.COM: already in the site list\n" + file +
                         " line 6: b.org: already in the site list\n" + file +
                         " line 5: not a domain: a name cannot hold a space\n");
    EXPECT_EQ(Cli("sites").Out, "1 a.com\n2 中文.cn\n3 b.org\n4 c.org\n");

    WriteFile(dir.File("more.txt"), "d.org\ne.org\n");
    EXPECT_EQ(Cli("import '" + dir.File("more.txt") + "'").Exit, 0);
    EXPECT_EQ(Cli("import '" + dir.File("nothing.txt") + "'").Exit, 2);
}

// The table shows the defined metrics with their thousands grouped, or the columns asked for;
// the history's rows carry the same numbers in a table and in JSON.
TEST_F(CliTest, TableColumnsAndHistoryRowNumbers) {
    Init();
    server.Page("/baidu", "<meta charset=\"utf-8\">百度为您找到相关结果约12,345,678个");
    const TCliResult table = Cli("run --save");
    ASSERT_EQ(table.Exit, 0) << table.Err;
    const std::string header = table.Out.substr(0, table.Out.find('\n'));
    EXPECT_EQ(header, "ID  site     date                 baidu       sogou");
    EXPECT_NE(table.Out.find("  12,345,678  56\n"), std::string::npos) << table.Out;
    EXPECT_NE(Cli("run --format csv").Out.find(",12345678↑0,56↑0\r\n"), std::string::npos)
        << "CSV keeps plain figures";

    const TCliResult picked = Cli("run --columns sogou,alexa");
    EXPECT_EQ(picked.Out.substr(0, picked.Out.find('\n')),
              "ID  site     date                 sogou  alexa");
    const TCliResult unknown = Cli("run --columns sogou,bing");
    EXPECT_EQ(unknown.Exit, 2);
    EXPECT_NE(unknown.Err.find("unknown column 'bing'"), std::string::npos) << unknown.Err;

    StoreRow(dir.File("vesk.db"), "a.com", 3, 10, 20);
    const TCliResult rows = Cli("history a.com");
    ASSERT_EQ(rows.Exit, 0);
    // Newest first: today's row is number 2, the row of three days ago number 1.
    const std::string body = rows.Out.substr(rows.Out.find('\n') + 1);
    EXPECT_EQ(body.substr(0, 3), "2  ") << rows.Out;
    EXPECT_NE(body.find("\n1  a.com"), std::string::npos) << rows.Out;
    const auto json = nlohmann::json::parse(Cli("history a.com --format json").Out);
    ASSERT_EQ(json.size(), 2u);
    for (const auto& row : json)
        EXPECT_EQ(row["row"], row["baidu"] == 10 ? 1 : 2) << row;
}

// Each fault of the folder is one English line naming the file and the cause, with the exit
// status README promises.
TEST_F(CliTest, FaultsAreNamedWithTheirFileAndCause) {
    Init();
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string args;
        int exit;
        std::string said;
    };
    const std::string config = ReadFile(dir.File("config.xml"));
    const Case cases[] = {
        {"empty config.xml", [&] { WriteFile(dir.File("config.xml"), ""); }, "run", 2,
         "config.xml"},
        {"unknown metric name",
         [&] {
             WriteFile(dir.File("config.xml"),
                       "<config>\n<item name=\"baidu\" url=\"http://x/%s\" ex=\"(\\d+)\"/>\n"
                       "<item name=\"bing\" url=\"http://x/%s\" ex=\"(\\d+)\"/>\n</config>\n");
         },
         "run", 2, "config.xml line 3: "},
        {"history of an unlisted domain", [&] { WriteFile(dir.File("config.xml"), config); },
         "history nowhere.org", 2, "nowhere.org: not in the site list"},
        {"a file that is no database",
         [&] { WriteFile(dir.File("vesk.db"), std::string(4096, 'x')); }, "sites", 2,
         "cannot read " + dir.File("vesk.db") +
             ": the file is not a history database or is "
             "damaged"},
        {"an empty file", [&] { WriteFile(dir.File("vesk.db"), ""); }, "sites", 2,
         "cannot read " + dir.File("vesk.db") +
             ": an empty file, not a history database (create it with 'vesk-cli init')"},
        {"a device named in vesk.ini",
         [&] { WriteFile(dir.File("vesk.ini"), "[vesk]\ndatabase=/dev/zero\n"); }, "sites", 2,
         "cannot read /dev/zero: it is a character device, not a history database file"},
        {"a folder named by --db",
         [&] {
             std::filesystem::remove(dir.File("vesk.ini"));
             std::filesystem::create_directory(dir.File("history"));
         },
         "--db '" + dir.File("history") + "' sites", 2,
         "cannot read " + dir.File("history") + ": it is a folder, not a history database file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const TCliResult r = Cli(c.args);
        EXPECT_EQ(r.Exit, c.exit);
        EXPECT_NE(r.Err.find(c.said), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("SELECT"), std::string::npos) << "no SQL: " << r.Err;
        EXPECT_EQ(r.Err.find("INSERT"), std::string::npos) << "no SQL: " << r.Err;
    }
}

// A history that may not be written: the save fails with exit 2 and the words a user knows.
TEST_F(CliTest, AReadOnlyHistoryIsNamedAsSuch) {
    if (::geteuid() == 0 && std::system("command -v setpriv > /dev/null") != 0)
        GTEST_SKIP() << "running as root, and setpriv is missing to run vesk-cli as another user";
    Init();
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    std::filesystem::permissions(dir.File("vesk.db"), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::group_read |
                                                          std::filesystem::perms::others_read);
    for (const char* file : {"config.xml", "WebSite.xml"})
        std::filesystem::permissions(dir.File(file), std::filesystem::perms::all);
    // Root writes whatever the permissions say: the command runs as nobody then.
    const TCliResult r =
        Cli("run --save --format csv", ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 "
                                                          "--clear-groups "
                                                        : "");
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Err.find("cannot write " + dir.File("vesk.db") + ": the file is read-only"),
              std::string::npos)
        << r.Err;
}

// A writable history in a folder that may not be written: the engine cannot put its journal
// beside the file, and the message blames the folder, not the file.
TEST_F(CliTest, AReadOnlyFolderIsNamedAsTheCauseOfAFailedSave) {
    if (::geteuid() == 0 && std::system("command -v setpriv > /dev/null") != 0)
        GTEST_SKIP() << "running as root, and setpriv is missing to run vesk-cli as another user";
    namespace fs = std::filesystem;
    Init();
    // The output files are made while the folder may still be written.
    for (const char* file : {"out.txt", "err.txt"})
        WriteFile(dir.File(file), "");
    for (const char* file : {"config.xml", "WebSite.xml", "vesk.db", "out.txt", "err.txt"})
        fs::permissions(dir.File(file), fs::perms::all);
    fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    // Root writes whatever the permissions say: the command runs as nobody then.
    const TCliResult r =
        Cli("run --save --format csv", ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 "
                                                          "--clear-groups "
                                                        : "");
    fs::permissions(dir.Path(), fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Err.find("cannot write " + dir.File("vesk.db") + ": the folder " + dir.Path() +
                         " is read-only: the database needs to write its journal beside vesk.db"),
              std::string::npos)
        << r.Err;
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

// check and a run name each faulty line of proxies.txt, a line of megabytes without quoting it.
TEST_F(CliTest, EveryFaultyLineOfTheProxyFileIsNamed) {
    Init();
    WriteFile(dir.File("proxies.txt"), "proxy.example\nhttp://10.0.0.1:3128\nhttp://" +
                                           std::string(50 * 1024 * 1024, 'x') +
                                           ":3128\nsocks5://[::1]:0\n");
    const std::string file = dir.File("proxies.txt");
    const std::string named =
        file + " line 1: no scheme (write http://, https://, socks5:// or socks5h://)\n" + file +
        " line 3: host name longer than 253 characters\n" + file + " line 4: bad port\n";
    const TCliResult checked = Cli("check");
    EXPECT_EQ(checked.Exit, 2);
    EXPECT_EQ(checked.Err, named);
    const TCliResult run = Cli("run");
    EXPECT_EQ(run.Exit, 2);
    EXPECT_EQ(run.Err, "vesk-cli: " + file +
                           " line 1: no scheme (write http://, https://, "
                           "socks5:// or socks5h://)\nvesk-cli: " +
                           file + " line 3: host name longer than 253 characters\nvesk-cli: " +
                           file + " line 4: bad port\n");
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

// try --rank reads a saved result page with an engine's rank definition: the organic results
// in order, a redirect-only result by its shown host, and where the site stands on the page.
TEST_F(CliTest, TryRankShowsTheResultListReadFromASavedPage) {
    WriteFile(dir.File("config.xml"), ReadFile(std::string(VESK_SOURCE_DIR) + "/data/config.xml"));
    const std::string pages = std::string(VESK_SOURCE_DIR) + "/tests/core/rank/pages/";

    const TCliResult steps =
        Cli("try --rank Baidu --file '" + pages + "baidu.html' --site www.beta-cha.cn");
    EXPECT_EQ(steps.Exit, 0) << steps.Err;
    EXPECT_NE(steps.Out.find("rank definition: baidu\n"), std::string::npos) << steps.Out;
    EXPECT_NE(steps.Out.find("character set: utf-8, declared in the page\nblock: no match\n"
                             "result blocks: 6 (2 left out: no organic result)\nresults:\n"
                             "  1  https://www.alpha-tea.com/about/\n"
                             "  2  www.beta-cha.cn (shown; no address on the page)  <- "
                             "www.beta-cha.cn\n"
                             "  3  baike.baidu.com (shown; no address on the page)\n"
                             "  4  https://Gamma.Example.org/tea/list.html?a=1&b=2\n"
                             "site www.beta-cha.cn: position 2 on this page\n"
                             "outcome: 4 results\n"),
              std::string::npos)
        << steps.Out;

    struct TCase {
        std::string Args;
        int Exit;
        bool Blocked;
        nlohmann::json Reason;
        std::vector<std::pair<nlohmann::json, std::string>> Results; // url or null, host
        nlohmann::json SitePosition;
    };
    const TCase cases[] = {
        {"--rank bing --file '" + pages + "bing-page2.html' --site mysite.example", 0, false,
         nullptr,
         {{"https://www.tea-11.example/oolong", "www.tea-11.example"},
          {"https://shop.tea-12.example/oolong", "shop.tea-12.example"},
          {"https://blog.mysite.example/posts/oolong.html", "blog.mysite.example"},
          {"https://www.tea-14.example/oolong", "www.tea-14.example"}},
         3},
        {"--rank sogou --file '" + pages + "sogou.html' --site alpha-tea.com", 0, false, nullptr,
         {{nullptr, "www.alpha-tea.com"},
          {"http://www.beta-cha.cn/zhishi/", "www.beta-cha.cn"},
          {nullptr, "gamma.example.org"}},
         1},
        {"--rank baidu --file '" + pages + "baidu-none.html'", 0, false, "no results", {},
         nullptr},
        {"--rank baidu --file '" + pages + "baidu-blocked.html'", 1, true, "blocked", {}, nullptr},
        {"--rank bing --file '" + pages + "bing-changed.html' --site alpha-tea.com", 1, false,
         "no results list on the page", {}, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args);
        const TCliResult r = Cli("try " + c.Args + " --format json");
        EXPECT_EQ(r.Exit, c.Exit) << r.Err;
        const nlohmann::json answer = nlohmann::json::parse(r.Out);
        EXPECT_EQ(answer["blocked"], c.Blocked);
        EXPECT_EQ(answer["reason"], c.Reason);
        EXPECT_EQ(answer["site_position"], c.SitePosition);
        const nlohmann::json& results = answer["results"];
        ASSERT_EQ(results.size(), c.Results.size()) << r.Out;
        for (size_t i = 0; i < c.Results.size(); ++i) {
            EXPECT_EQ(results[i]["position"], i + 1);
            EXPECT_EQ(results[i]["url"], c.Results[i].first);
            EXPECT_EQ(results[i]["host"], c.Results[i].second);
        }
    }

    // Mistakes are usage errors naming what is wrong.
    EXPECT_EQ(Cli("try --rank yandex --file '" + pages + "bing.html'").Err,
              "vesk-cli: yandex: no rank definition in " + dir.File("config.xml") + "\n");
    EXPECT_EQ(Cli("try --rank bing --domain a.com").Err,
              "vesk-cli: try --rank: give one of --file PAGE, --answer ID or --keyword KEYWORD\n");
    EXPECT_EQ(Cli("try --file '" + pages + "bing.html'").Err,
              "vesk-cli: try: give the NAME of a definition, or --rank ENGINE\n");
    EXPECT_EQ(Cli("try baidu --rank bing --file x").Exit, 2);
}

// try --domain asks as a run asks: through the proxies of proxies.txt, with the host's own
// headers, and following a redirect of the service.
TEST_F(CliTest, TryAsksThroughTheRunsRouteAndHeaders) {
    vesk::test::LocalHttpProxy proxy;
    server.Redirect("/moved", "/baidu");
    WriteFile(dir.File("config.xml"),
              "<config>\n<host name=\"127.0.0.1\" useragent=\"Vesk-Try/1\"/>\n"
              "<item name=\"baidu\" url=\"" +
                  server.Url("/moved") + "?q=%s\" ex=\"约([\\d,]+)个\"/>\n</config>\n");
    WriteFile(dir.File("proxies.txt"), proxy.Url() + "\n");
    const TCliResult asked = Cli("try baidu --domain a.com");
    EXPECT_EQ(asked.Exit, 0) << asked.Err;
    EXPECT_NE(asked.Out.find("final address: " + server.Url("/baidu")), std::string::npos)
        << asked.Out;
    EXPECT_NE(asked.Out.find("outcome: read 1234\n"), std::string::npos) << asked.Out;
    EXPECT_EQ(proxy.Requests(), 2) << "the redirect and its target, both through the proxy";
    const auto requests = server.Requests("/baidu");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("User-Agent"), "Vesk-Try/1");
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

// A damaged answer of answers.db is named at once, in the same words and with the same exit
// status by every command that reads it; reparse reads the day's other answers all the same and
// saves them. The commands run with ASan refusing any allocation near the sizes the damage
// claims, so a buffer sized from the file fails them.
TEST_F(CliTest, ADamagedAnswerIsNamedAtOnceByEveryCommandThatReadsIt) {
    Init();
    WriteFile(dir.File("config.xml"), "<config>\n<item name=\"baidu\" url=\"" +
                                          server.Url("/baidu") +
                                          "?q=%s\" ex=\"约([\\d,]+)条\"/>\n</config>\n");
    ASSERT_EQ(Cli("run --save --format csv").Exit, 0);
    WriteConfig("/baidu", "/sogou");
    const std::string listed = Cli("answers a.com --format csv").Out;
    const size_t row = listed.find("\r\n") + 2;
    const std::string id = listed.substr(row, listed.find(',', row) - row);
    ASSERT_FALSE(id.empty()) << listed;
    const std::string archive = dir.File("answers.db");
    const std::string intact = dir.File("answers-intact.db");
    std::filesystem::copy_file(archive, intact);
    const std::string limited = "ASAN_OPTIONS=\"$ASAN_OPTIONS:max_allocation_size_mb=64\" ";
    const std::string named = "vesk-cli: " + archive + ": answer " + id + " is damaged\n";

    for (const char* damage :
         {"Size = 3000000000", "Size = 1e15", "Size = -1", "Body = substr(Body, 1, 10)"}) {
        SCOPED_TRACE(damage);
        std::filesystem::copy_file(intact, archive,
                                   std::filesystem::copy_options::overwrite_existing);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(archive.c_str(), &db), SQLITE_OK);
        const std::string sql = std::string("UPDATE ANSWERS SET ") + damage + " WHERE ID = " + id;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        const TCliResult shown = Cli("answer " + id, limited);
        EXPECT_EQ(shown.Exit, 2);
        EXPECT_EQ(shown.Err, named);
        EXPECT_EQ(shown.Out, "");
        const TCliResult tried = Cli("try baidu --answer " + id, limited);
        EXPECT_EQ(tried.Exit, 2);
        EXPECT_EQ(tried.Err, named);
        const TCliResult reread = Cli("reparse --format csv", limited);
        EXPECT_EQ(reread.Exit, 2);
        EXPECT_NE(reread.Err.find("\n" + named), std::string::npos) << reread.Err;
        EXPECT_NE(reread.Out.find("a.com,baidu,no figure: 0,damaged,\r\n"), std::string::npos)
            << reread.Out;
        EXPECT_NE(reread.Out.find("中文.cn,baidu,no figure: 0,read 1234,changed\r\n"),
                  std::string::npos)
            << reread.Out;
    }

    // Saved, the answer that was read gives its figure; the damaged one's metric keeps the
    // figure stored before.
    const TCliResult saved = Cli("reparse --save --format csv", limited);
    EXPECT_EQ(saved.Exit, 2);
    EXPECT_NE(saved.Err.find(named), std::string::npos) << saved.Err;
    EXPECT_NE(Cli("history 中文.cn --format csv").Out.find(",1234,"), std::string::npos);
    const std::string kept = Cli("history a.com --format csv").Out;
    EXPECT_EQ(kept.find(",1234,"), std::string::npos) << kept;
    EXPECT_NE(kept.find(",0,"), std::string::npos) << kept;
}

// The history on a PostgreSQL server, chosen by --db, VESK_DATABASE or vesk.ini: init makes its
// tables, a run stores there, migrate copies it both ways; the address's password shows nowhere.
TEST_F(CliTest, TheHistoryOnAPostgresqlServer) {
    vesk::test::LocalPostgres postgres;
    if (!postgres.Available())
        GTEST_SKIP() << postgres.Why();
    vesk::TPgConnection(postgres.Url()).Exec("CREATE DATABASE other");
    const std::string secret = "s3cretPw";
    const auto address = [&](const std::string& ADatabase) {
        return "postgresql://vesk:" + secret + "@127.0.0.1:" + std::to_string(postgres.Port()) +
               "/" + ADatabase;
    };
    const std::string url = address("vesk");
    const std::string masked = "postgresql://vesk:***@127.0.0.1:" + std::to_string(postgres.Port());
    std::string shown; // everything vesk-cli printed
    const auto cli = [&](const std::string& Args, const std::string& APrefix = {}) {
        const TCliResult result = Cli(Args, APrefix);
        shown += result.Out + result.Err;
        return result;
    };
    Init();

    const TCliResult bare = cli("--db '" + url + "' sites");
    EXPECT_EQ(bare.Exit, 2);
    EXPECT_NE(bare.Err.find(masked + "/vesk: the database has no history tables"),
              std::string::npos)
        << bare.Err;
    const TCliResult made = cli("--db '" + url + "' init");
    EXPECT_EQ(made.Exit, 0) << made.Err;
    EXPECT_NE(made.Out.find("created " + masked + "/vesk\n"), std::string::npos) << made.Out;
    EXPECT_NE(cli("--db '" + url + "' init").Out.find("kept " + masked + "/vesk\n"),
              std::string::npos);

    const TCliResult run = cli("--db '" + url + "' run --save");
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const TCliResult byEnvironment =
        cli("history a.com --format csv", "VESK_DATABASE='" + url + "' ");
    EXPECT_EQ(std::count(byEnvironment.Out.begin(), byEnvironment.Out.end(), '\n'), 2)
        << byEnvironment.Out;
    EXPECT_NE(byEnvironment.Out.find(",1234,"), std::string::npos) << byEnvironment.Out;
    WriteFile(dir.File("vesk.ini"), "[vesk]\ndatabase=" + url + "\n");
    EXPECT_EQ(cli("history a.com --format csv").Out, byEnvironment.Out);
    std::filesystem::remove(dir.File("vesk.ini"));
    EXPECT_EQ(cli("history a.com --format csv").Out.find(",1234,"), std::string::npos)
        << "the folder's own vesk.db holds none of it";

    // Both ways: into a new SQLite file, and from it into an empty PostgreSQL database.
    const std::string copy = dir.File("copy.db");
    const TCliResult out = cli("migrate --from '" + url + "' --to '" + copy + "'");
    EXPECT_EQ(out.Exit, 0) << out.Err;
    EXPECT_EQ(out.Out, "copied 2 rows from " + masked + "/vesk to " + copy + "\n");
    const TCliResult in = cli("migrate --from '" + copy + "' --to '" + address("other") + "'");
    EXPECT_EQ(in.Exit, 0) << in.Err;
    EXPECT_EQ(cli("--db '" + address("other") + "' history a.com --format csv").Out,
              byEnvironment.Out);
    const TCliResult twice = cli("migrate --from '" + copy + "' --to '" + url + "'");
    EXPECT_EQ(twice.Exit, 2);
    EXPECT_NE(twice.Err.find("holds history rows already"), std::string::npos) << twice.Err;

    // A command line that is wrong may quote the address.
    const TCliResult wrong = cli("history a.com '" + url + "'");
    EXPECT_EQ(wrong.Exit, 2);
    EXPECT_NE(wrong.Err.find(masked), std::string::npos) << wrong.Err;
    EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
}

// With PostgreSQL the site list lives in the database: init brings the folder's WebSite.xml
// along, every program folder on the database sees and changes one list, a removal takes the
// site's rows with it in one transaction, and export-sites writes the list as a WebSite.xml.
TEST_F(CliTest, TheSiteListOnAPostgresqlServer) {
    vesk::test::LocalPostgres postgres;
    if (!postgres.Available())
        GTEST_SKIP() << postgres.Why();
    const std::string url = postgres.Url();
    const std::string db = "--db '" + url + "' ";
    Init();
    const std::string siteFile = ReadFile(dir.File("WebSite.xml"));
    const TCliResult made = Cli(db + "init");
    EXPECT_EQ(made.Out, "kept " + dir.File("config.xml") + "\ncreated " + url +
                            "\nadded 2 sites of " + dir.File("WebSite.xml") + " to " + url + "\n")
        << made.Err;
    EXPECT_EQ(Cli(db + "init").Out, "kept " + dir.File("config.xml") + "\nkept " + url + "\n")
        << "a list that holds sites is kept";

    // A second machine: its own program folder, without a WebSite.xml.
    TempDir other;
    WriteConfig("/baidu", "/sogou", other.Path());
    EXPECT_EQ(CliIn(other.Path(), db + "add b.org").Exit, 0);
    WriteFile(dir.File("more.txt"), "c.org\nB.ORG\n");
    const TCliResult imported = CliIn(other.Path(), db + "import '" + dir.File("more.txt") + "'");
    EXPECT_EQ(imported.Exit, 1);
    EXPECT_EQ(imported.Out,
              "added 1 of 2 sites to " + url + " (1 already listed, 0 not a domain)\n");
    EXPECT_EQ(Cli(db + "sites").Out, "1 a.com\n2 中文.cn\n3 b.org\n4 c.org\n");

    ASSERT_EQ(Cli(db + "run --save").Exit, 0);
    vesk::TPgStore store(url);
    EXPECT_EQ(store.RowCount("a.com"), 1);
    EXPECT_EQ(Cli(db + "remove a.com").Exit, 0);
    EXPECT_EQ(CliIn(other.Path(), db + "sites").Out, "1 中文.cn\n2 b.org\n3 c.org\n");
    EXPECT_EQ(store.RowCount("a.com"), 0);

    // A database that refuses to take the site off its list keeps the site's rows as well.
    vesk::TPgConnection refuse(url);
    refuse.Exec("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                "$$BEGIN RAISE EXCEPTION 'refused'; END$$");
    refuse.Exec("CREATE TRIGGER refuse BEFORE DELETE ON sites FOR EACH ROW "
                "EXECUTE FUNCTION refuse()");
    const TCliResult kept = Cli(db + "remove 中文.cn");
    EXPECT_EQ(kept.Exit, 2);
    EXPECT_NE(kept.Err.find("cannot remove 中文.cn"), std::string::npos) << kept.Err;
    EXPECT_EQ(store.RowCount("中文.cn"), 1);
    EXPECT_EQ(Cli(db + "sites").Out, "1 中文.cn\n2 b.org\n3 c.org\n");

    const std::string exported = dir.File("team.xml");
    ASSERT_EQ(CliIn(other.Path(), db + "export-sites '" + exported + "'").Exit, 0);
    EXPECT_EQ(ReadFile(exported), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<websites>\n"
                                  "\t<website site=\"中文.cn\" />\n"
                                  "\t<website site=\"b.org\" />\n"
                                  "\t<website site=\"c.org\" />\n</websites>\n");
    EXPECT_EQ(ReadFile(dir.File("WebSite.xml")), siteFile) << "the folder's own list is untouched";
    EXPECT_FALSE(std::filesystem::exists(other.File("WebSite.xml")));
    const TCliResult unshared = Cli("run --shared");
    EXPECT_EQ(unshared.Exit, 2);
    EXPECT_NE(unshared.Err.find("--shared: the machines share a run through a PostgreSQL"),
              std::string::npos)
        << unshared.Err;
}

// Three machines share one run, and one of them dies in the middle: the items it held go to
// the others once its lease has run out, every item is queried exactly once by a machine that
// lived, each of those prints the whole run, and their saves store every figure once.
TEST_F(CliTest, ASharedRunIsSplitAndSurvivesAMachineThatDies) {
    vesk::test::LocalPostgres postgres;
    if (!postgres.Available())
        GTEST_SKIP() << postgres.Why();
    const std::string url = postgres.Url();
    const std::string db = "--db '" + url + "' ";
    constexpr int kSites = 14;
    std::string sites;
    for (int i = 1; i <= kSites - 2; ++i)
        sites += "site" + std::to_string(i) + ".com\n";
    WriteFile(dir.File("sites.txt"), sites);
    ASSERT_EQ(Cli(db + "init").Exit, 0);
    ASSERT_EQ(Cli(db + "import '" + dir.File("sites.txt") + "'").Exit, 0);

    // The machine that dies asks services that never answer; it starts first and lays the run
    // out.
    server.Slow("/hang", "never sent");
    TempDir doomed;
    WriteConfig("/hang", "/hang", doomed.Path());
    const pid_t dying = Launch(doomed.Path(), db + "run --shared --lease 3", "doomed");
    ASSERT_TRUE(Eventually([&] { return server.Held() > 0; })) << ReadFile(dir.File("doomed.err"));

    TempDir one;
    TempDir two;
    WriteConfig("/baidu", "/sogou", one.Path());
    WriteConfig("/baidu", "/sogou", two.Path());
    const std::string run = db + "run --shared --save --lease 3 --format json";
    const pid_t first = Launch(one.Path(), run, "one");
    const pid_t second = Launch(two.Path(), run, "two");
    vesk::TPgConnection database(url);
    const auto count = [&](const std::string& ACondition,
                           const std::vector<std::optional<std::string>>& AParams = {}) {
        const auto result =
            database.Exec("SELECT count(*) FROM run_items WHERE " + ACondition, AParams);
        return std::stoi(PQgetvalue(result.get(), 0, 0));
    };
    EXPECT_TRUE(Eventually([&] { return count("state = 'ended'") > 0; }));
    ::kill(dying, SIGKILL);
    ::waitpid(dying, nullptr, 0);
    EXPECT_EQ(Finish(first), 0) << ReadFile(dir.File("one.err"));
    EXPECT_EQ(Finish(second), 0) << ReadFile(dir.File("two.err"));

    // Every item ended once, read by a machine that lived; those the dead one held came back.
    const std::string dead = "/" + std::to_string(dying) + "/";
    EXPECT_EQ(count("true"), kSites * 2) << "the machines joined the first one's run";
    EXPECT_EQ(count("state = 'ended' AND outcome = 'read' AND position($1 in owner) = 0", {dead}),
              kSites * 2);
    EXPECT_GT(count("claims = 2"), 0);
    EXPECT_EQ(server.Requests("/baidu").size(), size_t{kSites});
    EXPECT_EQ(server.Requests("/sogou").size(), size_t{kSites});

    for (const std::string machine : {"one", "two"}) {
        const auto printed = nlohmann::json::parse(ReadFile(dir.File(machine + ".out")));
        ASSERT_EQ(printed.size(), size_t{kSites}) << machine;
        for (const auto& site : printed) {
            EXPECT_EQ(site["baidu"], 1234) << machine << ": " << site;
            EXPECT_EQ(site["sogou"], 56) << machine << ": " << site;
        }
    }
    vesk::TPgStore store(url);
    EXPECT_EQ(store.TotalRowCount(), kSites) << "one row per site and day";
    for (const std::string& site : store.Sites()) {
        const auto latest = store.Latest(site);
        ASSERT_TRUE(latest) << site;
        const auto figure = [&](const char* AKey) {
            return latest->Row.Figures[static_cast<size_t>(vesk::FindMetric(AKey)->Index)];
        };
        EXPECT_EQ(figure("baidu"), 1234) << site;
        EXPECT_EQ(figure("sogou"), 56) << site;
    }
}

namespace {

// The data controller on a program folder, loaded, as the window holds it.
struct TWindowFrame {
    explicit TWindowFrame(const std::string& ADir)
        : Connection(ADir + vesk::kHistoryDatabaseName), Query(Connection),
          Frame(Records, Query, Sites, Boxes[0], Boxes[1], Boxes[2], Boxes[3], Boxes[4], Chart,
                Dialogs, ADir) {
        Frame.LoadData();
    }

    // The domains of the list, and of the rows of its view.
    std::vector<std::string> Listed() {
        std::vector<std::string> listed;
        for (int i = 0; i < Frame.Search().Count(); ++i)
            listed.push_back(Frame.Search().GetItem(i)->WebSite());
        return listed;
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (int row = 0; row < Sites.RowCount(); ++row)
            rows.push_back(Sites.Cell(row, 2));
        return rows;
    }

    vesk::TConnection Connection;
    vesk::TQuery Query;
    vesk::TMemoryListView Records;
    vesk::TMemoryListView Sites;
    vesk::TMemoryCheckBox Boxes[5];
    vesk::TMemoryChartView Chart;
    vesk::test::TMemoryDialogs Dialogs;
    vesk::TVeskFrame Frame;
};

// Whether the process APid waits for the flock of AFile: /proc/locks lists each waiter after
// "->", with its process and the file's device and inode.
bool WaitsForLock(pid_t APid, const std::string& AFile) {
    struct stat file {};
    if (::stat(AFile.c_str(), &file) != 0)
        return false;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, arrow, kind, advisory, mode, device;
        pid_t pid = 0;
        if (fields >> number >> arrow >> kind >> advisory >> mode >> pid >> device &&
            arrow == "->" && kind == "FLOCK" && pid == APid &&
            device.ends_with(":" + std::to_string(file.st_ino)))
            return true;
    }
    return false;
}

// The instant of an ISO 8601 time with its offset ("2026-03-01T08:00:00+08:00").
std::time_t IsoInstant(const std::string& AText) {
    std::tm parts{};
    const char* rest = ::strptime(AText.c_str(), "%Y-%m-%dT%H:%M:%S", &parts);
    if (!rest || std::strlen(rest) != 6)
        return -1;
    const int sign = rest[0] == '-' ? -1 : 1;
    const int offset = sign * (std::stoi(std::string(rest + 1, 2)) * 3600 +
                               std::stoi(std::string(rest + 4, 2)) * 60);
    return ::timegm(&parts) - offset;
}

// A config.xml of the baidu definition alone.
std::string BaiduOnly(const LocalHttpServer& AServer, const std::string& APath) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n<item name=\"baidu\" url=\"" +
           AServer.Url(APath) + "?q=%s\" ex=\"约([\\d,]+)个\"/>\n</config>\n";
}

} // namespace

// The window (its data controller) and vesk-cli on one folder change the site list in turn: the
// window's write keeps what vesk-cli added or removed meanwhile, says what it took in, and
// vesk-cli then lists the same.
TEST_F(CliTest, TheWindowKeepsTheSiteListChangesOfVeskCli) {
    Init();
    const std::string sites = ReadFile(dir.File("WebSite.xml"));
    const auto add = [](vesk::TVeskFrame& AFrame, vesk::test::TMemoryDialogs& ADialogs) {
        ADialogs.Answer("window.com");
        AFrame.AddSite();
    };
    const struct {
        const char* Cli;
        // The window's change.
        std::function<void(vesk::TVeskFrame&, vesk::test::TMemoryDialogs&)> Change;
        std::vector<std::string> Listed;
        std::string Merged;
    } cases[] = {
        {"add cli-added.com",
         add,
         {"a.com", "中文.cn", "window.com", "cli-added.com"},
         "新增 cli-added.com"},
        {"remove a.com", add, {"中文.cn", "window.com"}, "移除 a.com"},
        {"add cli-added.com",
         [](vesk::TVeskFrame& AFrame, vesk::test::TMemoryDialogs&) {
             AFrame.ImportSites("window.com\nnew.org\n");
         },
         {"a.com", "中文.cn", "window.com", "new.org", "cli-added.com"},
         "新增 cli-added.com"},
        {"add cli-added.com",
         [](vesk::TVeskFrame& AFrame, vesk::test::TMemoryDialogs&) { AFrame.DeleteSite("a.com"); },
         {"中文.cn", "cli-added.com"},
         "新增 cli-added.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Cli);
        WriteFile(dir.File("WebSite.xml"), sites);
        TWindowFrame window(dir.Path());
        ASSERT_EQ(Cli(c.Cli).Exit, 0);
        c.Change(window.Frame, window.Dialogs);
        EXPECT_EQ(window.Listed(), c.Listed);
        EXPECT_EQ(window.Rows(), c.Listed);
        EXPECT_EQ(vesk::ReadSiteFile(dir.File("WebSite.xml")), c.Listed);
        ASSERT_EQ(window.Dialogs.Information().size(), 1u);
        EXPECT_EQ(window.Dialogs.Information()[0].Text,
                  "WebSite.xml 已被其他程序修改，已合并：" + c.Merged);
        std::string listed;
        for (size_t i = 0; i < c.Listed.size(); ++i)
            listed += std::to_string(i + 1) + " " + c.Listed[i] + "\n";
        EXPECT_EQ(Cli("sites").Out, listed);
    }
}

// vesk-cli waits for the site list's lock, which the window holds from reading WebSite.xml again
// to writing it, and then takes in what the window wrote, saying so in English.
TEST_F(CliTest, VeskCliWaitsForTheWindowsWriteOfTheSiteList) {
    Init();
    const std::string file = dir.File("WebSite.xml");
    pid_t pid = -1;
    {
        const vesk::TSiteFileLock lock(file);
        pid = Launch(dir.Path(), "add cli-added.com", "add");
        EXPECT_TRUE(Eventually([&] { return WaitsForLock(pid, file + ".lock"); }));
        vesk::SaveSiteFile({"a.com", "中文.cn", "window.com"}, file);
    }
    EXPECT_EQ(Finish(pid), 0);
    EXPECT_EQ(vesk::ReadSiteFile(file),
              (std::vector<std::string>{"a.com", "中文.cn", "cli-added.com", "window.com"}));
    EXPECT_EQ(ReadFile(dir.File("add.err")),
              "WebSite.xml was changed by another program; merged: added window.com\n");
}

// A team database that an administrator restarts while queries are under way ("pg_ctl stop -m
// fast", then start): the save at the end connects afresh, and every figure is stored.
TEST_F(CliTest, ARunOutlivesARestartOfTheTeamServer) {
    vesk::test::LocalPostgres postgres;
    if (!postgres.Available())
        GTEST_SKIP() << postgres.Why();
    const std::string db = "--db '" + postgres.Url() + "' ";
    WriteFile(dir.File("sites.txt"), "a.org\nb.org\nc.org\n");
    ASSERT_EQ(Cli(db + "init").Exit, 0);
    ASSERT_EQ(Cli(db + "import '" + dir.File("sites.txt") + "'").Exit, 0);
    server.Slow("/held", "<meta charset=\"utf-8\">百度为您找到相关结果约1,234个");
    WriteConfig("/held", "/sogou");

    const pid_t run = Launch(dir.Path(), db + "run --save", "run");
    ASSERT_TRUE(Eventually([&] { return server.Held() > 0; })) << ReadFile(dir.File("run.err"));
    ASSERT_TRUE(postgres.Stop()) << postgres.Why();
    ASSERT_TRUE(postgres.Start()) << postgres.Why();
    server.Release();
    EXPECT_EQ(Finish(run), 0) << ReadFile(dir.File("run.err"));

    vesk::TPgStore store(postgres.Url());
    EXPECT_EQ(store.TotalRowCount(), 5) << "a.org, b.org, c.org and the two of WebSite.xml";
    const auto latest = store.Latest("b.org");
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->Row.Figures[static_cast<size_t>(vesk::FindMetric("baidu")->Index)], 1234);
}

// The same restart in the middle of a shared run: each machine goes on querying while the
// server is away, writes its outcomes once it is back, and every figure is stored once.
TEST_F(CliTest, ASharedRunOutlivesARestartOfTheTeamServer) {
    vesk::test::LocalPostgres postgres;
    if (!postgres.Available())
        GTEST_SKIP() << postgres.Why();
    const std::string db = "--db '" + postgres.Url() + "' ";
    std::string sites;
    for (int i = 1; i <= 10; ++i)
        sites += "site" + std::to_string(i) + ".com\n";
    WriteFile(dir.File("sites.txt"), sites);
    ASSERT_EQ(Cli(db + "init").Exit, 0);
    ASSERT_EQ(Cli(db + "import '" + dir.File("sites.txt") + "'").Exit, 0);
    server.Slow("/held", "<meta charset=\"utf-8\">百度为您找到相关结果约1,234个");
    TempDir one;
    TempDir two;
    WriteConfig("/held", "/sogou", one.Path());
    WriteConfig("/held", "/sogou", two.Path());
    const std::string run = db + "run --shared --save --lease 3 --format json";
    const pid_t first = Launch(one.Path(), run, "one");
    const pid_t second = Launch(two.Path(), run, "two");
    // Both machines have joined the run (a machine that starts while the server is away cannot
    // join it) and hold queries in progress.
    {
        vesk::TPgConnection database(postgres.Url());
        ASSERT_TRUE(Eventually([&] {
            return std::string(PQgetvalue(database.Exec("SELECT count(*) FROM run_machines").get(),
                                          0, 0)) == "2";
        })) << ReadFile(dir.File("one.err"))
            << ReadFile(dir.File("two.err"));
    }
    ASSERT_TRUE(Eventually([&] { return server.Held() >= 2; })) << ReadFile(dir.File("one.err"));
    ASSERT_TRUE(postgres.Stop()) << postgres.Why();
    // Both machines find the server gone while it is away.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(postgres.Start()) << postgres.Why();
    server.Release();
    EXPECT_EQ(Finish(first), 0) << ReadFile(dir.File("one.err"));
    EXPECT_EQ(Finish(second), 0) << ReadFile(dir.File("two.err"));

    vesk::TPgStore store(postgres.Url());
    EXPECT_EQ(store.TotalRowCount(), 12) << "the ten sites and the two of WebSite.xml";
    for (const std::string machine : {"one", "two"})
        for (const auto& site : nlohmann::json::parse(ReadFile(dir.File(machine + ".out"))))
            EXPECT_EQ(site["baidu"], 1234) << machine << ": " << site;
}

// A shared run left unfinished yesterday (an outage) is not joined by today's: today's run
// queries every site afresh and stores today's figures under today.
TEST_F(CliTest, ASharedRunOfAnEarlierDayIsNotJoined) {
    vesk::test::LocalPostgres postgres;
    if (!postgres.Available())
        GTEST_SKIP() << postgres.Why();
    const std::string db = "--db '" + postgres.Url() + "' ";
    ASSERT_EQ(Cli(db + "init").Exit, 0);
    ASSERT_EQ(Cli(db + "run --shared --save").Exit, 0);
    // Yesterday's run, three hours old, whose last items never ended; its rows are yesterday's.
    vesk::TPgConnection database(postgres.Url());
    database.Exec("UPDATE runs SET day = CURRENT_DATE - 1, started = now() - interval '3 hours'");
    database.Exec("UPDATE run_items SET state = 'queued', outcome = NULL WHERE metric = 'sogou'");
    database.Exec("UPDATE data SET riqi = riqi - interval '1 day'");
    const size_t before = server.Requests().size();

    const TCliResult today = Cli(db + "run --shared --save --format json");
    ASSERT_EQ(today.Exit, 0) << today.Err;
    EXPECT_EQ(server.Requests().size() - before, 4u) << "both metrics of both sites";
    const auto count = [&](const std::string& ASql) {
        return std::stoi(PQgetvalue(database.Exec(ASql).get(), 0, 0));
    };
    EXPECT_EQ(count("SELECT count(*) FROM data WHERE day = CURRENT_DATE"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM data WHERE day = CURRENT_DATE - 1"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM runs"), 2);
    for (const auto& site : nlohmann::json::parse(today.Out))
        EXPECT_LT(std::abs(IsoInstant(site["time"]) - std::time(nullptr)), 600) << site;
}

// Two machines 26 hours apart (UTC-12 and UTC+14, so their calendar days always differ) share a
// run: every row is stored under one day, the database's, and each machine prints the true time
// of every outcome in its own zone.
TEST_F(CliTest, MachinesInDistantTimeZonesShareOneDay) {
    vesk::test::LocalPostgres postgres;
    if (!postgres.Available())
        GTEST_SKIP() << postgres.Why();
    const std::string db = "--db '" + postgres.Url() + "' ";
    std::string sites;
    for (int i = 1; i <= 12; ++i)
        sites += "site" + std::to_string(i) + ".com\n";
    WriteFile(dir.File("sites.txt"), sites);
    ASSERT_EQ(Cli(db + "init").Exit, 0);
    ASSERT_EQ(Cli(db + "import '" + dir.File("sites.txt") + "'").Exit, 0);
    TempDir west;
    TempDir east;
    WriteConfig("/baidu", "/sogou", west.Path());
    WriteConfig("/baidu", "/sogou", east.Path());
    const std::string run = db + "run --shared --save --format json";
    const pid_t first = Launch(west.Path(), run, "west", "TZ=Etc/GMT+12");
    const pid_t second = Launch(east.Path(), run, "east", "TZ=Pacific/Kiritimati");
    EXPECT_EQ(Finish(first), 0) << ReadFile(dir.File("west.err"));
    EXPECT_EQ(Finish(second), 0) << ReadFile(dir.File("east.err"));

    vesk::TPgConnection database(postgres.Url());
    const auto result = database.Exec(
        "SELECT count(*), count(DISTINCT day), bool_and(day = CURRENT_DATE) FROM data");
    EXPECT_EQ(std::string(PQgetvalue(result.get(), 0, 0)), "14");
    EXPECT_EQ(std::string(PQgetvalue(result.get(), 0, 1)), "1");
    EXPECT_EQ(std::string(PQgetvalue(result.get(), 0, 2)), "t");
    for (const std::string machine : {"west", "east"})
        for (const auto& site : nlohmann::json::parse(ReadFile(dir.File(machine + ".out"))))
            EXPECT_LT(std::abs(IsoInstant(site["time"]) - std::time(nullptr)), 600)
                << machine << ": " << site;
}

// The only machine with a sogou definition dies in the middle of a shared run. The other, which
// has none, takes over its baidu items once the lease has run out, ends its sogou items failed
// with the reason, and prints and saves what was read, instead of waiting for ever.
TEST_F(CliTest, ASharedRunEndsWhenNoLiveMachineQueriesAMetric) {
    vesk::test::LocalPostgres postgres;
    if (!postgres.Available())
        GTEST_SKIP() << postgres.Why();
    const std::string db = "--db '" + postgres.Url() + "' ";
    ASSERT_EQ(Cli(db + "init").Exit, 0);
    server.Slow("/hang", "never sent");
    TempDir doomed;
    WriteConfig("/hang", "/hang", doomed.Path());
    const pid_t dying = Launch(doomed.Path(), db + "run --shared --lease 3", "doomed");
    ASSERT_TRUE(Eventually([&] { return server.Held() >= 4; })) << ReadFile(dir.File("doomed.err"));
    ::kill(dying, SIGKILL);
    ::waitpid(dying, nullptr, 0);

    TempDir other;
    WriteFile(other.File("config.xml"), BaiduOnly(server, "/baidu"));
    const pid_t survivor =
        Launch(other.Path(), db + "run --shared --save --lease 3 --format json", "survivor");
    EXPECT_EQ(Finish(survivor), 1) << ReadFile(dir.File("survivor.err"));
    const std::string errors = ReadFile(dir.File("survivor.err"));
    EXPECT_NE(errors.find("a.com: sogou: no machine queried sogou"), std::string::npos) << errors;
    for (const auto& site : nlohmann::json::parse(ReadFile(dir.File("survivor.out"))))
        EXPECT_EQ(site["baidu"], 1234) << site;
    vesk::TPgStore store(postgres.Url());
    EXPECT_EQ(store.TotalRowCount(), 2);
}

// A password given on the command line is for vesk-cli alone: once its arguments are read, every
// user's ps shows stars in its place.
TEST_F(CliTest, APasswordOnTheCommandLineIsWipedFromTheArguments) {
    // A database server that never answers keeps vesk-cli waiting while its arguments are read.
    const vesk::test::TSilentServer server;
    const pid_t pid = Launch(dir.Path(),
                             "--db 'postgresql://vesk:PgS3cret-Xy@127.0.0.1:" +
                                 std::to_string(server.Port()) + "/vesk' sites",
                             "wiped");
    std::string arguments;
    EXPECT_TRUE(Eventually([&] {
        arguments = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
        return arguments.find("postgresql://vesk:***********@127.0.0.1:") != std::string::npos;
    })) << arguments;
    EXPECT_EQ(arguments.find("PgS3cret"), std::string::npos) << arguments;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}
