#pragma once
// The history chart of the main window, on Qt Charts: one blue line over a date axis, a bold
// title, no legend and no point marks. A date without a figure breaks the line: each unbroken
// stretch is a series of its own.

#include "core/ui/ChartView.h"

#include <QChartView>
#include <QPointF>
#include <vector>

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
    void AddPoint(TDateTime X, std::int64_t Y) override;
    void BreakLine() override;

    // Over all stretches, in order.
    int PointCount() const;
    // X in milliseconds since the epoch.
    QPointF Point(int Index) const;
    // The unbroken stretches of the line; 1 when it has no break.
    int StretchCount() const { return static_cast<int>(FStretches.size()); }

private:
    void FitAxes();
    QLineSeries* AddStretch();

    // Never empty; the last one takes new points.
    std::vector<QLineSeries*> FStretches;
    bool FBroken = false;
    QDateTimeAxis* FAxisX;
    QValueAxis* FAxisY;
    // The range of the points' values.
    double FLowY = 0;
    double FHighY = 0;
};

} // namespace vesk
