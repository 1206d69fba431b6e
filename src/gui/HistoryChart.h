#pragma once
// The history chart of the main window, on Qt Charts: one line per site over a date axis, with
// point marks and a bold title; the first line is blue, and a chart of several lines names them
// in a legend (the first few, and how many more there are). A date without a figure breaks a line:
// each unbroken stretch is a series of its own. Pointing at a point shows its date and figure.
// A chart of places in a ranking (SetPositions) marks the days a line has no place on its bottom
// edge, where they read as "further down than drawn", each with a tip saying why.

#include "core/ui/ChartView.h"

#include <QChartView>
#include <QColor>
#include <QPointF>
#include <utility>
#include <vector>

class QAction;
class QLineSeries;
class QMenu;
class QScatterSeries;
class QXYSeries;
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

    // Why a line has no place on a day.
    enum TGapKind {
        gkNotInTop, // not among the places read: a hollow circle in the line's colour
        gkFailed    // the query failed: a filled diamond in the line's colour
    };
    // Places in a ranking, 1 the best, until Clear: the axis runs downwards from 1 at the top
    // in whole-number steps, its bottom edge below the worst place drawn.
    void SetPositions();
    // A day of the latest line without a place: the line breaks there, and a mark of AKind on
    // the plot's bottom edge tips the line's name, the date and ATip ("50名外").
    void AddGap(TDateTime X, TGapKind AKind, const QString& ATip);
    int GapCount() const;
    // Where gap mark Index (over all lines, not-in-top marks before failed ones) is drawn, in
    // viewport coordinates.
    QPoint GapPosition(int Index) const;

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
    // and the figure of the point (or the reason of the gap mark) drawn nearest to it; "" when
    // none is that near.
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
        // The marks of its gaps by TGapKind, made with the first of each kind, and their tips.
        QScatterSeries* Gaps[2] = {};
        std::vector<QString> GapTips[2];
    };

    void FitAxes();
    QLineSeries* AddStretch(TLine& ALine);
    // The series that holds point Index and the point's position in it.
    std::pair<QLineSeries*, int> Locate(int Index) const;
    // Where point AIndex of ASeries is drawn, in viewport coordinates.
    QPoint Position(QXYSeries* ASeries, int AIndex) const;
    // The series of gap marks of AKind on the latest line, made when it has none yet.
    QScatterSeries* GapSeries(TGapKind AKind);
    // Hides a series from the legend.
    void Unlisted(QXYSeries* ASeries);
    // Widens the date range to take X.
    void TakeX(qint64 X);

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
    bool FAnyX = false;
    bool FPositions = false;
};

// Adds 保存图片… to AMenu: enabled while AChart draws anything, it writes the chart into a PNG
// file that the user chooses; AWindow is the parent of the dialogs.
QAction* AddSaveImageItem(QMenu& AMenu, THistoryChart& AChart, QWidget& AWindow);

} // namespace vesk
