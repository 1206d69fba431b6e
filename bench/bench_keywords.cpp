// The desktop program's keyword view with up to 10,000 keywords, each ranked on two engines with a
// stored position: its refill for the sites selected, one row repainted after a rank query's end,
// and a click on a position column's caption. The view (src/gui/KeywordPanel) is attached to its
// model off screen; no events are processed, so nothing is painted.
//
//   bench_keywords [benchmark flags]
#include "BenchSupport.h"

#include "core/engine/USearchSite.h"
#include "gui/KeywordPanel.h"
#include "support/ResultPages.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <random>

using namespace vesk;
using namespace vesk::bench;

namespace {

const std::string kSite = SiteName(1);

// A program folder of one site with AKeywords keywords, each with a position stored on Bing and
// on Baidu, loaded by a controller as the window loads it; the keyword view shows the site.
struct TKeywordFixture : TBenchViews {
    explicit TKeywordFixture(int AKeywords) {
        std::string config = test::FigureAndRankConfig("http://127.0.0.1:9/%s",
                                                       "http://127.0.0.1:9/bing/%s/%r");
        config.insert(config.find("</config>"),
                      test::ShippedRankElement("baidu", "http://127.0.0.1:9/baidu/%s/%p") + "\n");
        test::WriteFile(Dir.File("config.xml"), config);
        WriteSiteFile(Dir.Path(), 1);
        CreateHistoryDatabase(Dir.File(kHistoryDatabaseName));
        {
            const std::unique_ptr<THistoryStore> store =
                OpenHistoryStore(Dir.File(kHistoryDatabaseName));
            std::vector<std::string> keywords;
            for (int i = 1; i <= AKeywords; ++i)
                keywords.push_back("keyword " + std::to_string(i));
            store->Positions().AddKeywords(kSite, keywords, {}, {TSiteMatch::smDomain, kSite});
            std::mt19937 random(7);
            std::vector<TPositionSave> saves;
            for (const std::string& keyword : keywords)
                for (const char* engine : {"bing", "baidu"}) {
                    TRankOutcome outcome;
                    outcome.Kind = TRankOutcome::roFound;
                    outcome.Position = 1 + static_cast<int>(random() % 50);
                    outcome.Url = "https://www." + kSite + "/page/" + keyword;
                    outcome.Depth = 50;
                    saves.push_back({kSite, keyword, engine, Now(), outcome});
                }
            store->Positions().SavePositions(saves);
        }
        Connection.Open(Dir.File(kHistoryDatabaseName));
        Frame = std::make_unique<TVeskFrame>(HistoryView, Query, SiteView, Baidu, Google, GooglePR,
                                             Alexa, Sogou, Chart, Dialogs, Dir.Path());
        Frame->LoadData();
        Panel = std::make_unique<TKeywordPanel>(Frame);
        Panel->ShowSites({kSite});
    }

    test::TempDir Dir;
    TConnection Connection;
    TQuery Query{Connection};
    // The keyword view follows a controller that a reload may replace, as the window's does.
    std::unique_ptr<TVeskFrame> Frame;
    std::unique_ptr<TKeywordPanel> Panel;
};

// The site selected in the site list: the view filled with its keywords.
void BM_FillKeywordView(benchmark::State& state) {
    TKeywordFixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state)
        fixture.Panel->ShowSites({kSite});
    state.counters["rows"] = fixture.Panel->Model().rowCount();
}
BENCHMARK(BM_FillKeywordView)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond);

// A rank query's end: the controller's row at a spread of places, repainted in the view.
void BM_KeywordRowRefresh(benchmark::State& state) {
    TKeywordFixture fixture(static_cast<int>(state.range(0)));
    const int count = static_cast<int>(fixture.Frame->Positions().Rows().size());
    int index = 0;
    for (auto _ : state) {
        fixture.Panel->Model().PositionChanged(index);
        index = (index + 7919) % count;
    }
}
BENCHMARK(BM_KeywordRowRefresh)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A click on a position column's caption, alternately the two engines', so that every round
// reorders.
void BM_SortKeywordView(benchmark::State& state) {
    TKeywordFixture fixture(static_cast<int>(state.range(0)));
    bool flip = false;
    for (auto _ : state)
        fixture.Panel->Model().sort((flip = !flip) ? 1 : 1 + TKeywordModel::kEngineColumns);
}
BENCHMARK(BM_SortKeywordView)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
