// vesk-cli's keyword commands, rank-history and export --ranks, run on a program folder made
// by init (the shipped config.xml and its rank definitions).
#include "cli/RunCli.h"
#include "core/store/HistoryStore.h"
#include "support/RankOutcomes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace vesk;
using vesk::test::At;
using vesk::test::Failed;
using vesk::test::Found;
using vesk::test::NotFound;
using vesk::test::ReadFile;
using vesk::test::RunCli;
using vesk::test::TCliResult;
using vesk::test::TempDir;
using vesk::test::WriteFile;

namespace {

// Found at APosition, on a page of its own.
TRankOutcome FoundOn(int APosition) {
    return Found(APosition, "https://www.a.com/p" + std::to_string(APosition));
}

class KeywordCliTest : public ::testing::Test {
protected:
    TempDir dir;

    void SetUp() override {
        ASSERT_EQ(Cli("init").Exit, 0);
        ASSERT_EQ(Cli("add a.com b.com").Exit, 0);
    }

    TCliResult Cli(const std::string& AArgs) { return RunCli(dir, dir.Path(), AArgs); }

    // The kept positions of seo on a.com: baidu 8, not found, 3, failed; bing 2 then 4.
    void StorePositions() {
        ASSERT_EQ(Cli("keyword add a.com seo rank").Exit, 0);
        const auto store = OpenHistoryStore(dir.File("vesk.db"));
        store->Positions().SavePositions({
            {"a.com", "seo", "baidu", At("2026-03-01 08:00:00"), FoundOn(8)},
            {"a.com", "seo", "baidu", At("2026-03-02 08:00:00"), NotFound()},
            {"a.com", "seo", "baidu", At("2026-03-03 08:00:00"), FoundOn(3)},
            {"a.com", "seo", "baidu", At("2026-03-04 08:00:00"), Failed("HTTP 503")},
            {"a.com", "seo", "bing", At("2026-03-02 08:00:00"), FoundOn(2)},
            {"a.com", "seo", "bing", At("2026-03-03 08:00:00"), FoundOn(4)},
            {"a.com", "rank", "baidu", At("2026-03-03 08:00:00"), FoundOn(1)},
        });
    }
};

// keyword add keeps each keyword once per site, names a duplicate (exit 1) and refuses a
// keyword that cannot be one, an engine without a rank definition, or a site not listed
// (exit 2, nothing added); with options, a kept keyword takes them instead.
TEST_F(KeywordCliTest, AddNamesDuplicatesRefusesFaultsAndChangesWithOptions) {
    const struct {
        const char* Args;
        int Exit;
        const char* Out;
        const char* Err;
    } steps[] = {
        {"keyword add a.com seo 'SEO' '排名 工具'", 1, "added 2 of 3 keywords to a.com\n",
         "vesk-cli: a.com: duplicate keyword \"SEO\"\n"},
        {"keyword add a.com blog ' '", 2, "", "vesk-cli: a.com: empty keyword\n"},
        {"keyword add a.com blog --engines baidu,sogo", 2, "",
         "vesk-cli: --engines: sogo: no rank definition in "},
        {"keyword add c.com blog", 2, "", "vesk-cli: c.com: not in the site list of "},
        {"keyword add a.com --host 'a b' blog", 2, "", "vesk-cli: --host: a b: "},
        {"keyword add a.com --prefix www.a.com/blog blog", 2, "",
         "vesk-cli: --prefix: www.a.com/blog: an address begins with http:// or https://\n"},
        {"keyword add a.com Seo blog --engines BING,baidu --host www.a.com", 0,
         "added 1 of 1 keywords to a.com, changed 1\n", ""},
        {"keyword add b.com seo --prefix https://b.com/x", 0, "added 1 of 1 keywords to b.com\n",
         ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Args);
        const TCliResult result = Cli(step.Args);
        EXPECT_EQ(result.Exit, step.Exit);
        EXPECT_EQ(result.Out, step.Out);
        EXPECT_EQ(result.Err.substr(0, std::string(step.Err).size()), step.Err) << result.Err;
    }
    const std::string longKeyword(201, 'k');
    EXPECT_EQ(Cli("keyword add a.com " + longKeyword).Exit, 2);

    EXPECT_EQ(Cli("keyword list").Out, "site   keyword    engines     match\n"
                                       "a.com  seo        bing,baidu  host www.a.com\n"
                                       "a.com  排名 工具  all         domain a.com\n"
                                       "a.com  blog       bing,baidu  host www.a.com\n"
                                       "b.com  seo        all         prefix https://b.com/x\n");
    EXPECT_EQ(Cli("keyword list B.COM --format csv").Out,
              "site,keyword,engines,match\r\nb.com,seo,all,prefix https://b.com/x\r\n");
    const auto json = nlohmann::ordered_json::parse(Cli("keyword list a.com --format json").Out);
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[0].dump(), R"({"site":"a.com","keyword":"seo","engines":["bing","baidu"],)"
                              R"("match":"host","match_text":"www.a.com"})");
    EXPECT_TRUE(json[1].at("engines").is_null());
}

// keyword remove finds every keyword before it removes any; a removed keyword's positions go
// with it.
TEST_F(KeywordCliTest, RemoveTakesAllOrNoneAndTheirPositions) {
    StorePositions();
    const TCliResult missing = Cli("keyword remove a.com seo nothing");
    EXPECT_EQ(missing.Exit, 2);
    EXPECT_EQ(missing.Err, "vesk-cli: a.com: no keyword \"nothing\"\n");
    EXPECT_EQ(Cli("keyword list a.com --format csv").Out,
              "site,keyword,engines,match\r\na.com,seo,all,domain a.com\r\n"
              "a.com,rank,all,domain a.com\r\n");

    EXPECT_EQ(Cli("keyword remove a.com SEO").Exit, 0);
    EXPECT_EQ(Cli("keyword list a.com --format csv").Out,
              "site,keyword,engines,match\r\na.com,rank,all,domain a.com\r\n");
    EXPECT_EQ(OpenHistoryStore(dir.File("vesk.db"))->Positions().PositionCount(), 1);
    // Removing the site takes its remaining keywords and positions.
    EXPECT_EQ(Cli("remove a.com").Exit, 0);
    const auto store = OpenHistoryStore(dir.File("vesk.db"));
    EXPECT_EQ(store->Positions().KeywordCount(), 0);
    EXPECT_EQ(store->Positions().PositionCount(), 0);
}

// keyword import reads a keyword a line, or a CSV file's first column, with or without a
// byte-order mark and a title line; each line it skips is named with its number.
TEST_F(KeywordCliTest, ImportReadsLinesOrTheFirstColumnAndNamesWhatItSkips) {
    ASSERT_EQ(Cli("keyword add a.com seo").Exit, 0);
    const struct {
        const char* What;
        const char* File;
        std::string Text;
        const char* Out;
        const char* Err;
        const char* Listed;
    } cases[] = {
        {"lines with a byte-order mark", "k.txt",
         "\xEF\xBB\xBFkeyword\nSEO\r\nblog, news\n\nblog, news\n",
         "added 1 of 3 keywords to a.com (2 skipped)\n",
         "k.txt line 2: duplicate keyword \"SEO\"\nk.txt line 5: duplicate keyword \"blog, "
         "news\"\n",
         "seo;blog, news;"},
        {"a CSV file", "k.csv",
         "Keyword,volume\n\"a, \"\"b\"\"\",3\nnew,1\n" + std::string(201, 'k') + ",2\n",
         "added 2 of 3 keywords to a.com (1 skipped)\n", "k.csv line 4: keyword \"kkk",
         "seo;blog, news;a, \"b\";new;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        WriteFile(dir.File(c.File), c.Text);
        const TCliResult result =
            Cli(std::string("keyword import a.com '") + dir.File(c.File) + "' --engines 360");
        EXPECT_EQ(result.Exit, 1);
        EXPECT_EQ(result.Out, c.Out);
        // The file is named as given, in the test's folder.
        std::string err = result.Err;
        for (size_t at; (at = err.find(dir.Path())) != std::string::npos;)
            err.erase(at, dir.Path().size());
        EXPECT_EQ(err.substr(0, std::string(c.Err).size()), c.Err);
        std::string listed;
        for (const auto& keyword :
             nlohmann::ordered_json::parse(Cli("keyword list a.com --format json").Out))
            listed += keyword.at("keyword").get<std::string>() + ";";
        EXPECT_EQ(listed, c.Listed);
    }
    EXPECT_EQ(Cli("keyword import a.com '" + dir.File("none.txt") + "'").Exit, 2);
}

// rank-history shows each day's outcome on each engine with its change against the engine's
// previous known position (up is better), alike in every format.
TEST_F(KeywordCliTest, RankHistoryShowsEachDayWithItsChange) {
    StorePositions();
    EXPECT_EQ(Cli("rank-history a.com SEO").Out,
              "date        engine  position          change  address\n"
              "2026-03-04  baidu   failed: HTTP 503\n"
              "2026-03-03  baidu   3                 +5      https://www.a.com/p3\n"
              "2026-03-03  bing    4                 -2      https://www.a.com/p4\n"
              "2026-03-02  baidu   not in top 50\n"
              "2026-03-02  bing    2                         https://www.a.com/p2\n"
              "2026-03-01  baidu   8                         https://www.a.com/p8\n");
    EXPECT_EQ(Cli("rank-history a.com seo --engine bing --format csv").Out,
              "date,engine,position,change,address\r\n"
              "2026-03-03,bing,4,-2,https://www.a.com/p4\r\n"
              "2026-03-02,bing,2,,https://www.a.com/p2\r\n");
    const auto json =
        nlohmann::ordered_json::parse(Cli("rank-history a.com seo --format json").Out);
    ASSERT_EQ(json.size(), 6u);
    EXPECT_EQ(json[3].dump(), R"({"date":"2026-03-03","engine":"baidu","outcome":"found",)"
                              R"("position":3,"depth":50,"change":5,)"
                              R"("url":"https://www.a.com/p3","reason":null,"top":[]})");
    EXPECT_EQ(json[5].at("reason"), "HTTP 503");

    const TCliResult unknown = Cli("rank-history a.com blog");
    EXPECT_EQ(unknown.Exit, 2);
    EXPECT_EQ(unknown.Err, "vesk-cli: a.com: no keyword \"blog\"\n");
    const TCliResult engine = Cli("rank-history a.com seo --engine yahoo");
    EXPECT_EQ(engine.Exit, 2);
    EXPECT_EQ(engine.Err.substr(0, 45), "vesk-cli: --engine: yahoo: no rank definition");
}

// export --ranks writes one row per site, keyword, engine and day: positions and changes as
// numbers, the date as a date in a workbook; --from keeps the change against the days before.
TEST_F(KeywordCliTest, ExportRanksWritesEveryPositionWithItsChange) {
    StorePositions();
    const std::string csv = dir.File("ranks.csv");
    ASSERT_EQ(Cli("export --ranks --from 2026-03-03 '" + csv + "'").Exit, 0);
    EXPECT_EQ(ReadFile(csv),
              "site,keyword,engine,date,position,change,outcome,depth,address,reason\r\n"
              "a.com,seo,baidu,2026-03-03,3,5,found,50,https://www.a.com/p3,\r\n"
              "a.com,seo,baidu,2026-03-04,,,failed,0,,HTTP 503\r\n"
              "a.com,seo,bing,2026-03-03,4,-2,found,50,https://www.a.com/p4,\r\n"
              "a.com,rank,baidu,2026-03-03,1,,found,50,https://www.a.com/p1,\r\n");
    const std::string xlsx = dir.File("ranks.xlsx");
    ASSERT_EQ(Cli("export --ranks --to 2026-03-01 '" + xlsx + "'").Exit, 0);
    const std::string sheet = vesk::test::ReadZipPart(xlsx, "xl/worksheets/sheet1.xml");
    // 2026-03-01 as the workbook's day number, then position 8.
    EXPECT_NE(sheet.find("<v>46082</v></c><c r=\"E2\"><v>8</v>"), std::string::npos) << sheet;
    EXPECT_EQ(sheet.find("r=\"A3\""), std::string::npos) << "one row of that day";
    EXPECT_EQ(Cli("export --ranks --history '" + csv + "'").Exit, 2);
}

} // namespace
