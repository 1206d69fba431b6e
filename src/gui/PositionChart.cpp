/*
 * Draws the kept positions of keywords on a THistoryChart and shows them in a dialog of their own.
 * ShowPositionChart clears the chart, titles it, then for each line adds a legend entry and walks
 * that keyword's history from the store, turning each row into a point or a gap according to its
 * outcome. TPositionChartWindow::Show draws first and only then takes the window title from the
 * chart, because the title exists only once ShowPositionChart has set it.
 */
#include "gui/PositionChart.h"

#include "core/store/PositionStore.h"
#include "gui/MessageBoxes.h"

#include <QMenu>
#include <QVBoxLayout>
#include <algorithm>

namespace vesk {

QString EngineCaption(const std::string& AEngine) {
    // An engine missing from this table falls through the loop and keeps its own name, so a new
    // rank definition still shows, just without a Chinese caption.
    static const std::pair<const char*, const char*> kCaptions[] = {{"baidu", "百度"},
                                                                    {"sogou", "搜狗"},
                                                                    {"360", "360搜索"},
                                                                    {"bing", "必应"},
                                                                    {"google", "谷歌"}};
    for (const auto& [name, caption] : kCaptions)
        if (AEngine == name)
            return QString::fromUtf8(caption);
    return QString::fromStdString(AEngine);
}

void ShowPositionChart(THistoryChart& AChart, TPositionStore& AStore,
                       const std::vector<TPositionLine>& ALines) {
    AChart.Clear();
    AChart.SetPositions();
    const auto keywordOf = [](const TPositionLine& ALine) {
        return QStringLiteral("“%1” %2").arg(QString::fromStdString(ALine.Keyword),
                                             EngineCaption(ALine.Engine));
    };
    // std::all_of is true on an empty list without calling the lambda, so front() is never read
    // here when ALines is empty; the check below keeps it from being read there too.
    const bool oneSite = std::all_of(ALines.begin(), ALines.end(), [&](const TPositionLine& A) {
        return A.Site == ALines.front().Site;
    });
    const QString site = ALines.empty() || !oneSite
                             ? QString()
                             : QString::fromStdString(ALines.front().Site) + QLatin1Char(' ');
    // One line of site a.com, keyword x on baidu gives "a.com “x” 百度排名曲线"; several lines of one
    // site give "a.com 排名曲线", and lines of several sites give just "排名曲线", the keywords going to
    // the legend.
    AChart.SetTitle((site + (ALines.size() == 1 ? keywordOf(ALines.front()) : QString()) +
                     QStringLiteral("排名曲线"))
                        .toStdString());
    for (const TPositionLine& line : ALines) {
        // A legend name carries the site only when the lines span several sites, since the title
        // then names none.
        AChart.AddLine(
            ((oneSite ? QString() : QString::fromStdString(line.Site) + QLatin1Char(' ')) +
             keywordOf(line))
                .toStdString());
        // Points and gaps are added in the order KeywordHistory returns the rows; a not-found row
        // shows its Depth, as in "50名外".
        for (const TPositionRow& row : AStore.KeywordHistory(line.Site, line.Keyword, line.Engine))
            switch (row.Outcome.Kind) {
            case TRankOutcome::roFound:
                AChart.AddPoint(row.Time, row.Outcome.Position);
                break;
            case TRankOutcome::roNotFound:
                AChart.AddGap(row.Time, THistoryChart::gkNotInTop,
                              QStringLiteral("%1名外").arg(row.Outcome.Depth));
                break;
            case TRankOutcome::roFailed:
                AChart.AddGap(row.Time, THistoryChart::gkFailed,
                              QStringLiteral("失败：") + CoreText(row.Outcome.Reason));
                break;
            }
    }
}

// The pop-up menu is built once; each context-menu request of the chart shows it at the clicked
// point, mapped from chart to screen coordinates.
TPositionChartWindow::TPositionChartWindow(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("dlgPositionChart"));
    resize(860, 420);
    auto* layout = new QVBoxLayout(this);
    chtPositions = new THistoryChart(this);
    chtPositions->setObjectName(QStringLiteral("chtPositions"));
    layout->addWidget(chtPositions);
    pmChart = new QMenu(this);
    actSaveChart = AddSaveImageItem(*pmChart, *chtPositions, *this);
    connect(chtPositions, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& Pos) { pmChart->popup(chtPositions->mapToGlobal(Pos)); });
}

void TPositionChartWindow::Show(TPositionStore& AStore, const std::vector<TPositionLine>& ALines) {
    ShowPositionChart(*chtPositions, AStore, ALines);
    setWindowTitle(QString::fromStdString(chtPositions->Title()));
    show();
    // raise and activateWindow bring a window that is already open to the front when Show is
    // called again.
    raise();
    activateWindow();
}

} // namespace vesk
