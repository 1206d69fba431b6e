// The window following a shared run of a team database: when a run it saw open ends, the
// positions the other machines read join its keywords' rows.

#include "GuiTest.h"

#include "core/app/Helpers.h"
#include "core/frame/VeskFrame.h"
#include "core/store/HistoryStore.h"
#include "core/team/SharedRun.h"
#include "gui/SharedRunView.h"
#include "support/FrameStandIns.h"
#include "support/LocalHttpServer.h"
#include "support/LocalPostgres.h"
#include "support/RankOutcomes.h"
#include "support/ResultPages.h"
#include "support/TempDir.h"

#include <QLabel>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vesk::test {
namespace {

constexpr int kLookTimeoutMs = 20000;

// Each row as "team.org tea bing: found 3, change +5, best 3, unsaved", sorted.
QStringList RowTexts(const TVeskFrame& AFrame) {
    QStringList texts;
    for (const TKeywordPosition& row : AFrame.Positions().Rows()) {
        QString text = QString::fromStdString(row.Keyword.Site + " " + row.Keyword.Text + " " +
                                              row.Engine + ": ");
        text += !row.Outcome ? QStringLiteral("-")
                : row.Outcome->Kind == TRankOutcome::roFound
                    ? QStringLiteral("found %1").arg(row.Outcome->Position)
                    : QString::fromStdString(OutcomeName(row.Outcome->Kind));
        text += QStringLiteral(", change ") +
                (row.Change ? QString::asprintf("%+d", *row.Change) : QStringLiteral("-"));
        text += QStringLiteral(", best ") +
                (row.Best ? QString::number(*row.Best) : QStringLiteral("-"));
        if (row.Unsaved)
            text += QStringLiteral(", unsaved");
        texts.push_back(text);
    }
    texts.sort();
    return texts;
}

} // namespace

class SharedRunViewTest : public QObject {
    Q_OBJECT

private slots:
    void positionsOfAnEndedRunJoinTheKeywords();
};

// The other machines' positions join the rows with their change and best and fire the change
// event; a row the window read itself and has not saved keeps its reading.
void SharedRunViewTest::positionsOfAnEndedRunJoinTheKeywords() {
    LocalPostgres server;
    if (!server.Available())
        QSKIP(server.Why().c_str());
    LocalHttpServer engine;
    TempDir dir;
    WriteFile(dir.File("config.xml"),
              FigureAndRankConfig(engine.Url("/baidu/%s"), engine.Url("/bing/%s/%r")));
    const std::unique_ptr<THistoryStore> store = OpenHistoryStore(server.Url(), true);
    store->SiteList()->AddSites({"team.org", "own.org"});
    store->Positions().AddKeywords("team.org", {"tea", "oolong"}, {}, {});
    store->Positions().AddKeywords("own.org", {"green"}, {}, {});
    store->Positions().SavePositions(
        {{"team.org", "tea", "bing", Now() - std::chrono::days(2), Found(8)}});

    TFrameStandIns window;
    const std::unique_ptr<TVeskFrame> frame = window.Frame(*store, dir.Path());
    frame->LoadData();
    // The window's own reading of green, not saved: own.org is not on the engine's page.
    engine.Page("/bing/green/1", BingPage(ResultHosts(1)));
    frame->Search().SetWaitWorkTimeout(200);
    QCOMPARE(frame->QueueRanks({"own.org"}, {}, 1), 1);
    QVERIFY(frame->Search().WaitForRun(kLookTimeoutMs));
    std::vector<int> changed;
    frame->SetOnPositionChange([&](int ARow) { changed.push_back(ARow); });

    QLabel line;
    TSharedRunView view(server.Url(), frame, line);
    TSharedRun machine(server.Url(), std::chrono::seconds(60));
    QVERIFY(machine.Join({}, {"rank:bing"}, RankItems(store->Positions().Keywords(), {"bing"})));
    // The run is open while its keywords are, though it has no figures to query.
    QTRY_VERIFY2_WITH_TIMEOUT(line.text().endsWith(QStringLiteral("台机器")),
                              qPrintable(line.text()), kLookTimeoutMs);
    const std::vector<TRunItem> items = machine.Claim({"rank:bing"}, 3);
    QCOMPARE(items.size(), size_t{3});
    std::vector<TRunOutcome> outcomes;
    for (const TRunItem& item : items) {
        const int position = item.Keyword == "tea" ? 3 : item.Keyword == "oolong" ? 1 : 2;
        outcomes.push_back({item, ocNotQueried, -1, "", Now(), machine.Owner(), Found(position)});
    }
    QCOMPARE(machine.Finish(outcomes).size(), size_t{3});

    QTRY_COMPARE_WITH_TIMEOUT(
        RowTexts(*frame),
        QStringList({"own.org green bing: not found, change -, best -, unsaved",
                     "team.org oolong bing: found 1, change -, best 1",
                     "team.org tea bing: found 3, change +5, best 3"}),
        kLookTimeoutMs);
    QVERIFY2(!line.text().endsWith(QStringLiteral("台机器")), qPrintable(line.text()));
    std::vector<std::string> fired;
    for (const int row : changed)
        fired.push_back(frame->Positions().Rows()[static_cast<size_t>(row)].Keyword.Text);
    std::sort(fired.begin(), fired.end());
    QCOMPARE(fired, (std::vector<std::string>{"oolong", "tea"}));
}

VESK_GUI_TEST(SharedRunViewTest);

} // namespace vesk::test

#include "SharedRunViewTest.moc"
