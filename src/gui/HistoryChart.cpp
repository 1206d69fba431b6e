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

} // namespace

THistoryChart::THistoryChart(QWidget* Parent)
    : QChartView(Parent), FSeries(new QLineSeries), FAxisX(new QDateTimeAxis),
      FAxisY(new QValueAxis) {
    // The chart takes ownership of the series and the axes.
    QChart* c = chart();
    c->legend()->hide();
    QFont font = c->titleFont();
    font.setBold(true);
    c->setTitleFont(font);
    c->setMargins(QMargins(4, 4, 4, 4));
    c->setBackgroundRoundness(0);
    QPen pen(kLineColour);
    pen.setWidth(2);
    FSeries->setPen(pen);
    FSeries->setPointsVisible(false);
    FSeries->setPointLabelsVisible(false);
    c->addSeries(FSeries);
    FAxisX->setFormat(QStringLiteral("yyyy-MM-dd"));
    FAxisX->setTickCount(5);
    FAxisY->setLabelFormat(QStringLiteral("%d"));
    c->addAxis(FAxisX, Qt::AlignBottom);
    c->addAxis(FAxisY, Qt::AlignLeft);
    FSeries->attachAxis(FAxisX);
    FSeries->attachAxis(FAxisY);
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

void THistoryChart::Clear() {
    FSeries->clear();
    FitAxes();
}

void THistoryChart::AddPoint(TDateTime X, int Y) {
    FSeries->append(static_cast<qreal>(X.time_since_epoch().count()), Y);
    FitAxes();
}

int THistoryChart::PointCount() const {
    return static_cast<int>(FSeries->count());
}

QPointF THistoryChart::Point(int Index) const {
    return FSeries->at(Index);
}

void THistoryChart::FitAxes() {
    const QList<QPointF> points = FSeries->points();
    if (points.isEmpty()) {
        const QDateTime today(QDate::currentDate(), QTime(0, 0));
        FAxisX->setRange(today.addDays(-7), today);
        FAxisY->setRange(0, 10);
        return;
    }
    // Points arrive in date order. A single day or a flat line still gets axes with extent.
    qint64 first = static_cast<qint64>(points.front().x());
    qint64 last = static_cast<qint64>(points.back().x());
    if (last - first < 2 * kHalfDayMs) {
        first -= kHalfDayMs;
        last += kHalfDayMs;
    }
    FAxisX->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));
    const auto [low, high] =
        std::minmax_element(points.begin(), points.end(),
                            [](const QPointF& A, const QPointF& B) { return A.y() < B.y(); });
    const double pad = std::max(1.0, (high->y() - low->y()) * 0.1);
    FAxisY->setRange(std::floor(low->y() - pad), std::ceil(high->y() + pad));
    FAxisY->applyNiceNumbers();
}

} // namespace vesk
