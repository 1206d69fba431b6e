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
    FAxisX->setTickCount(kDateTicks);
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
    FLowY = FSeries->count() == 0 ? Y : std::min<double>(FLowY, Y);
    FHighY = FSeries->count() == 0 ? Y : std::max<double>(FHighY, Y);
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
    qint64 first = static_cast<qint64>(FSeries->at(0).x());
    qint64 last = static_cast<qint64>(FSeries->at(count - 1).x());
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
