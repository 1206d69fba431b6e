// The data controller's keyword positions: loaded with the sites, merged as rank queries end,
// saved with the figures, and dropped with their keyword or site.
#include "core/frame/VeskFrame.h"

#include "core/app/Helpers.h"
#include "core/sql/DatabaseError.h"
#include "core/sql/Query.h"
#include "core/store/Database.h"
#include "core/store/SqliteStore.h"
#include "support/FrameStandIns.h"
#include "support/LocalHttpServer.h"
#include "support/ResultPages.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk {
namespace {

using namespace test;

// The history's own positions, counting the start-up's Standings calls and able to fail a save
// after it has written its rows.
class TCountedPositions : public TSqlitePositions {
public:
    using TSqlitePositions::TSqlitePositions;

    // Counts calls before reading, so a test can tell whether the frame read the standings once or
    // again.
    std::vector<TPositionStanding> Standings(const std::vector<std::string>& ASites) override {
        ++StandingsCalls;
        return TSqlitePositions::Standings(ASites);
    }
    // The rows are written before the exception is thrown, so a passing test shows the frame's
    // save rolls them back with the figures.
    void SavePositions(const std::vector<TPositionSave>& ASaves) override {
        TSqlitePositions::SavePositions(ASaves);
        if (FailSave)
            throw EDatabaseError("disk I/O error");
    }

    int StandingsCalls = 0;
    bool FailSave = false;
};

// Store whose Positions returns the counting positions, built on the query's connection, so their
// writes go through the same connection as the figures.
class TCountedStore : public TSqliteStore {
public:
    TCountedStore(TQuery& AQuery, const std::string& AName)
        : TSqliteStore(AQuery, AName), Counted(AQuery.Connection()) {}
    TPositionStore& Positions() override { return Counted; }

    TCountedPositions Counted;
};

// A found outcome at APosition with fixed URL, depth and pages read. Only the position varies
// between the uses here.
TRankOutcome Found(int APosition) {
    TRankOutcome outcome;
    outcome.Kind = TRankOutcome::roFound;
    outcome.Position = APosition;
    outcome.Url = "https://www.mine.example/kw";
    outcome.Depth = 10;
    outcome.PagesRead = 1;
    return outcome;
}

// A row as "tea bing: found 3, change +5, best 2", "-" for what is unknown.
std::string RowText(const TKeywordPosition& ARow) {
    // Unknown values print "-". With ASign only positive numbers get "+", so 5 gives "+5", -6
    // gives "-6", and 0 gives "0".
    const auto number = [](std::optional<int> AValue, bool ASign) {
        if (!AValue)
            return std::string("-");
        return (ASign && *AValue > 0 ? "+" : "") + std::to_string(*AValue);
    };
    std::string outcome = "-";
    // A row with no outcome prints "-". Only a found outcome adds its position, and other kinds
    // print just their name.
    if (ARow.Outcome)
        outcome = OutcomeName(ARow.Outcome->Kind) +
                  (ARow.Outcome->Kind == TRankOutcome::roFound
                       ? " " + std::to_string(ARow.Outcome->Position)
                       : "");
    return ARow.Keyword.Site + " " + ARow.Keyword.Text + " " + ARow.Engine + ": " + outcome +
           ", change " + number(ARow.Change, true) + ", best " + number(ARow.Best, false);
}

std::vector<std::string> RowTexts(const TVeskFrame& AFrame) {
    std::vector<std::string> texts;
    for (const TKeywordPosition& row : AFrame.Positions().Rows())
        texts.push_back(RowText(row));
    return texts;
}

class PositionsFrameTest : public ::testing::Test {
protected:
    // The served paths below show what the config templates become: "/baidu/mine.example" and
    // "/bing/tea/1".
    PositionsFrameTest() {
        WriteFile(FDir.File("config.xml"),
                  FigureAndRankConfig(FServer.Url("/baidu/%s"), FServer.Url("/bing/%s/%r")));
        WriteFile(FDir.File("WebSite.xml"),
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<websites>\n"
                  "\t<website site=\"mine.example\" />\n\t<website site=\"other.example\" />\n"
                  "</websites>\n");
        // The history database must exist before the connection opens it and before the store
        // below writes keywords and positions.
        CreateHistoryDatabase(FDir.File(kHistoryDatabaseName));
        FConnection.Open(FDir.File(kHistoryDatabaseName));
        TPositionStore& positions = FStore.Positions();
        positions.AddKeywords("mine.example", {"tea", "oolong"}, {}, {});
        positions.AddKeywords("other.example", {"green"}, {}, {});
        // Tea stood second five days ago and eighth two days ago.
        positions.SavePositions(
            {{"mine.example", "tea", "bing", Now() - std::chrono::days(5), Found(2)},
             {"mine.example", "tea", "bing", Now() - std::chrono::days(2), Found(8)}});
        FFrame = FWindow.Frame(FStore, FDir.Path());
        // Records each row index the frame reports as changed.
        FFrame->SetOnPositionChange([this](int ARow) { FChanged.push_back(ARow); });
    }

    // Runs the rank queries of ASites one page deep, with the figures when AFigures.
    void RunRanks(const std::vector<std::string>& ASites, bool AFigures = false) {
        TSearchData& search = FFrame->Search();
        search.SetWaitWorkTimeout(200);
        // Start is called only when figures are wanted, so without it only the queued rank queries
        // run.
        if (AFigures)
            FFrame->Start();
        // Depth 1 reads one result page per keyword, and an empty engine list means the configured
        // one.
        FFrame->QueueRanks(ASites, {}, 1);
        ASSERT_TRUE(search.WaitForRun(20000));
        FFrame->Stop();
    }

    LocalHttpServer FServer;
    TempDir FDir;
    TConnection FConnection;
    TQuery FQuery{FConnection};
    TCountedStore FStore{FQuery, FDir.File(kHistoryDatabaseName)};
    TFrameStandIns FWindow;
    std::unique_ptr<TVeskFrame> FFrame;
    std::vector<int> FChanged;
};

TEST_F(PositionsFrameTest, TheLoadReadsEveryStandingAtOnceAndARunMergesChangeAndBest) {
    FFrame->LoadData();
    // Loading reads the standings of every site in one call.
    EXPECT_EQ(FStore.Counted.StandingsCalls, 1);
    EXPECT_EQ(RowTexts(*FFrame), (std::vector<std::string>{
                                     "mine.example tea bing: found 8, change -6, best 2",
                                     "mine.example oolong bing: -, change -, best -",
                                     "other.example green bing: -, change -, best -"}));
    EXPECT_FALSE(FFrame->UnsavedResults());

    FServer.Page("/bing/tea/1", BingPage(ResultHosts(1, 3)));
    FServer.Page("/bing/oolong/1", BingPage(ResultHosts(1)));
    RunRanks({"mine.example"});
    // The run merged its results into memory without reading the standings again.
    EXPECT_EQ(FStore.Counted.StandingsCalls, 1);
    EXPECT_EQ(RowTexts(*FFrame), (std::vector<std::string>{
                                     "mine.example tea bing: found 3, change +5, best 2",
                                     "mine.example oolong bing: not found, change -, best -",
                                     "other.example green bing: -, change -, best -"}));
    // Callbacks may come in any order, so they are sorted before comparing.
    std::sort(FChanged.begin(), FChanged.end());
    EXPECT_EQ(FChanged, (std::vector<int>{0, 1}));
    EXPECT_TRUE(FFrame->UnsavedResults());

    FFrame->Save();
    EXPECT_FALSE(FFrame->UnsavedResults());
    const std::vector<TPositionRow> tea = FStore.Positions().KeywordHistory("mine.example", "tea");
    // Two seeded rows plus the one this run saved.
    ASSERT_EQ(tea.size(), 3u);
    EXPECT_EQ(tea.back().Outcome.Position, 3);
    EXPECT_EQ(FStore.Positions().KeywordHistory("mine.example", "oolong").at(0).Outcome.Kind,
              TRankOutcome::roNotFound);

    // Loaded again, the stored rows say the same.
    FFrame->LoadData();
    // The reloaded change and best match the merged ones.
    EXPECT_EQ(RowTexts(*FFrame)[0], "mine.example tea bing: found 3, change +5, best 2");
}

TEST_F(PositionsFrameTest, PositionsAndFiguresAreSavedInOneTransaction) {
    FServer.Page("/baidu/mine.example", "count=1234");
    FServer.Page("/baidu/other.example", "count=99");
    FServer.Page("/bing/tea/1", BingPage(ResultHosts(1, 4)));
    FServer.Page("/bing/oolong/1", BingPage(ResultHosts(1, 1)));
    FServer.Page("/bing/green/1", BingPage(ResultHosts(1)));
    FFrame->LoadData();
    // Runs figures and ranks for every site, which gives figure rows and three new positions to
    // save.
    RunRanks({}, true);
    FStore.Counted.FailSave = true;
    // The positions are written before the failure, yet neither the figure rows nor the new
    // positions remain, and the results stay unsaved so the save can be retried.
    EXPECT_THROW(FFrame->Save(), EDatabaseError);
    EXPECT_EQ(FStore.RowCount("mine.example"), 0);
    EXPECT_EQ(FStore.Positions().PositionCount(), 2);
    EXPECT_TRUE(FFrame->UnsavedResults());

    FStore.Counted.FailSave = false;
    FFrame->Save();
    EXPECT_EQ(FStore.RowCount("mine.example"), 1);
    // Two seeded positions plus tea, oolong and green.
    EXPECT_EQ(FStore.Positions().PositionCount(), 5);
    EXPECT_FALSE(FFrame->UnsavedResults());
}

TEST_F(PositionsFrameTest, AKeywordRemovedOrASiteDeletedDuringTheRunLeavesTheList) {
    // Held until both are gone.
    FServer.Slow("/bing/tea/1", BingPage(ResultHosts(1, 4)));
    FServer.Slow("/bing/oolong/1", BingPage(ResultHosts(1, 1)));
    FServer.Slow("/bing/green/1", BingPage(ResultHosts(1)));
    FFrame->LoadData();
    TSearchData& search = FFrame->Search();
    search.SetWaitWorkTimeout(200);
    // An empty site list queues every site, and the engine name matches regardless of case, giving
    // 3 queries.
    EXPECT_EQ(FFrame->QueueRanks({}, {"BING"}, 1), 3);
    // Keywords match regardless of case, and removing the same keyword twice returns false the
    // second time.
    EXPECT_TRUE(FFrame->RemoveKeyword("other.example", "GREEN"));
    EXPECT_FALSE(FFrame->RemoveKeyword("other.example", "green"));
    FFrame->DeleteSite("mine.example");
    EXPECT_TRUE(RowTexts(*FFrame).empty());
    FServer.Release();
    ASSERT_TRUE(search.WaitForRun(20000));
    FFrame->Stop();
    // Results that arrive for removed rows are dropped: no change callback fires and nothing
    // becomes unsaved.
    EXPECT_TRUE(FChanged.empty());
    EXPECT_FALSE(FFrame->UnsavedResults());
    FFrame->Save();
    // After the save, not even the seeded rows of the deleted site remain.
    EXPECT_EQ(FStore.Positions().PositionCount(), 0);
}

// Keywords added, or their engines changed, after a run: the site's rows are read again, and
// those the run read keep what it read until they are saved.
TEST_F(PositionsFrameTest, AddingKeywordsOrChangingEnginesKeepsWhatTheRunRead) {
    FServer.Page("/bing/tea/1", BingPage(ResultHosts(1, 3)));
    FServer.Page("/bing/oolong/1", BingPage(ResultHosts(1)));
    FFrame->LoadData();
    RunRanks({"mine.example"});
    // The new keyword is trimmed before the duplicate check, so " TEA " is refused as "TEA".
    const TKeywordAdding adding = FFrame->AddKeywords("mine.example", {"black", " TEA "});
    EXPECT_EQ(adding.Added, std::vector<std::string>{"black"});
    EXPECT_EQ(adding.Skipped, std::vector<std::string>{"duplicate keyword \"TEA\""});
    EXPECT_TRUE(FFrame->ChangeKeywordEngines("mine.example", "OOLONG", {"bing"}));
    // Returns false because no keyword "black tea" exists.
    EXPECT_FALSE(FFrame->ChangeKeywordEngines("mine.example", "black tea", {}));
    // The rows of the changed site are read again and now follow other.example, while tea and
    // oolong keep what the run read.
    EXPECT_EQ(RowTexts(*FFrame), (std::vector<std::string>{
                                     "other.example green bing: -, change -, best -",
                                     "mine.example tea bing: found 3, change +5, best 2",
                                     "mine.example oolong bing: not found, change -, best -",
                                     "mine.example black bing: -, change -, best -"}));
    // Oolong is the site's second keyword, and its engines are now exactly bing.
    EXPECT_EQ(FStore.Positions().Keywords({"mine.example"}).at(1).Engines,
              std::vector<std::string>{"bing"});
    EXPECT_TRUE(FFrame->UnsavedResults());
    // Only tea and oolong have run results to save, giving 2 new positions on top of the 2 seeded.
    EXPECT_EQ(FFrame->Save().Positions, 2);
    EXPECT_EQ(FStore.Positions().PositionCount(), 4);
    // The predicate picks only black, so one query is queued.
    EXPECT_EQ(FFrame->QueueChosenRanks(
                  [](const TKeywordPosition& ARow) { return ARow.Keyword.Text == "black"; }),
              1);
    FFrame->Stop();
}

TEST_F(PositionsFrameTest, QueueRanksRefusesAnEngineWithoutADefinition) {
    FFrame->LoadData();
    // One unknown engine refuses the whole call, and nothing is queued even for bing.
    EXPECT_THROW(FFrame->QueueRanks({}, {"bing", "yahoo"}), std::invalid_argument);
    EXPECT_EQ(FFrame->Search().Progress().RankTotal, 0);
    // A site with no keywords in the list queues nothing and returns 0.
    EXPECT_EQ(FFrame->QueueRanks({"nowhere.example"}), 0);
}

} // namespace
} // namespace vesk
