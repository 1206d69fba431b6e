// vesk-cli run --shared --ranks: keyword queries split among machines on a team's PostgreSQL
// database as figure queries are. The engines are a local server answering in Bing's structure,
// read with the shipped Bing definition.
#include "cli/RunCli.h"
#include "core/sql/PgConnection.h"
#include "core/store/PgStore.h"
#include "core/team/SharedRun.h"
#include "support/LocalHttpServer.h"
#include "support/LocalPostgres.h"
#include "support/ResultPages.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace vesk {
namespace {

using test::BingPage;
using test::Eventually;
using test::FinishCli;
using test::LaunchCli;
using test::LocalHttpServer;
using test::ReadFile;
using test::ResultHosts;
using test::RunCli;
using test::ShippedRankElement;
using test::TCliResult;
using test::TempDir;
using test::WriteFile;

// Three machines' first claims: the dying one's, and one for each live machine.
constexpr int kKeywords = 60;

// Keyword "kw<n>" finds www.mine.example at place (n - 1) % 10 + 1 of the first page.
int PlaceOf(int AKeyword) {
    return (AKeyword - 1) % 10 + 1;
}

class SharedRankCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!postgres.Available())
            GTEST_SKIP() << postgres.Why();
        url = postgres.Url();
        db = "--db '" + url + "' ";
        server.Page("/baidu", "<meta charset=\"utf-8\">百度为您找到相关结果约1,234个");
        std::string keywords;
        for (int i = 1; i <= kKeywords; ++i) {
            server.Page("/bing/kw" + std::to_string(i) + "/1",
                        BingPage(ResultHosts(1, PlaceOf(i))));
            keywords += " kw" + std::to_string(i);
        }
        WriteFile(dir.File("WebSite.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                           "<websites>\n\t<website site=\"mine.example\"/>\n"
                                           "</websites>\n");
        WriteConfig(dir.Path(), server.Url("/baidu?q=%s"), server.Url("/bing/%s/%r"));
        ASSERT_EQ(Cli(db + "init").Exit, 0);
        const TCliResult added = Cli(db + "keyword add mine.example" + keywords);
        ASSERT_EQ(added.Exit, 0) << added.Err;
    }

    // A baidu figure definition and the shipped Bing rank definition, asking AFigure and ARank;
    // the local server is paced, so that a machine's part of a run lasts a few seconds.
    void WriteConfig(const std::string& AFolder, const std::string& AFigure,
                     const std::string& ARank) {
        WriteFile(AFolder + "config.xml",
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n"
                  "<host name=\"127.0.0.1\" interval=\"300\" jitter=\"0\"/>\n"
                  "<item name=\"baidu\" url=\"" +
                      AFigure + "\" ex=\"约([\\d,]+)个\"/>\n" + ShippedRankElement("bing", ARank) +
                      "\n</config>\n");
    }

    TCliResult Cli(const std::string& Args) { return RunCli(dir, dir.Path(), Args); }

    int Count(const std::string& ACondition,
              const std::vector<std::optional<std::string>>& AParams = {}) {
        TPgConnection database(url);
        const auto result =
            database.Exec("SELECT count(*) FROM run_items WHERE " + ACondition, AParams);
        return std::stoi(PQgetvalue(result.get(), 0, 0));
    }

    TempDir dir;
    LocalHttpServer server;
    test::LocalPostgres postgres;
    std::string url;
    std::string db;
};

// Three machines share one run of figures and keywords, and the one that laid it out dies in
// the middle: its keyword items go to the others once its lease has run out, every keyword is
// asked exactly once by a machine that lived, both of those print the whole run's figures and
// positions, and their saves store each position once.
TEST_F(SharedRankCliTest, FiguresAndKeywordsAreSplitAndOutliveAMachineThatDies) {
    server.Slow("/hang", "never sent");
    TempDir doomed;
    WriteConfig(doomed.Path(), server.Url("/hang?q=%s"), server.Url("/hang?q=%s&first=%r"));
    const pid_t dying =
        LaunchCli(dir, doomed.Path(), db + "run --shared --ranks --lease 3", "doomed");
    ASSERT_TRUE(Eventually([&] { return server.Held() > 0; })) << ReadFile(dir.File("doomed.err"));

    TempDir one;
    TempDir two;
    WriteConfig(one.Path(), server.Url("/baidu?q=%s"), server.Url("/bing/%s/%r"));
    WriteConfig(two.Path(), server.Url("/baidu?q=%s"), server.Url("/bing/%s/%r"));
    const std::string run = db + "run --shared --ranks --save --lease 3 --format json";
    const pid_t first = LaunchCli(dir, one.Path(), run, "one");
    const pid_t second = LaunchCli(dir, two.Path(), run, "two");
    EXPECT_TRUE(Eventually([&] { return Count("state = 'ended'") > 0; }));
    ::kill(dying, SIGKILL);
    ::waitpid(dying, nullptr, 0);
    EXPECT_EQ(FinishCli(first), 0) << ReadFile(dir.File("one.err"));
    EXPECT_EQ(FinishCli(second), 0) << ReadFile(dir.File("two.err"));

    const std::string dead = "/" + std::to_string(dying) + "/";
    EXPECT_EQ(Count("metric = 'rank:bing'"), kKeywords)
        << "the machines joined the first one's run";
    EXPECT_EQ(Count("metric = 'rank:bing' AND outcome = 'found' AND pages = 1 AND "
                    "position($1 in owner) = 0",
                    {dead}),
              kKeywords);
    EXPECT_EQ(Count("metric = 'baidu' AND outcome = 'read' AND position($1 in owner) = 0", {dead}),
              1);
    EXPECT_GT(Count("metric = 'rank:bing' AND claims = 2"), 0)
        << "the dead machine's keywords came back";
    for (int i = 1; i <= kKeywords; ++i)
        EXPECT_EQ(server.Requests("/bing/kw" + std::to_string(i) + "/1").size(), 1u) << i;
    EXPECT_EQ(server.Requests("/baidu").size(), 1u);

    int ranHere = 0;
    for (const std::string machine : {"one", "two"}) {
        SCOPED_TRACE(machine);
        const nlohmann::json document = nlohmann::json::parse(ReadFile(dir.File(machine + ".out")));
        const nlohmann::json& figures = document["sites"];
        const nlohmann::json& positions = document["positions"];
        ASSERT_EQ(figures.size(), 1u);
        EXPECT_EQ(figures[0]["baidu"], 1234);
        ASSERT_EQ(positions.size(), size_t{kKeywords}) << ReadFile(dir.File(machine + ".out"));
        for (int i = 1; i <= kKeywords; ++i) {
            const nlohmann::json& row = positions[static_cast<size_t>(i - 1)];
            EXPECT_EQ(row["site"], "mine.example");
            EXPECT_EQ(row["keyword"], "kw" + std::to_string(i));
            EXPECT_EQ(row["engine"], "bing");
            EXPECT_EQ(row["outcome"], "found");
            EXPECT_EQ(row["position"], PlaceOf(i));
            EXPECT_EQ(row["url"], "https://www.mine.example/kw");
            EXPECT_EQ(row["top"].size(), 10u);
        }
        std::smatch part;
        const std::string err = ReadFile(dir.File(machine + ".err"));
        ASSERT_TRUE(std::regex_search(err, part,
                                      std::regex("and (\\d+) of 60 keyword queries \\((\\d+) of "
                                                 "60 result pages\\)")))
            << err;
        EXPECT_EQ(part[1], part[2]) << "one page each";
        EXPECT_GT(std::stoi(part[1]), 0) << "both machines took part";
        ranHere += std::stoi(part[1]);
    }
    EXPECT_EQ(ranHere, kKeywords);
    TPgStore store(url);
    EXPECT_EQ(store.Positions().PositionCount(), kKeywords) << "one row per keyword and day";
    for (const TPositionStanding& standing : store.Positions().Standings()) {
        const int keyword = std::stoi(standing.Latest.Keyword.substr(2));
        EXPECT_EQ(PositionOf(standing.Latest.Outcome), PlaceOf(keyword)) << keyword;
    }
}

// A database whose run tables an earlier version made is upgraded in place: its runs stay,
// and a machine of that version, which claims by metric keys and lays out items without
// keywords, takes no keyword item of a run that holds them.
TEST_F(SharedRankCliTest, RunTablesOfTheEarlierVersionAreUpgraded) {
    {
        TPgConnection earlier(url);
        earlier.Exec("ALTER TABLE run_items DROP COLUMN keyword, DROP COLUMN match_kind, DROP "
                     "COLUMN match_text, DROP COLUMN position, DROP COLUMN url, DROP COLUMN "
                     "depth, DROP COLUMN pages, DROP COLUMN top, DROP CONSTRAINT "
                     "run_items_outcome_check, ADD CONSTRAINT run_items_outcome_check CHECK "
                     "(outcome IN ('read', 'no figure', 'failed')), ADD CONSTRAINT "
                     "run_items_run_id_website_metric_key UNIQUE (run_id, website, metric)");
        earlier.Exec("INSERT INTO runs (started_by, day) VALUES ('earlier', CURRENT_DATE - 1)");
        earlier.Exec("INSERT INTO run_items (run_id, website, metric, state, outcome, figure, "
                     "ended) SELECT id, 'mine.example', 'baidu', 'ended', 'read', 5, now() FROM "
                     "runs");
    }
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(Cli(db + "sites").Out, "1 mine.example\n") << "opened and upgraded";
    EXPECT_EQ(Count("keyword = '' AND figure = 5"), 1) << "the earlier run stays";

    // This version lays out a run of a figure and two keyword items.
    TSharedRun machine(url, std::chrono::seconds(60));
    ASSERT_TRUE(machine.Join(
        {{"mine.example", "baidu"}}, {"baidu", "rank:bing"},
        RankItems({{"mine.example", "tea", {}, {TSiteMatch::smHost, "www.mine.example"}}},
                  {"bing", "baidu"})));
    TPgConnection earlier(url);
    const std::string run = PQgetvalue(earlier.Exec("SELECT max(id) FROM runs").get(), 0, 0);
    // The earlier version's statements: its items have no keyword, and it claims by metric key.
    earlier.Exec("INSERT INTO run_items (run_id, website, metric) VALUES ($1, 'second.example', "
                 "'baidu')",
                 {run});
    const auto claimed = earlier.Exec(
        "UPDATE run_items SET state = 'claimed', owner = 'earlier', claims = claims + 1, "
        "lease_until = now() + make_interval(secs => 60) WHERE id IN (SELECT id FROM run_items "
        "WHERE run_id = $1 AND metric = ANY($2::text[]) AND state <> 'ended' AND (state = "
        "'queued' OR lease_until < now()) ORDER BY id LIMIT 20 FOR UPDATE SKIP LOCKED) "
        "RETURNING id, website, metric",
        {run, PgArray(std::vector<std::string>{"baidu"})});
    EXPECT_EQ(PQntuples(claimed.get()), 2) << "both figure items and no keyword";

    const std::vector<TRunItem> ranks = machine.Claim({"rank:bing"}, 20);
    ASSERT_EQ(ranks.size(), 1u);
    EXPECT_EQ(ranks[0].Keyword, "tea");
    EXPECT_EQ(ranks[0].Match.Kind, TSiteMatch::smHost);
    EXPECT_EQ(ranks[0].Match.Text, "www.mine.example");
    TRunOutcome outcome;
    outcome.Item = ranks[0];
    outcome.Time = Now();
    outcome.Owner = machine.Owner();
    outcome.Rank = {TRankOutcome::roFound,
                    3,
                    "https://www.mine.example/tea",
                    10,
                    1,
                    "",
                    {"a.example", "www.mine.example"}};
    EXPECT_EQ(machine.Finish({outcome}).size(), 1u);
    const TRunProgress progress = machine.Progress();
    EXPECT_EQ(progress.Total, 2);
    EXPECT_EQ(progress.RankTotal, 2);
    EXPECT_EQ(progress.RankDone, 1);
    EXPECT_EQ(progress.PagesRead, 1);
    const std::vector<TPositionSave> saves = PositionSaves(machine.Outcomes());
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].Keyword, "tea");
    EXPECT_EQ(saves[0].Engine, "bing");
    EXPECT_EQ(saves[0].Outcome.Position, 3);
    EXPECT_EQ(saves[0].Outcome.Url, "https://www.mine.example/tea");
    EXPECT_EQ(saves[0].Outcome.Top, outcome.Rank.Top);
    // Nobody ranks on baidu: once a lease has passed, its keyword ends failed as a figure of
    // a metric nobody queries does.
    TSharedRun late(url, std::chrono::seconds(1));
    ASSERT_TRUE(late.Join({}, {"baidu"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(late.EndUntakeable(), 1);
    EXPECT_EQ(Count("metric = 'rank:baidu' AND outcome = 'failed' AND reason = 'no machine "
                    "queried rank:baidu'"),
              1);
    EXPECT_EQ(late.Progress().RankFailed, 1);
    // The earlier version reads the run's outcomes as it did.
    EXPECT_EQ(PQntuples(earlier
                            .Exec("SELECT id, website, metric, outcome, COALESCE(figure, -1) "
                                  "FROM run_items WHERE run_id = $1 AND state = 'ended'",
                                  {run})
                            .get()),
              2);
}

} // namespace
} // namespace vesk
