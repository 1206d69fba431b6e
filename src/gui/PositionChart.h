#pragma once
// Keyword positions over time on the history chart: one line per keyword and engine, the best
// place at the top. A day the keyword was not among the places read, and a day its query
// failed, break the line and are marked apart on the bottom edge (THistoryChart::AddGap).

#include "gui/HistoryChart.h"

#include <QDialog>
#include <QString>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace vesk {

class TPositionStore;

// One keyword of a site on one engine (the name of its rank definition, "baidu").
struct TPositionLine {
    std::string Site;
    std::string Keyword;
    std::string Engine;
};

// How the window names an engine: "百度" for "baidu"; an engine it does not know by its name.
QString EngineCaption(const std::string& AEngine);

// Clears AChart and draws the kept positions of each of ALines (KeywordHistory), in the order
// given. One line is titled "<site> “<keyword>” 百度排名曲线"; several name themselves in the
// legend. Raises EDatabaseError when the store cannot be read.
void ShowPositionChart(THistoryChart& AChart, TPositionStore& AStore,
                       const std::vector<TPositionLine>& ALines);

// The chart of keyword positions in a window of its own, with the chart's pop-up menu.
class TPositionChartWindow : public QDialog {
    Q_OBJECT
public:
    explicit TPositionChartWindow(QWidget* Parent);

    // Draws ALines (ShowPositionChart), titles the window after the chart and shows it.
    void Show(TPositionStore& AStore, const std::vector<TPositionLine>& ALines);

    THistoryChart* chtPositions;
    QMenu* pmChart;
    QAction* actSaveChart;
};

} // namespace vesk
