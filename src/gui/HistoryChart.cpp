#include "gui/HistoryChart.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace vesk {
namespace {

const QColor kLineColour(0, 31, 210);
constexpr qint64 kHalfDayMs = 12 * 3600 * 1000;
// Date labels along the axis; an empty chart spans as many whole days.
constexpr int kDateTicks = 5;

} // namespace

THistoryChart::THistoryChart(QWidget* Parent)
    : QChartView(Parent), FAxisX(new QDateTimeAxis), FAxisY(new QValueAxis) {
    // The chart takes ownership of the series and the axes.
    QChart* c = chart();
    c->legend()->hide();
    QFont font = c->titleFont();
    font.setBold(true);
    c->setTitleFont(font);
    c->setMargins(QMargins(4, 4, 4, 4));
    c->setBackgroundRoundness(0);
    FAxisX->setFormat(QStringLiteral("yyyy-MM-dd"));
    FAxisX->setTickCount(kDateTicks);
    // Whole numbers of any size: "%d" would cut figures beyond 32 bits.
    FAxisY->setLabelFormat(QStringLiteral("%.0f"));
    c->addAxis(FAxisX, Qt::AlignBottom);
    c->addAxis(FAxisY, Qt::AlignLeft);
    AddStretch();
    setRenderHint(QPainter::Antialiasing);
    setContextMenuPolicy(Qt::CustomContextMenu);
    FitAxes();
}

std::string THistoryChart::Title() const {
    return chart()->title().toStdString();
}

void THistoryChart::SetTitle(const std::string& Value) {
    chart()->setTitle(QString::fromStdString(Value));
}

QLineSeries* THistoryChart::AddStretch() {
    auto* series = new QLineSeries;
    QPen pen(kLineColour);
    pen.setWidth(2);
    series->setPen(pen);
    series->setPointsVisible(false);
    series->setPointLabelsVisible(false);
    // The chart takes ownership.
    chart()->addSeries(series);
    series->attachAxis(FAxisX);
    series->attachAxis(FAxisY);
    FStretches.push_back(series);
    return series;
}

void THistoryChart::Clear() {
    while (FStretches.size() > 1) {
        chart()->removeSeries(FStretches.back());
        delete FStretches.back();
        FStretches.pop_back();
    }
    FStretches.front()->clear();
    FBroken = false;
    FitAxes();
}

void THistoryChart::AddPoint(TDateTime X, std::int64_t Y) {
    const bool first = PointCount() == 0;
    QLineSeries* series = FStretches.back();
    if (FBroken && series->count() > 0)
        series = AddStretch();
    FBroken = false;
    const auto y = static_cast<double>(Y);
    FLowY = first ? y : std::min(FLowY, y);
    FHighY = first ? y : std::max(FHighY, y);
    series->append(static_cast<qreal>(X.time_since_epoch().count()), y);
    FitAxes();
}

void THistoryChart::BreakLine() {
    FBroken = true;
}

int THistoryChart::PointCount() const {
    int count = 0;
    for (const QLineSeries* series : FStretches)
        count += static_cast<int>(series->count());
    return count;
}

QPointF THistoryChart::Point(int Index) const {
    for (const QLineSeries* series : FStretches) {
        if (Index < series->count())
            return series->at(Index);
        Index -= static_cast<int>(series->count());
    }
    return {};
}

void THistoryChart::FitAxes() {
    const int count = PointCount();
    if (count == 0) {
        // Whole days and round numbers.
        const QDateTime today(QDate::currentDate(), QTime(0, 0));
        FAxisX->setRange(today.addDays(1 - kDateTicks), today);
        FAxisY->setRange(0, 10);
        FAxisY->setTickCount(6);
        return;
    }
    // Points arrive in date order. A single day or a flat line still gets axes with extent.
    qint64 first = static_cast<qint64>(Point(0).x());
    qint64 last = static_cast<qint64>(Point(count - 1).x());
    if (last - first < 2 * kHalfDayMs) {
        first -= kHalfDayMs;
        last += kHalfDayMs;
    }
    FAxisX->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));
    const double pad = std::max(1.0, (FHighY - FLowY) * 0.1);
    FAxisY->setRange(std::floor(FLowY - pad), std::ceil(FHighY + pad));
    FAxisY->applyNiceNumbers();
}

} // namespace vesk
