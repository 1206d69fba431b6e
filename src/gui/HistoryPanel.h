#pragma once
// The history of the sites selected in the site list, in two panes of the main window below it:
// the stored rows of the current site (lvRecord, a tab of tabLower, beside which the window
// puts other views of the selected sites) and a chart of one metric of every selected
// site (dbcht1). Each has its pop-up menu: the list's deletes a row; the chart's picks the
// metric and saves the picture. The metric is picked as well from a box above the chart
// (cbChartMetric), which always shows it.

#include "gui/HistoryChart.h"
#include "gui/ReportList.h"

#include <QObject>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QMenu;
class QSplitter;
class QTabWidget;

namespace vesk {

class TVeskFrame;

class THistoryPanel : public QObject {
    Q_OBJECT
public:
    // AVesk: the window's data controller, which a reload replaces; null while none is loaded.
    // The list and the chart are added to APanes; AWindow holds the menus and is the parent of
    // the messages.
    THistoryPanel(const std::unique_ptr<TVeskFrame>& AVesk, QSplitter& APanes, QWidget& AWindow);

    // The key of the metric the chart shows.
    const std::string& ChartLabel() const { return FChartLabel; }
    // With a controller: the stored rows of ASite, and the chart of ASites. Without one, or
    // without sites, Clear.
    void ShowSites(const std::string& ASite, const std::vector<std::string>& ASites);
    // Picks the metric whose key is AKey, as its item would; another key changes nothing.
    void ChooseMetric(const QString& AKey);
    // Empties the list and the chart, whose title then names the metric alone.
    void Clear();

    QTabWidget* tabLower;
    TReportList* lvRecord;
    THistoryChart* dbcht1;
    QComboBox* cbChartMetric;
    QMenu* pmHistory;
    QAction* N1;
    QMenu* pmChart;
    QAction* N9;
    QAction* N10;
    QAction* N12;
    QAction* N13;
    QAction* N14;
    QAction* PR1;
    QAction* N15;
    QAction* actChartPR;
    QAction* actChartAlexa;
    QAction* actSaveChart;

    void N1Click();
    void N9Click(QAction* Item);

signals:
    // Another metric was picked: the chart is to be drawn again for the selected sites.
    void MetricChosen();

private:
    void CreateMenus();
    // The chart menu's checked item.
    QAction* ChartItem() const;
    // The title of the chart without a site.
    QString EmptyTitle() const;

    const std::unique_ptr<TVeskFrame>& FVesk;
    QWidget& FWindow;
    std::string FChartLabel = "baidu";
};

} // namespace vesk
