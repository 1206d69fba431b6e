#include "gui/HistoryChart.h"

#include "core/app/Helpers.h"
#include "core/history/ChartScale.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <iterator>
#include <string>

namespace vesk {
namespace {

// The first line is a strong blue; the others differ from it and from each other.
const QColor kLineColours[] = {QColor(0, 31, 210),   QColor(210, 40, 40),  QColor(20, 140, 60),
                               QColor(230, 130, 0),  QColor(130, 50, 170), QColor(0, 150, 170),
                               QColor(110, 110, 110)};
// Point marks 8 pixels across: a line series takes its marker size as their radius.
constexpr qreal kMarkerSize = 4;
// As many labels as the pane's width and height hold without crowding.
constexpr int kMaxDateTicks = 7;
constexpr int kMaxValueTicks = 6;
// An empty chart spans as many whole days up to today, and round numbers.
constexpr int kEmptyDays = 5;
constexpr TValueScale kEmptyValues{0, 10, 2};
// How far from a point, in pixels, the pointer still shows the point's tip.
constexpr int kTipRadius = 8;
// The legend names as many lines as the pane's height holds beside the plot; the lines beyond
// are counted in one entry ("+12").
constexpr size_t kLegendLines = 6;

QDate DayOf(qint64 AMs) {
    return QDateTime::fromMSecsSinceEpoch(AMs).date();
}

QDateTime StartOf(std::int64_t AJulianDay) {
    return QDateTime(QDate::fromJulianDay(AJulianDay), QTime(0, 0));
}

} // namespace

THistoryChart::THistoryChart(QWidget* Parent)
    : QChartView(Parent), FAxisX(new QDateTimeAxis), FAxisY(new QValueAxis) {
    // The chart takes ownership of the series and the axes.
    QChart* c = chart();
    c->legend()->hide();
    c->legend()->setAlignment(Qt::AlignRight);
    QFont font = c->titleFont();
    font.setBold(true);
    c->setTitleFont(font);
    c->setMargins(QMargins(4, 4, 4, 4));
    c->setBackgroundRoundness(0);
    FAxisX->setFormat(QStringLiteral("yyyy-MM-dd"));
    // Whole numbers of any size ("%d" would cut figures beyond 32 bits), their thousands
    // grouped as the lists group them: the Chinese locale groups with commas (25,150,000,000).
    // A localised format must give its precision.
    c->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    c->setLocalizeNumbers(true);
    FAxisY->setLabelFormat(QStringLiteral("%.0f"));
    c->addAxis(FAxisX, Qt::AlignBottom);
    c->addAxis(FAxisY, Qt::AlignLeft);
    setRenderHint(QPainter::Antialiasing);
    // Point marks reach beyond the area a line reports as changed; a partial update would leave
    // marks of removed lines behind.
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    // Tips follow the pointer without a button held.
    viewport()->setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    FitAxes();
}

std::string THistoryChart::Title() const {
    return chart()->title().toStdString();
}

void THistoryChart::SetTitle(const std::string& Value) {
    chart()->setTitle(QString::fromStdString(Value));
}

QLineSeries* THistoryChart::AddStretch(TLine& ALine) {
    auto* series = new QLineSeries;
    series->setName(ALine.Name);
    QPen pen(ALine.Colour);
    pen.setWidth(2);
    series->setPen(pen);
    series->setPointsVisible(true);
    series->setMarkerSize(kMarkerSize);
    series->setPointLabelsVisible(false);
    // The chart takes ownership.
    chart()->addSeries(series);
    series->attachAxis(FAxisX);
    series->attachAxis(FAxisY);
    // The legend names each of its first lines once, by its first stretch.
    const auto line = static_cast<size_t>(&ALine - FLines.data());
    if (!ALine.Stretches.empty() || line >= kLegendLines)
        for (QLegendMarker* marker : chart()->legend()->markers(series))
            marker->setVisible(false);
    ALine.Stretches.push_back(series);
    return series;
}

void THistoryChart::Clear() {
    // The chart owns the series and deletes them.
    chart()->removeAllSeries();
    FLines.clear();
    FMore = nullptr;
    chart()->legend()->hide();
    FitAxes();
    emit PointsChanged();
}

void THistoryChart::AddLine(const std::string& Name) {
    TLine& line = FLines.emplace_back();
    line.Name = QString::fromStdString(Name);
    line.Colour = kLineColours[(FLines.size() - 1) % std::size(kLineColours)];
    AddStretch(line);
    chart()->legend()->setVisible(FLines.size() > 1);
    if (FLines.size() <= kLegendLines)
        return;
    if (!FMore) {
        // An entry without a line or a mark of its own.
        FMore = new QLineSeries;
        chart()->addSeries(FMore);
        FMore->attachAxis(FAxisX);
        FMore->attachAxis(FAxisY);
        for (QLegendMarker* marker : chart()->legend()->markers(FMore)) {
            marker->setBrush(Qt::NoBrush);
            marker->setPen(Qt::NoPen);
        }
    }
    FMore->setName(QStringLiteral("+%1").arg(FLines.size() - kLegendLines));
}

void THistoryChart::AddPoint(TDateTime X, std::int64_t Y) {
    TLine& line = FLines.back();
    QLineSeries* series = line.Stretches.back();
    if (line.Broken && series->count() > 0)
        series = AddStretch(line);
    line.Broken = false;
    const qint64 x = X.time_since_epoch().count();
    const bool first = PointCount() == 0;
    FFirstX = first ? x : std::min(FFirstX, x);
    FLastX = first ? x : std::max(FLastX, x);
    FLowY = first ? Y : std::min(FLowY, Y);
    FHighY = first ? Y : std::max(FHighY, Y);
    series->append(static_cast<qreal>(x), static_cast<qreal>(Y));
    FitAxes();
    emit PointsChanged();
}

void THistoryChart::BreakLine() {
    if (!FLines.empty())
        FLines.back().Broken = true;
}

void THistoryChart::SetReversed(bool Value) {
    FAxisY->setReverse(Value);
}

int THistoryChart::PointCount() const {
    int count = 0;
    for (const TLine& line : FLines)
        for (const QLineSeries* series : line.Stretches)
            count += static_cast<int>(series->count());
    return count;
}

int THistoryChart::StretchCount() const {
    int count = 0;
    for (const TLine& line : FLines)
        count += static_cast<int>(line.Stretches.size());
    return count;
}

std::pair<QLineSeries*, int> THistoryChart::Locate(int Index) const {
    for (const TLine& line : FLines)
        for (QLineSeries* series : line.Stretches) {
            if (Index < series->count())
                return {series, Index};
            Index -= static_cast<int>(series->count());
        }
    return {nullptr, 0};
}

QPointF THistoryChart::Point(int Index) const {
    const auto [series, at] = Locate(Index);
    return series ? series->at(at) : QPointF();
}

QPoint THistoryChart::Position(QLineSeries* ASeries, int AIndex) const {
    return mapFromScene(chart()->mapToScene(chart()->mapToPosition(ASeries->at(AIndex), ASeries)));
}

QPoint THistoryChart::PointPosition(int Index) const {
    const auto [series, at] = Locate(Index);
    return series ? Position(series, at) : QPoint();
}

QString THistoryChart::PointTip(const QPoint& APos) const {
    QLineSeries* series = nullptr;
    int at = 0;
    int nearestDistance = kTipRadius + 1;
    for (const TLine& line : FLines)
        for (QLineSeries* stretch : line.Stretches)
            for (int i = 0; i < stretch->count(); ++i)
                if (const int distance = (Position(stretch, i) - APos).manhattanLength();
                    distance < nearestDistance) {
                    series = stretch;
                    at = i;
                    nearestDistance = distance;
                }
    if (!series)
        return {};
    const QPointF point = series->at(at);
    const QString figure = QStringLiteral("%1：%2").arg(
        DayOf(static_cast<qint64>(point.x())).toString(Qt::ISODate),
        QString::fromStdString(GroupThousands(std::to_string(static_cast<qint64>(point.y())))));
    return series->name().isEmpty() ? figure : series->name() + QLatin1Char('\n') + figure;
}

bool THistoryChart::SaveImage(const QString& AFile) {
    return grab().save(AFile, "PNG");
}

void THistoryChart::mouseMoveEvent(QMouseEvent* Event) {
    QChartView::mouseMoveEvent(Event);
    const QString tip = PointTip(Event->position().toPoint());
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(Event->globalPosition().toPoint(), tip, viewport());
}

void THistoryChart::leaveEvent(QEvent* Event) {
    QChartView::leaveEvent(Event);
    QToolTip::hideText();
}

void THistoryChart::FitAxes() {
    const bool empty = PointCount() == 0;
    // Ticks at the start of whole days, from the first point's day to the end of today (or of
    // the last point's day, when a clock set back stored it later): a site whose rows stopped
    // days ago shows the gap up to now.
    const std::int64_t today = QDate::currentDate().toJulianDay();
    const TDayScale days =
        empty ? DayScale(today + 1 - kEmptyDays, today, kMaxDateTicks)
              : DayScale(DayOf(FFirstX).toJulianDay(),
                         std::max<std::int64_t>(DayOf(FLastX).toJulianDay(), today) + 1,
                         kMaxDateTicks);
    FAxisX->setRange(StartOf(days.First), StartOf(days.Last()));
    FAxisX->setTickCount(days.Count);
    const TValueScale values = empty ? kEmptyValues : ValueScale(FLowY, FHighY, kMaxValueTicks);
    FAxisY->setRange(static_cast<qreal>(values.Min), static_cast<qreal>(values.Max));
    FAxisY->setTickCount(values.TickCount());
}

} // namespace vesk
