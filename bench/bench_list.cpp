// Site list refresh with up to 10,000 sites: the full refill of the site list view, one row
// rewritten after a query's notice, and sorting by a metric.
//
//   bench_list [benchmark flags]       the in-memory list view of the tests (rows of texts)
//   bench_list_qt [benchmark flags]    the desktop program's list model (TReportModel) with
//                                      its list widget attached, off screen; built from this
//                                      file when the desktop program is built
#include "BenchSupport.h"

#include "core/engine/USearchSite.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#ifdef VESK_BENCH_QT
#include "gui/ReportList.h"

#include <QApplication>
#endif

using namespace vesk;
using namespace vesk::bench;

namespace {

#ifdef VESK_BENCH_QT
// The site list of the main window: the model with the list widget attached, which the model's
// signals reach. No events are processed, so nothing is painted.
struct TSiteListView {
    TSiteListView() : List(SiteReportColumns()) {}
    TListView* View() { return &List.Model(); }
    TReportList List;
};
#else
// The controller's own in-memory view.
struct TSiteListView {
    TListView* View() { return nullptr; }
};
#endif

// A controller over an empty history database with ACount sites carrying figures and changes.
struct TListFixture {
    explicit TListFixture(int ACount) {
        CreateHistoryDatabase(Dir.File(kHistoryDatabaseName));
        Frame = std::make_unique<TBenchFrame>(Dir.Path(), SiteView.View());
        std::mt19937 random(7);
        TSearchDataFrame& search = Frame->Frame.Search();
        for (int i = 1; i <= ACount; ++i) {
            const auto figure = [&] { return static_cast<int>(random() % 10000000); };
            search.Add(i, SiteName(i), Now(), figure(), figure(), figure(), figure(), figure(),
                       static_cast<int>(random() % 11), figure(), figure(), figure());
            const TSearchDataItemPtr site = search.GetItem(i - 1);
            // Every figure read by this session's run, with a change to show.
            for (const TMetric& metric : Metrics()) {
                metric.SetChange(*site, static_cast<int>(random() % 2001) - 1000);
                metric.Outcome(*site) = {ocRead, "", Now(), true};
            }
            site->SetStateIndex(qsFinished);
        }
        search.ShowlvItems();
    }

    test::TempDir Dir;
    TSiteListView SiteView;
    std::unique_ptr<TBenchFrame> Frame;
};

// A site list whose workers' notices go to a controller holding the same sites in the same
// order: the path of a query's start notice, from the worker's look-up of its site to the
// rewritten row.
class TNoticeProbe : public TSearchDataFrame {
public:
    explicit TNoticeProbe(TVeskFrame& AFrame)
        : TSearchDataFrame(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) {
        TSearchData& sites = AFrame.Search();
        for (int i = 0; i < sites.Count(); ++i)
            Add(sites.GetItem(i)->ID(), sites.GetItem(i)->WebSite(), Now(), -1, -1, -1, -1, -1, -1,
                -1, -1, -1);
        SetOnItemChange([&AFrame](TSearchData* Sender, int AIndex) {
            AFrame.SearchItemChange(Sender, AIndex);
        });
    }
    // As a worker reports the start of an item (on the main thread, the hand-over runs at once).
    void Notice(TWorkTeamItem* AItem) { DoStartWork(nullptr, AItem); }
};

void BM_FillSiteList(benchmark::State& state) {
    TListFixture fixture(static_cast<int>(state.range(0)));
    for (auto _ : state)
        fixture.Frame->Frame.Search().ShowlvItems();
    state.counters["rows"] = fixture.Frame->Frame.Search().Count();
}
BENCHMARK(BM_FillSiteList)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond);

// TVeskFrame::SearchItemChange of a site at a spread of places in the list.
void BM_RowRefresh(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    TListFixture fixture(count);
    TVeskFrame& frame = fixture.Frame->Frame;
    int index = 0;
    for (auto _ : state) {
        frame.SearchItemChange(&frame.Search(), index);
        index = (index + 7919) % count;
    }
}
BENCHMARK(BM_RowRefresh)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A worker's notice of a site at a spread of places in the list, through to the rewritten row.
void BM_ItemNotice(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    TListFixture fixture(count);
    TNoticeProbe probe(fixture.Frame->Frame);
    std::vector<std::unique_ptr<TWorkTeamItem>> items;
    for (int i = 1; i <= count; ++i) {
        items.push_back(std::make_unique<TWorkTeamItem>());
        items.back()->Values().Add("name=baidu");
        items.back()->Values().Add("website=" + SiteName(i));
    }
    int index = 0;
    for (auto _ : state) {
        probe.Notice(items[static_cast<size_t>(index)].get());
        index = (index + 7919) % count;
    }
}
BENCHMARK(BM_ItemNotice)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A click on a metric's column: the list sorted by it (alternately two metrics, so every round
// reorders).
void BM_SortByMetric(benchmark::State& state) {
    TListFixture fixture(static_cast<int>(state.range(0)));
    TSearchData& search = fixture.Frame->Frame.Search();
    bool flip = false;
    for (auto _ : state) {
        search.ListSort((flip = !flip) ? "baidu" : "google", -1);
    }
}
BENCHMARK(BM_SortByMetric)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same click as the main window handles it: sorted, then the view refilled.
void BM_SortAndRefill(benchmark::State& state) {
    TListFixture fixture(static_cast<int>(state.range(0)));
    TSearchDataFrame& search = fixture.Frame->Frame.Search();
    bool flip = false;
    for (auto _ : state) {
        search.ListSort((flip = !flip) ? "baidu" : "google", -1);
        search.ShowlvItems();
    }
}
BENCHMARK(BM_SortAndRefill)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
#ifdef VESK_BENCH_QT
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
#endif
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
