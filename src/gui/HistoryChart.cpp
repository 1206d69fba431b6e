#include "gui/HistoryChart.h"

#include "core/app/Helpers.h"
#include "core/history/ChartScale.h"
#include "gui/MenuItem.h"
#include "gui/MessageBoxes.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QScatterSeries>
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
// Gap marks are drawn as scatter marks, whose size is their width.
constexpr qreal kGapMarkSize = 10;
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
        Unlisted(series);
    ALine.Stretches.push_back(series);
    return series;
}

void THistoryChart::Unlisted(QXYSeries* ASeries) {
    for (QLegendMarker* marker : chart()->legend()->markers(ASeries))
        marker->setVisible(false);
}

void THistoryChart::Clear() {
    // The chart owns the series and deletes them.
    chart()->removeAllSeries();
    FLines.clear();
    FMore = nullptr;
    FAnyX = false;
    FPositions = false;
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
    TakeX(x);
    FLowY = first ? Y : std::min(FLowY, Y);
    FHighY = first ? Y : std::max(FHighY, Y);
    series->append(static_cast<qreal>(x), static_cast<qreal>(Y));
    FitAxes();
    emit PointsChanged();
}

void THistoryChart::TakeX(qint64 X) {
    FFirstX = FAnyX ? std::min(FFirstX, X) : X;
    FLastX = FAnyX ? std::max(FLastX, X) : X;
    FAnyX = true;
}

void THistoryChart::BreakLine() {
    if (!FLines.empty())
        FLines.back().Broken = true;
}

void THistoryChart::SetReversed(bool Value) {
    FAxisY->setReverse(Value);
}

void THistoryChart::SetPositions() {
    FPositions = true;
    SetReversed(true);
    FitAxes();
}

QScatterSeries* THistoryChart::GapSeries(TGapKind AKind) {
    TLine& line = FLines.back();
    if (!line.Gaps[AKind]) {
        auto* series = new QScatterSeries;
        series->setName(line.Name);
        series->setMarkerSize(kGapMarkSize);
        series->setMarkerShape(AKind == gkNotInTop ? QScatterSeries::MarkerShapeCircle
                                                   : QScatterSeries::MarkerShapeRotatedRectangle);
        series->setPen(QPen(line.Colour, 2));
        series->setBrush(AKind == gkNotInTop ? QBrush(Qt::white) : QBrush(line.Colour));
        chart()->addSeries(series);
        series->attachAxis(FAxisX);
        series->attachAxis(FAxisY);
        Unlisted(series);
        line.Gaps[AKind] = series;
    }
    return line.Gaps[AKind];
}

void THistoryChart::AddGap(TDateTime X, TGapKind AKind, const QString& ATip) {
    BreakLine();
    QScatterSeries* series = GapSeries(AKind);
    const qint64 x = X.time_since_epoch().count();
    TakeX(x);
    FLines.back().GapTips[AKind].push_back(ATip);
    // FitAxes puts it on the bottom edge.
    series->append(static_cast<qreal>(x), 0);
    FitAxes();
    emit PointsChanged();
}

int THistoryChart::GapCount() const {
    int count = 0;
    for (const TLine& line : FLines)
        for (const std::vector<QString>& tips : line.GapTips)
            count += static_cast<int>(tips.size());
    return count;
}

QPoint THistoryChart::GapPosition(int Index) const {
    for (const TLine& line : FLines)
        for (QScatterSeries* series : line.Gaps)
            if (series) {
                if (Index < series->count())
                    return Position(series, Index);
                Index -= static_cast<int>(series->count());
            }
    return {};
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

QPoint THistoryChart::Position(QXYSeries* ASeries, int AIndex) const {
    return mapFromScene(chart()->mapToScene(chart()->mapToPosition(ASeries->at(AIndex), ASeries)));
}

QPoint THistoryChart::PointPosition(int Index) const {
    const auto [series, at] = Locate(Index);
    return series ? Position(series, at) : QPoint();
}

QString THistoryChart::PointTip(const QPoint& APos) const {
    QXYSeries* series = nullptr;
    int at = 0;
    // The gap's reason when the nearest is a gap mark.
    const QString* reason = nullptr;
    int nearestDistance = kTipRadius + 1;
    const auto consider = [&](QXYSeries* ASeries, const std::vector<QString>* AReasons) {
        for (int i = 0; i < ASeries->count(); ++i)
            if (const int distance = (Position(ASeries, i) - APos).manhattanLength();
                distance < nearestDistance) {
                series = ASeries;
                at = i;
                reason = AReasons ? &(*AReasons)[static_cast<size_t>(i)] : nullptr;
                nearestDistance = distance;
            }
    };
    for (const TLine& line : FLines) {
        for (QLineSeries* stretch : line.Stretches)
            consider(stretch, nullptr);
        for (size_t kind = 0; kind < std::size(line.Gaps); ++kind)
            if (line.Gaps[kind])
                consider(line.Gaps[kind], &line.GapTips[kind]);
    }
    if (!series)
        return {};
    const QPointF point = series->at(at);
    const QString figure =
        QStringLiteral("%1：%2").arg(DayOf(static_cast<qint64>(point.x())).toString(Qt::ISODate),
                                     reason ? *reason
                                            : QString::fromStdString(GroupThousands(
                                                  std::to_string(static_cast<qint64>(point.y())))));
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
    const bool empty = !FAnyX;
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
    const bool points = PointCount() > 0;
    const TValueScale values =
        FPositions ? PositionScale(points ? std::max<std::int64_t>(FHighY, 1) : 1, kMaxValueTicks)
        : points   ? ValueScale(FLowY, FHighY, kMaxValueTicks)
                   : kEmptyValues;
    FAxisY->setRange(static_cast<qreal>(values.Min), static_cast<qreal>(values.Max));
    FAxisY->setTickCount(values.TickCount());
    const auto bottom = static_cast<qreal>(FAxisY->isReverse() ? values.Max : values.Min);
    for (const TLine& line : FLines)
        for (QScatterSeries* series : line.Gaps)
            if (series) {
                QList<QPointF> marks = series->points();
                for (QPointF& mark : marks)
                    mark.setY(bottom);
                series->replace(marks);
            }
}

QAction* AddSaveImageItem(QMenu& AMenu, THistoryChart& AChart, QWidget& AWindow) {
    QAction* item = MenuItem(&AMenu, "actSaveChart", QStringLiteral("保存图片…"));
    // An empty chart is not worth a picture.
    item->setEnabled(false);
    QObject::connect(&AChart, &THistoryChart::PointsChanged, item, [item, &AChart] {
        item->setEnabled(AChart.PointCount() + AChart.GapCount() > 0);
    });
    QObject::connect(item, &QAction::triggered, &AChart, [&AChart, &AWindow] {
        const QString file =
            AskSaveFileName(&AWindow, QStringLiteral("保存图片"),
                            QString::fromStdString(AChart.Title()) + QStringLiteral(".png"),
                            QStringLiteral("PNG 图片 (*.png)"));
        if (!file.isEmpty() && !AChart.SaveImage(file))
            ShowErrorBox(&AWindow, QStringLiteral("图片保存失败：") + file);
    });
    return item;
}

} // namespace vesk
