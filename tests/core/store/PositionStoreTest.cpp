// Keywords and positions on both stores: a SQLite file in a temporary folder, and a private
// PostgreSQL server (skipped, with the reason, where none is installed).
#include "core/sql/Query.h"
#include "core/store/Database.h"
#include "core/store/HistoryStore.h"
#include "core/store/PgStore.h"
#include "support/RankOutcomes.h"
#include "support/StorePostgres.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vesk;
using vesk::test::At;
using vesk::test::Failed;
using vesk::test::Found;
using vesk::test::FreshPostgres;
using vesk::test::NotFound;
using vesk::test::Server;
using vesk::test::TempDir;

namespace {

// "found 3 https://a.com/", "not found 50", "failed: HTTP 503".
std::string Said(const TRankOutcome& AOutcome) {
    switch (AOutcome.Kind) {
    case TRankOutcome::roFound:
        return "found " + std::to_string(AOutcome.Position) + " " + AOutcome.Url;
    case TRankOutcome::roNotFound:
        return "not found " + std::to_string(AOutcome.Depth);
    case TRankOutcome::roFailed:
        break;
    }
    return "failed: " + AOutcome.Reason;
}

std::string Optional(std::optional<int> AValue) {
    // An empty optional prints "-". A standing with no previous or best position therefore reads
    // "previous -" or "best -@".
    return AValue ? std::to_string(*AValue) : "-";
}

// An empty site list is passed straight to the store, which then lists every site's keywords.
// Engines print through EnginesText, comma-joined as in "[baidu,bing]". The match shows its kind
// name and its stored text, and a domain match added with empty text comes back holding the site
// itself.
std::string Keywords(TPositionStore& AStore, const std::vector<std::string>& ASites = {}) {
    std::string text;
    for (const TKeyword& keyword : AStore.Keywords(ASites)) {
        text += keyword.Site + " " + keyword.Text + " [" + EnginesText(keyword.Engines) + "] " +
                MatchName(keyword.Match.Kind) + " " + keyword.Match.Text + "\n";
    }
    return text;
}

// "day engine outcome" of each row of the keyword.
std::string History(TPositionStore& AStore, const std::string& ASite, const std::string& AKeyword,
                    const std::string& AEngine = {}) {
    std::string text;
    // An empty engine returns the rows of every engine, ordered by day and then engine. A named
    // engine narrows the list to its own rows.
    for (const TPositionRow& row : AStore.KeywordHistory(ASite, AKeyword, AEngine))
        text += row.Day + " " + row.Engine + " " + Said(row.Outcome) + "\n";
    return text;
}

// "site keyword engine: latest day and outcome, previous, change, best@day" of each standing.
std::string Standings(TPositionStore& AStore, const std::vector<std::string>& ASites = {}) {
    std::string text;
    // The change comes from PositionChange(previous, latest outcome) and reads as previous minus
    // latest, so moving up is positive. Previous 8 with found 3 gives 5, and previous 5 with found
    // 9 gives -4. A latest outcome that is no position gives "-".
    for (const TPositionStanding& standing : AStore.Standings(ASites)) {
        const TPositionRow& latest = standing.Latest;
        text += latest.Site + " " + latest.Keyword + " " + latest.Engine + ": " + latest.Day + " " +
                Said(latest.Outcome) + ", previous " + Optional(standing.Previous) + ", change " +
                Optional(PositionChange(standing.Previous, latest.Outcome)) + ", best " +
                Optional(standing.Best) + "@" + standing.BestDay + "\n";
    }
    return text;
}

// The fixture is parameterized by store kind, so every TEST_P body runs once on SQLite and once on
// PostgreSQL against a fresh, empty store.
class PositionStoreTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // GTEST_SKIP inside SetUp skips the test body as well, so no PostgreSQL run touches FStore
        // while it is null. FreshPostgres hands each run a database of its own.
        if (GetParam() == "postgresql") {
            if (!Server().Available())
                GTEST_SKIP() << Server().Why();
            FAddress = FreshPostgres();
        } else {
            FAddress = FDir.File("vesk.db");
        }
        // Both kinds go through the same opener, so the tests below reach either store only
        // through THistoryStore and TPositionStore.
        FStore = OpenHistoryStore(FAddress, true);
    }

    // The position store is owned by FStore and is only valid while FStore stays open. The
    // migration test resets FStore and reopens it before calling this again.
    TPositionStore& Positions() { return FStore->Positions(); }

    // Save wraps one save in a one-element batch and parses ATime with At. A batch of many saves
    // goes straight to SavePositions instead.
    void Save(const std::string& ASite, const std::string& AKeyword, const std::string& AEngine,
              const std::string& ATime, const TRankOutcome& AOutcome) {
        Positions().SavePositions({{ASite, AKeyword, AEngine, At(ATime), AOutcome}});
    }

    // Members are destroyed in reverse order, so FStore closes before FDir removes the folder that
    // holds the SQLite file.
    TempDir FDir;
    std::string FAddress;
    std::unique_ptr<THistoryStore> FStore;
};

// The name generator returns the parameter, so each test is reported with a suffix of sqlite or
// postgresql.
INSTANTIATE_TEST_SUITE_P(Stores, PositionStoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& AInfo) { return AInfo.param; });

// A keyword is kept as typed and compared by its key: a duplicate of the same site is named and
// skipped, another site may have it; engines and narrowing are kept and can be changed.
TEST_P(PositionStoreTest, KeywordsAreAddedOncePerSiteChangedAndRemoved) {
    TPositionStore& store = Positions();
    // " SEO " is trimmed and kept as "SEO". "seo" then matches it regardless of case and is
    // skipped by name, and "" is skipped as empty. The skipped reasons follow the input order.
    const TKeywordAdding first = store.AddKeywords("a.com", {" SEO ", "seo", "", "排名 工具"}, {},
                                                   {TSiteMatch::smDomain, ""});
    EXPECT_EQ(first.Added, (std::vector<std::string>{"SEO", "排名 工具"}));
    EXPECT_EQ(first.Skipped,
              (std::vector<std::string>{"duplicate keyword \"seo\"", "empty keyword"}));
    // "A.com" is the same site as "a.com", so "Seo" is a duplicate of the earlier "SEO". "blog" is
    // added and keeps the site spelling, engines and host match given here.
    const TKeywordAdding second = store.AddKeywords("A.com", {"Seo", "blog"}, {"baidu", "bing"},
                                                    {TSiteMatch::smHost, "www.a.com"});
    EXPECT_EQ(second.Added, std::vector<std::string>{"blog"});
    EXPECT_EQ(second.Skipped, std::vector<std::string>{"duplicate keyword \"Seo\""});
    // The same key under another site is a separate keyword. An empty match becomes a domain match
    // on b.com.
    EXPECT_EQ(store.AddKeywords("b.com", {"seo"}, {}, {}).Added, std::vector<std::string>{"seo"});

    EXPECT_EQ(Keywords(store), "a.com SEO [] domain a.com\n"
                               "a.com 排名 工具 [] domain a.com\n"
                               "A.com blog [baidu,bing] host www.a.com\n"
                               "b.com seo [] domain b.com\n");
    // The site filter compares without case, so "B.COM" selects b.com's keyword only.
    EXPECT_EQ(Keywords(store, {"B.COM"}), "b.com seo [] domain b.com\n");

    // ChangeKeyword looks the keyword up by key, so "seo" finds "SEO", whose stored text stays as
    // typed. It returns false when no keyword has that key.
    EXPECT_TRUE(store.ChangeKeyword("a.com", "seo", {"google"},
                                    {TSiteMatch::smPrefix, "https://a.com/blog/"}));
    EXPECT_FALSE(store.ChangeKeyword("a.com", "missing", {}, {}));
    EXPECT_EQ(Keywords(store, {"a.com"}), "a.com SEO [google] prefix https://a.com/blog/\n"
                                          "a.com 排名 工具 [] domain a.com\n"
                                          "A.com blog [baidu,bing] host www.a.com\n");

    // A removed keyword takes its positions along: added again, it starts afresh.
    Save("a.com", "SEO", "baidu", "2026-03-01 08:00:00", Found(4));
    // Removal returns the keyword's stored spelling and also deletes its saved position. A second
    // removal finds nothing and yields nullopt.
    EXPECT_EQ(store.RemoveKeyword("A.COM", "seo"), std::optional<std::string>("SEO"));
    EXPECT_EQ(store.RemoveKeyword("a.com", "seo"), std::nullopt);
    EXPECT_EQ(store.PositionCount(), 0);
    store.AddKeywords("a.com", {"seo"}, {}, {});
    EXPECT_EQ(History(store, "a.com", "seo"), "");
    EXPECT_EQ(Standings(store), "");
    // Four keywords remain: the re-added "seo", "排名 工具", "blog", and b.com's "seo".
    EXPECT_EQ(store.KeywordCount(), 4);
}

// Saves of one keyword, engine and day keep one row: the later save, except that a failure
// never replaces a position found or not found.
TEST_P(PositionStoreTest, ALaterSaveOfTheDayReplacesItsRowUnlessItFailed) {
    // Each case lists its saves in call order and the single row text expected to survive them on
    // the same day and engine.
    const struct {
        const char* What;
        std::vector<TRankOutcome> Saves;
        const char* Kept;
    } cases[] = {
        {"found, then found", {Found(5), Found(3, "https://a.com/x")}, "found 3 https://a.com/x"},
        {"found, then not found", {Found(5), NotFound()}, "not found 50"},
        {"found, then failed", {Found(5), Failed("HTTP 503")}, "found 5 https://a.com/"},
        {"not found, then failed", {NotFound(30), Failed("HTTP 503")}, "not found 30"},
        {"failed, then failed", {Failed("HTTP 503"), Failed("timed out")}, "failed: timed out"},
        {"failed, then found", {Failed("HTTP 503"), Found(7)}, "found 7 https://a.com/"},
        {"found, failed, not found", {Found(5), Failed("x"), NotFound()}, "not found 50"},
    };
    TPositionStore& store = Positions();
    // The hour only makes each save's time differ, and it is always taken modulo 10. The fifth
    // case gets hours 9 then 10, which produce 09:00 and 00:00, yet the second call is kept. What
    // decides the winner is the later save call, not the later clock time.
    int hour = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Saved one after the other, and all in one call.
        const std::string atOnce = std::string(c.What) + " at once";
        // Each case gets two keywords. The "at once" one receives the same outcomes in a single
        // SavePositions batch, so the replacement rule must also hold within a batch.
        store.AddKeywords("a.com", {c.What, atOnce}, {}, {});
        std::vector<TPositionSave> saves;
        for (const TRankOutcome& outcome : c.Saves) {
            const std::string time = "2026-03-01 0" + std::to_string(++hour % 10) + ":00:00";
            Save("a.com", c.What, "baidu", time, outcome);
            saves.push_back({"a.com", atOnce, "baidu", At(time), outcome});
        }
        store.SavePositions(saves);
        // Both keywords must end with exactly one row on 2026-03-01, holding the kept outcome.
        for (const std::string& keyword : {std::string(c.What), atOnce})
            EXPECT_EQ(History(store, "a.com", keyword),
                      std::string("2026-03-01 baidu ") + c.Kept + "\n")
                << keyword;
    }
    // Another day and another engine are rows of their own; a keyword the site does not have
    // keeps nothing.
    Save("a.com", "found, then found", "baidu", "2026-03-02 08:00:00", Failed("HTTP 403"));
    Save("a.com", "found, then found", "bing", "2026-03-01 08:00:00", NotFound(100));
    // Saves for a keyword the site lacks, "unknown" here and b.com's unlisted keyword, store no
    // row.
    Save("a.com", "unknown", "baidu", "2026-03-01 08:00:00", Found(1));
    Save("b.com", "found, then found", "baidu", "2026-03-01 08:00:00", Found(1));
    // The keyword is looked up without case.
    EXPECT_EQ(History(store, "a.com", "FOUND, THEN FOUND"),
              "2026-03-01 baidu found 3 https://a.com/x\n"
              "2026-03-01 bing not found 100\n"
              "2026-03-02 baidu failed: HTTP 403\n");
    EXPECT_EQ(History(store, "a.com", "found, then found", "bing"),
              "2026-03-01 bing not found 100\n");
    // 7 cases times 2 keywords give 14 rows, plus the 03-02 baidu row and the bing row, for 16.
    // The two saves for unknown keywords add none.
    EXPECT_EQ(store.PositionCount(), 16);
}

// Every keyword's latest row on each engine, the latest position before its day (up is
// better) and the best position ever, in one call; a site asked alone gets only its own.
TEST_P(PositionStoreTest, StandingsGiveTheLatestRowTheChangeAndTheBest) {
    TPositionStore& store = Positions();
    store.AddKeywords("a.com", {"seo", "rank", "new", "lost"}, {}, {});
    store.AddKeywords("b.com", {"seo"}, {}, {});
    // Top keeps an empty entry in the middle, and that entry must survive the round trip to the
    // standing.
    TRankOutcome withTop = Found(3, "https://a.com/seo");
    withTop.Top = {"b.com", "", "a.com"};
    store.SavePositions({
        {"a.com", "seo", "baidu", At("2026-03-01 08:00:00"), Found(8)},
        {"a.com", "seo", "baidu", At("2026-03-02 08:00:00"), NotFound()},
        {"a.com", "seo", "baidu", At("2026-03-03 08:00:00"), withTop},
        {"a.com", "seo", "bing", At("2026-03-01 08:00:00"), Found(2)},
        {"a.com", "seo", "bing", At("2026-03-02 08:00:00"), Found(9)},
        {"a.com", "seo", "bing", At("2026-03-04 08:00:00"), Found(2)},
        {"a.com", "rank", "baidu", At("2026-03-01 08:00:00"), Found(2)},
        {"a.com", "rank", "baidu", At("2026-03-02 08:00:00"), Failed("HTTP 503")},
        {"a.com", "new", "baidu", At("2026-03-02 08:00:00"), Found(6)},
        {"b.com", "seo", "baidu", At("2026-03-01 08:00:00"), NotFound()},
    });
    // A day saved late, before the latest, changes neither the latest row nor its previous; a
    // best position replaced later on its day is the best no more.
    store.SavePositions({{"a.com", "seo", "baidu", At("2026-02-20 08:00:00"), Found(1)},
                         {"a.com", "lost", "bing", At("2026-03-01 08:00:00"), Found(5)},
                         {"a.com", "lost", "bing", At("2026-03-02 08:00:00"), Found(2)},
                         {"a.com", "lost", "bing", At("2026-03-02 09:00:00"), Found(9)},
                         {"a.com", "new", "bing", At("2026-03-02 08:00:00"), Found(4)},
                         {"a.com", "new", "bing", At("2026-03-02 09:00:00"), NotFound()}});
    // For seo on baidu, the 03-02 "not found" is skipped when looking for a previous position, so
    // previous is 8 and the change is 8 - 3 = 5. The 02-20 row saved later gives best 1. For seo
    // on bing, best 2 occurs on 03-01 and 03-04, and the earlier day is reported. For lost, the
    // 09:00 save replaced 2 with 9 on 03-02, so the best is 5 and the change is 5 - 9 = -4. Output
    // follows keyword insertion order, then engine.
    EXPECT_EQ(Standings(store),
              "a.com seo baidu: 2026-03-03 found 3 https://a.com/seo, previous 8, change 5, "
              "best 1@2026-02-20\n"
              "a.com seo bing: 2026-03-04 found 2 https://a.com/, previous 9, change 7, "
              "best 2@2026-03-01\n"
              "a.com rank baidu: 2026-03-02 failed: HTTP 503, previous 2, change -, "
              "best 2@2026-03-01\n"
              "a.com new baidu: 2026-03-02 found 6 https://a.com/, previous -, change -, "
              "best 6@2026-03-02\n"
              "a.com new bing: 2026-03-02 not found 50, previous -, change -, best -@\n"
              "a.com lost bing: 2026-03-02 found 9 https://a.com/, previous 5, change -4, "
              "best 5@2026-03-01\n"
              "b.com seo baidu: 2026-03-01 not found 50, previous -, change -, best -@\n");
    EXPECT_EQ(Standings(store, {"B.com"}),
              "b.com seo baidu: 2026-03-01 not found 50, previous -, change -, best -@\n");

    // Index 0 is a.com seo on baidu, the first line above. Found fills Depth 50 and PagesRead 1 by
    // default, and the time keeps the latest save's clock time.
    const TPositionRow latest = store.Standings({"a.com"}).at(0).Latest;
    EXPECT_EQ(latest.Outcome.Top, (std::vector<std::string>{"b.com", "", "a.com"}));
    EXPECT_EQ(latest.Outcome.Depth, 50);
    EXPECT_EQ(latest.Outcome.PagesRead, 1);
    EXPECT_EQ(DateTimeToSQL(latest.Time), "2026-03-03 08:00:00.000");
}

// As of a day, each keyword stands where its latest row on or before it says, a failure
// aside; one that had no such row is left out.
TEST_P(PositionStoreTest, PositionsAsOfADayGiveEachKeywordsLatestRowThatIsNoFailure) {
    TPositionStore& store = Positions();
    store.AddKeywords("a.com", {"seo", "rank"}, {}, {});
    store.AddKeywords("b.com", {"seo"}, {}, {});
    store.SavePositions({
        {"a.com", "seo", "baidu", At("2026-03-01 08:00:00"), Found(8)},
        {"a.com", "seo", "baidu", At("2026-03-03 08:00:00"), NotFound()},
        {"a.com", "seo", "baidu", At("2026-03-05 08:00:00"), Found(3)},
        {"a.com", "seo", "bing", At("2026-03-02 08:00:00"), Found(4)},
        {"a.com", "seo", "bing", At("2026-03-03 08:00:00"), Failed("HTTP 503")},
        {"a.com", "rank", "baidu", At("2026-03-04 08:00:00"), Found(1)},
        {"b.com", "seo", "baidu", At("2026-03-02 08:00:00"), Found(7)},
    });
    const auto asOf = [&](const std::vector<std::string>& ASites, const std::string& ADay) {
        std::string text;
        // Each row reports the day it came from, which can be earlier than the asked day.
        for (const TPositionRow& row : store.PositionsAsOf(ASites, ADay))
            text += row.Site + " " + row.Keyword + " " + row.Engine + ": " + row.Day + " " +
                    Said(row.Outcome) + "\n";
        return text;
    };
    // On 03-01 only seo/baidu has a row. On 03-03, seo/bing falls back to its 03-02 position
    // because the 03-03 failure is passed over. rank first appears on 03-04, so it is absent until
    // then. "A.COM" limits the last case to a.com.
    const struct {
        std::vector<std::string> Sites;
        const char* Day;
        const char* Text;
    } cases[] = {
        {{}, "2026-02-28", ""},
        {{}, "2026-03-01", "a.com seo baidu: 2026-03-01 found 8 https://a.com/\n"},
        {{},
         "2026-03-03",
         "a.com seo baidu: 2026-03-03 not found 50\n"
         "a.com seo bing: 2026-03-02 found 4 https://a.com/\n"
         "b.com seo baidu: 2026-03-02 found 7 https://a.com/\n"},
        {{"A.COM"},
         "2026-03-09",
         "a.com seo baidu: 2026-03-05 found 3 https://a.com/\n"
         "a.com seo bing: 2026-03-02 found 4 https://a.com/\n"
         "a.com rank baidu: 2026-03-04 found 1 https://a.com/\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Day);
        EXPECT_EQ(asOf(c.Sites, c.Day), c.Text);
    }
}

// The rows of a range of days, by site, keyword, engine and day, for an export.
TEST_P(PositionStoreTest, EveryRowOfARangeOfDaysInOrder) {
    TPositionStore& store = Positions();
    store.AddKeywords("b.com", {"zeta", "alpha"}, {}, {});
    store.AddKeywords("a.com", {"seo"}, {}, {});
    // Days are saved out of order to show that the listing still sorts them ascending.
    for (const char* day : {"2026-03-03", "2026-03-01", "2026-03-02"})
        for (const char* engine : {"bing", "baidu"})
            store.SavePositions(
                {{"b.com", "zeta", engine, At(std::string(day) + " 09:00:00"), Found(1)},
                 {"b.com", "alpha", engine, At(std::string(day) + " 09:00:00"), NotFound()},
                 {"a.com", "seo", engine, At(std::string(day) + " 09:00:00"), Failed("x")}});
    std::string text;
    // An empty end day leaves the range open: every row from 2026-03-02 onward is listed, failures
    // included. Sites are sorted by name, but keywords follow insertion order, so zeta comes
    // before alpha. Engines then come as baidu before bing, and days ascend.
    store.ForEachPosition("2026-03-02", "", [&](const TPositionRow& ARow) {
        text += ARow.Site + " " + ARow.Keyword + " " + ARow.Engine + " " + ARow.Day + "\n";
    });
    EXPECT_EQ(text, "a.com seo baidu 2026-03-02\na.com seo baidu 2026-03-03\n"
                    "a.com seo bing 2026-03-02\na.com seo bing 2026-03-03\n"
                    "b.com zeta baidu 2026-03-02\nb.com zeta baidu 2026-03-03\n"
                    "b.com zeta bing 2026-03-02\nb.com zeta bing 2026-03-03\n"
                    "b.com alpha baidu 2026-03-02\nb.com alpha baidu 2026-03-03\n"
                    "b.com alpha bing 2026-03-02\nb.com alpha bing 2026-03-03\n");
    int count = 0;
    // A single day holds 3 keywords times 2 engines, giving 6 rows.
    store.ForEachPosition("2026-03-01", "2026-03-01", [&](const TPositionRow&) { ++count; });
    EXPECT_EQ(count, 6);
}

// A site's removal takes its keywords and positions in the same transaction as its rows:
// undone, everything stays; done, nothing of the site is left and other sites keep theirs.
TEST_P(PositionStoreTest, RemovingASiteRemovesItsKeywordsAndPositionsTogether) {
    TPositionStore& store = Positions();
    store.AddKeywords("a.com", {"seo", "rank"}, {}, {});
    store.AddKeywords("b.com", {"seo"}, {}, {});
    // An empty day row is saved so the site also has ordinary rows, and those must go with its
    // keywords.
    FStore->SaveDay("a.com", At("2026-03-01 08:00:00"), {});
    store.SavePositions({{"a.com", "seo", "baidu", At("2026-03-01 08:00:00"), Found(3)},
                         {"a.com", "rank", "bing", At("2026-03-01 08:00:00"), Found(4)},
                         {"b.com", "seo", "baidu", At("2026-03-01 08:00:00"), Found(5)}});
    {
        // The object returned by Begin leaves scope without being committed. The counts below show
        // the deletion of keywords, positions and the row all undone together.
        const auto undone = FStore->Begin();
        FStore->DeleteSite("A.COM");
    }
    EXPECT_EQ(store.KeywordCount(), 3);
    EXPECT_EQ(store.PositionCount(), 3);
    EXPECT_EQ(FStore->RowCount("a.com"), 1);

    // Outside any transaction the deletion stands. The site is matched without case, and b.com
    // keeps its keyword and position.
    FStore->DeleteSite("A.COM");
    EXPECT_EQ(Keywords(store), "b.com seo [] domain b.com\n");
    EXPECT_EQ(store.PositionCount(), 1);
    EXPECT_EQ(FStore->RowCount("a.com"), 0);
    EXPECT_EQ(Standings(store), "b.com seo baidu: 2026-03-01 found 5 https://a.com/, previous -, "
                                "change -, best 5@2026-03-01\n");
    // The site listed again starts without keywords.
    store.AddKeywords("a.com", {"seo"}, {}, {});
    EXPECT_EQ(Standings(store, {"a.com"}), "");
}

// A database of the version before keywords opens with its rows as they were and gains the
// keywords' tables.
TEST_P(PositionStoreTest, ADatabaseWithoutKeywordsGainsTheirTables) {
    // This stores one day row with figure 10, whose value must survive the schema upgrade below.
    FStore->SaveDay("a.com", At("2026-03-01 08:00:00"), {{10}});
    // The store is closed first so that only the direct connection below touches the database
    // while the tables are dropped.
    FStore.reset();
    if (GetParam() == "postgresql") {
        TPgConnection connection(FAddress);
        // PostgreSQL names the tables in lowercase plural and SQLite in uppercase singular. Once
        // they are gone, the PostgreSQL schema no longer counts as current.
        connection.Exec("DROP TABLE position_latest, positions, keywords");
        EXPECT_FALSE(TPgStore(FAddress).SchemaIsCurrent());
    } else {
        TConnection connection(FAddress);
        connection.Execute("DROP TABLE POSITION_LATEST; DROP TABLE POSITION; DROP TABLE KEYWORD");
    }
    // Reopening without the second argument still recreates the keyword tables, as the add and
    // save below prove.
    FStore = OpenHistoryStore(FAddress);
    EXPECT_EQ(FStore->Rows("a.com").at(0).Figures[0], 10);
    EXPECT_EQ(Positions().AddKeywords("a.com", {"seo"}, {}, {}).Added,
              std::vector<std::string>{"seo"});
    Save("a.com", "seo", "baidu", "2026-03-01 08:00:00", Found(2));
    EXPECT_EQ(History(Positions(), "a.com", "seo"), "2026-03-01 baidu found 2 https://a.com/\n");
}

// Two machines saving the same keywords, engine and day at once make one row each; a failure
// of one never replaces the other's position, whichever comes first.
TEST(PositionsOnPostgres, TwoMachinesSavingTheSameDayMakeOneRowEach) {
    if (!Server().Available())
        GTEST_SKIP() << Server().Why();
    const std::string address = FreshPostgres();
    const auto store = OpenHistoryStore(address, true);
    // Two hundred keywords give the two threads many chances to save the same key at the same
    // moment.
    constexpr int kKeywords = 200;
    std::vector<std::string> keywords;
    for (int i = 0; i < kKeywords; ++i)
        keywords.push_back("keyword " + std::to_string(i + 1));
    store->Positions().AddKeywords("a.com", keywords, {}, {});
    // The saves are made first: reading a local time (mktime) is no business of the threads.
    const TDateTime time = At("2026-03-01 10:00:00");
    std::vector<TPositionSave> found, failed;
    for (int i = 0; i < kKeywords; ++i) {
        found.push_back({"a.com", keywords[i], "baidu", time, Found(i + 1)});
        failed.push_back({"a.com", keywords[i], "baidu", time, Failed("HTTP 503")});
    }
    // Each machine opens its own store on the same address, so the two threads never share a
    // connection. Every save is its own SavePositions call.
    const auto machine = [&](const std::vector<TPositionSave>& ASaves) {
        const std::unique_ptr<THistoryStore> own = OpenHistoryStore(address);
        for (const TPositionSave& save : ASaves)
            own->Positions().SavePositions({save});
    };
    // std::cref passes the vectors by reference. Without it, std::thread would copy each argument.
    std::thread first(machine, std::cref(found));
    std::thread second(machine, std::cref(failed));
    first.join();
    second.join();
    // There is one row per keyword whatever the interleaving, and each holds the found outcome.
    EXPECT_EQ(store->Positions().PositionCount(), kKeywords);
    const std::vector<TPositionStanding> standings = store->Positions().Standings();
    ASSERT_EQ(standings.size(), static_cast<size_t>(kKeywords));
    // substr(8) drops "keyword ", so "keyword 17" leaves "17". That matches Found(i + 1) for the
    // same index.
    for (const TPositionStanding& standing : standings)
        EXPECT_EQ(Said(standing.Latest.Outcome),
                  "found " + standing.Latest.Keyword.substr(8) + " https://a.com/");
}

// migrate copies keywords and positions along with the rows, both ways.
TEST(PositionMigration, KeywordsAndPositionsRoundTripBetweenTheStores) {
    if (!Server().Available())
        GTEST_SKIP() << Server().Why();
    TempDir dir;
    // SQLite is the source. Only a.com gets a day row, while b.com has nothing but keywords and a
    // position.
    const auto sqlite = OpenHistoryStore(dir.File("from.db"), true);
    sqlite->SaveDay("a.com", At("2026-03-01 08:00:00"), {{10}});
    TPositionStore& from = sqlite->Positions();
    from.AddKeywords("a.com", {"seo", "排名"}, {"baidu"}, {TSiteMatch::smHost, "www.a.com"});
    from.AddKeywords("b.com", {"seo"}, {}, {});
    TRankOutcome top = Found(3);
    top.Top = {"x.com", ""};
    from.SavePositions({{"a.com", "seo", "baidu", At("2026-03-01 08:00:00"), top},
                        {"a.com", "排名", "baidu", At("2026-03-02 08:00:00"), Failed("HTTP 503")},
                        {"b.com", "seo", "bing", At("2026-03-02 08:00:00"), NotFound()}});
    const auto postgres = OpenHistoryStore(FreshPostgres(), true);
    const auto back = OpenHistoryStore(dir.File("back.db"), true);
    // Both copies return 1: a.com is the only site with a saved day. b.com's keyword and position
    // must still arrive, as the comparisons below require.
    EXPECT_EQ(CopyHistory(*sqlite, *postgres), 1);
    EXPECT_EQ(CopyHistory(*postgres, *back), 1);
    for (THistoryStore* store : {postgres.get(), back.get()}) {
        SCOPED_TRACE(store->Name());
        // The PostgreSQL copy and the SQLite copy taken back from it must format exactly like the
        // source, including the host match, the engine list and Top's empty entry.
        EXPECT_EQ(Keywords(store->Positions()), Keywords(from));
        EXPECT_EQ(Standings(store->Positions()), Standings(from));
        EXPECT_EQ(store->Positions().Standings().at(0).Latest.Outcome.Top,
                  (std::vector<std::string>{"x.com", ""}));
    }
}

} // namespace
