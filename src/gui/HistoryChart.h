#pragma once
// The history chart of the main window, on Qt Charts: one line per site over a date axis, with
// point marks and a bold title; the first line is blue, and a chart of several lines names them
// in a legend (the first few, and how many more there are). A date without a figure breaks a line:
// each unbroken stretch is a series of its own. Pointing at a point shows its date and figure.

#include "core/ui/ChartView.h"

#include <QChartView>
#include <QColor>
#include <QPointF>
#include <utility>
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
    void AddLine(const std::string& Name) override;
    void AddPoint(TDateTime X, std::int64_t Y) override;
    void BreakLine() override;
    void SetReversed(bool Value) override;

    // Over all lines and their stretches, in order.
    int PointCount() const;
    // X in milliseconds since the epoch.
    QPointF Point(int Index) const;
    // Where point Index is drawn, in viewport coordinates.
    QPoint PointPosition(int Index) const;
    // The unbroken stretches of all lines; 1 for one line without a break.
    int StretchCount() const;
    int LineCount() const { return static_cast<int>(FLines.size()); }
    // The tip for the pointer at APos (viewport coordinates): the name of the line, the date
    // and the figure of the point drawn nearest to it; "" when no point is that near.
    QString PointTip(const QPoint& APos) const;
    // Writes the chart as shown into a PNG file; false when it cannot be written.
    bool SaveImage(const QString& AFile);
    QDateTimeAxis* DateAxis() const { return FAxisX; }
    QValueAxis* ValueAxis() const { return FAxisY; }

signals:
    // Points were added or all removed.
    void PointsChanged();

protected:
    void mouseMoveEvent(QMouseEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    struct TLine {
        QString Name;
        QColor Colour;
        // Never empty; the last one takes new points.
        std::vector<QLineSeries*> Stretches;
        bool Broken = false;
    };

    void FitAxes();
    QLineSeries* AddStretch(TLine& ALine);
    // The series that holds point Index and the point's position in it.
    std::pair<QLineSeries*, int> Locate(int Index) const;
    // Where point AIndex of ASeries is drawn, in viewport coordinates.
    QPoint Position(QLineSeries* ASeries, int AIndex) const;

    std::vector<TLine> FLines;
    // The legend's entry for the lines it does not name; null while it names them all.
    QLineSeries* FMore = nullptr;
    QDateTimeAxis* FAxisX;
    QValueAxis* FAxisY;
    // The range of the points' dates (milliseconds since the epoch) and values.
    qint64 FFirstX = 0;
    qint64 FLastX = 0;
    std::int64_t FLowY = 0;
    std::int64_t FHighY = 0;
};

} // namespace vesk
