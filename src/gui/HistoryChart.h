#pragma once
// The history chart of the main window, on Qt Charts: one blue line over a date axis, a bold
// title, no legend and no point marks.

#include "core/ui/ChartView.h"

#include <QChartView>
#include <QPointF>

class QLineSeries;
class QDateTimeAxis;
class QValueAxis;

namespace vesk {

class THistoryChart : public QChartView, public TChartView {
    Q_OBJECT
public:
    explicit THistoryChart(QWidget* Parent = nullptr);

    // TChartView
    std::string Title() const override;
    void SetTitle(const std::string& Value) override;
    void Clear() override;
    void AddPoint(TDateTime X, int Y) override;

    int PointCount() const;
    // X in milliseconds since the epoch.
    QPointF Point(int Index) const;

private:
    void FitAxes();

    QLineSeries* FSeries;
    QDateTimeAxis* FAxisX;
    QValueAxis* FAxisY;
    // The range of the points' values.
    double FLowY = 0;
    double FHighY = 0;
};

} // namespace vesk
