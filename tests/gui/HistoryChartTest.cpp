// The history chart on its own: the labels its axes print, a rank drawn upside down, a legend
// for several sites, and the tip of a point under the pointer.

#include "GuiTest.h"

#include "core/app/Helpers.h"
#include "core/engine/SearchDataItem.h"
#include "gui/HistoryChart.h"

#include <QDateTimeAxis>
#include <QGraphicsTextItem>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QTest>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>

namespace vesk::test {
namespace {

// 09:30 on the given day of January 2026, local time; days beyond 31 run on into February.
TDateTime January(int ADay) {
    TDateTime value{};
    TryStrToDateTime("2026-01-01 09:30:00", value);
    return value + std::chrono::days(ADay - 1);
}

// The labels the chart prints beside its value axis (left of the plot) or under its date axis
// (below the plot), in reading order: top to bottom, left to right.
QStringList AxisLabels(THistoryChart& AChart, Qt::Orientation AOrientation) {
    QApplication::processEvents();
    const QRectF plot = AChart.chart()->plotArea();
    std::vector<std::pair<qreal, QString>> labels;
    for (QGraphicsItem* item : AChart.scene()->items()) {
        const auto* text = dynamic_cast<QGraphicsTextItem*>(item);
        if (!text || !text->isVisible() || text->toPlainText().isEmpty())
            continue;
        const QRectF box = text->sceneBoundingRect();
        if (AOrientation == Qt::Vertical && box.right() <= plot.left() + 1)
            labels.emplace_back(box.center().y(), text->toPlainText());
        else if (AOrientation == Qt::Horizontal && box.top() >= plot.bottom() - 1 &&
                 box.bottom() < AChart.chart()->size().height())
            labels.emplace_back(box.center().x(), text->toPlainText());
    }
    std::sort(labels.begin(), labels.end());
    QStringList texts;
    for (const auto& label : labels)
        texts << label.second;
    return texts;
}

class TShownChart {
public:
    TShownChart() {
        Chart.resize(860, 240);
        Chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Chart));
    }
    // One line named AName through AFigures, a day apart from AFirstDay on; -1 breaks it.
    void Draw(const std::string& AName, const std::vector<std::int64_t>& AFigures,
              int AFirstDay = 5) {
        Chart.AddLine(AName);
        for (size_t i = 0; i < AFigures.size(); ++i)
            if (AFigures[i] == -1)
                Chart.BreakLine();
            else
                Chart.AddPoint(January(AFirstDay + static_cast<int>(i)), AFigures[i]);
    }
    THistoryChart Chart;
};

} // namespace

class HistoryChartTest : public QObject {
    Q_OBJECT

private slots:
    void axisLabels_data();
    void axisLabels();
    void rankRunsDownwards();
    void legendForSeveralSites();
    void legendOfManySites();
    void pointTip();
};

void HistoryChartTest::axisLabels_data() {
    QTest::addColumn<QList<qint64>>("figures");
    QTest::addColumn<int>("days");
    QTest::newRow("one point") << QList<qint64>{1200} << 1;
    QTest::newRow("flat at -1") << QList<qint64>{-1, -1, -1} << 3;
    QTest::newRow("flat PageRank") << QList<qint64>{4, 4, 4, 4, 4} << 5;
    QTest::newRow("flat zero") << QList<qint64>{0, 0} << 2;
    QTest::newRow("a step of one") << QList<qint64>{7, 8, 7, 8} << 4;
    QTest::newRow("two weeks of growth") << QList<qint64>{900, 950, 1010, 1200} << 14;
    QTest::newRow("beyond 32 bits") << QList<qint64>{24800000000, 25150000000} << 40;
    QTest::newRow("a year") << QList<qint64>{10, 300000} << 365;
}

// Every label is printed once, the value labels step evenly over the figures, and the dates
// step a whole number of days apart.
void HistoryChartTest::axisLabels() {
    QFETCH(QList<qint64>, figures);
    QFETCH(int, days);
    TShownChart shown;
    THistoryChart& chart = shown.Chart;
    chart.AddLine("a.com");
    // The figures spread over the days, first and last on the first and last day.
    for (int i = 0; i < figures.size(); ++i)
        chart.AddPoint(
            January(1 + (figures.size() == 1 ? 0 : i * (days - 1) / (figures.size() - 1))),
            figures[i]);

    const QStringList values = AxisLabels(chart, Qt::Vertical);
    QVERIFY2(values.size() >= 2, qPrintable(values.join(' ')));
    QList<qint64> ticks;
    for (const QString& label : values) {
        bool whole = false;
        ticks << QString(label).remove(QLatin1Char(',')).toLongLong(&whole);
        QVERIFY2(whole, qPrintable(label));
        // Thousands grouped as in the lists.
        QCOMPARE(label, QString::fromStdString(GroupThousands(std::to_string(ticks.last()))));
    }
    // Top to bottom: falling, evenly.
    const qint64 step = ticks[0] - ticks[1];
    QVERIFY2(step > 0, qPrintable(values.join(' ')));
    for (int i = 1; i < ticks.size(); ++i)
        QCOMPARE(ticks[i - 1] - ticks[i], step);
    QVERIFY(ticks.last() <= *std::min_element(figures.begin(), figures.end()));
    QVERIFY(ticks.first() > *std::max_element(figures.begin(), figures.end()));

    const QStringList dates = AxisLabels(chart, Qt::Horizontal);
    QVERIFY2(dates.size() >= 2, qPrintable(dates.join(' ')));
    QList<qint64> dayNumbers;
    for (const QString& label : dates) {
        const QDate date = QDate::fromString(label, Qt::ISODate);
        QVERIFY2(date.isValid(), qPrintable(label));
        dayNumbers << date.toJulianDay();
    }
    const qint64 dayStep = dayNumbers[1] - dayNumbers[0];
    QVERIFY2(dayStep > 0, qPrintable(dates.join(' ')));
    for (int i = 1; i < dayNumbers.size(); ++i)
        QCOMPARE(dayNumbers[i] - dayNumbers[i - 1], dayStep);
    QVERIFY(dayNumbers.first() <= QDate(2026, 1, 1).toJulianDay());
    QVERIFY(dayNumbers.last() > QDate(2026, 1, 1).toJulianDay() + days - 1);
}

// On a rank's axis the best (smallest) figure is drawn highest.
void HistoryChartTest::rankRunsDownwards() {
    TShownChart shown;
    THistoryChart& chart = shown.Chart;
    for (const bool rank : {false, true}) {
        chart.Clear();
        chart.SetReversed(rank);
        shown.Draw("a.com", {100, 50, 10});
        QApplication::processEvents();
        const bool firstHigher = chart.PointPosition(0).y() < chart.PointPosition(2).y();
        QCOMPARE(firstHigher, !rank);
        const QStringList values = AxisLabels(chart, Qt::Vertical);
        QCOMPARE(values.first().toLongLong() < values.last().toLongLong(), rank);
    }
}

// One line per site, each named once in the legend whatever its breaks; one site needs none.
void HistoryChartTest::legendForSeveralSites() {
    TShownChart shown;
    THistoryChart& chart = shown.Chart;
    shown.Draw("a.com", {10, -1, 12, 13});
    QCOMPARE(chart.LineCount(), 1);
    QCOMPARE(chart.StretchCount(), 2);
    QVERIFY(!chart.chart()->legend()->isVisible());

    shown.Draw("b.org", {30, 31, 33, -1, 40});
    shown.Draw("c.net", {20});
    QCOMPARE(chart.LineCount(), 3);
    QCOMPARE(chart.PointCount(), 3 + 4 + 1);
    QVERIFY(chart.chart()->legend()->isVisible());
    // The legend lays its markers out when events are next served.
    QApplication::processEvents();
    QStringList names;
    QList<QColor> colours;
    for (QLegendMarker* marker : chart.chart()->legend()->markers())
        if (marker->isVisible()) {
            names << marker->label();
            colours << static_cast<QLineSeries*>(marker->series())->color();
        }
    QCOMPARE(names, QStringList({"a.com", "b.org", "c.net"}));
    QCOMPARE(colours[0], QColor(0, 31, 210));
    QVERIFY(colours[1] != colours[0] && colours[2] != colours[0] && colours[2] != colours[1]);
    for (QAbstractSeries* series : chart.chart()->series())
        QVERIFY(static_cast<QLineSeries*>(series)->pointsVisible());

    chart.Clear();
    QCOMPARE(chart.PointCount(), 0);
    QVERIFY(!chart.chart()->legend()->isVisible());
}

// The legend names the first lines and counts the others in one entry; every line is drawn.
void HistoryChartTest::legendOfManySites() {
    TShownChart shown;
    THistoryChart& chart = shown.Chart;
    QStringList sites;
    for (int i = 1; i <= 15; ++i) {
        sites << QStringLiteral("site%1.com").arg(i);
        shown.Draw(sites.back().toStdString(), {i * 10, i * 10 + 1});
    }
    QCOMPARE(chart.LineCount(), 15);
    QCOMPARE(chart.PointCount(), 30);
    QApplication::processEvents();
    QStringList names;
    for (QLegendMarker* marker : chart.chart()->legend()->markers())
        if (marker->isVisible())
            names << marker->label();
    QCOMPARE(names, sites.mid(0, 6) << QStringLiteral("+9"));

    chart.Clear();
    shown.Draw("a.com", {1});
    shown.Draw("b.com", {2});
    QApplication::processEvents();
    names.clear();
    for (QLegendMarker* marker : chart.chart()->legend()->markers())
        if (marker->isVisible())
            names << marker->label();
    QCOMPARE(names, QStringList({"a.com", "b.com"}));
}

// Pointing at a point tips its site, date and figure; pointing elsewhere tips nothing.
void HistoryChartTest::pointTip() {
    TShownChart shown;
    THistoryChart& chart = shown.Chart;
    // The last three days: the date axis runs on to today, and points a day apart stay apart.
    const QDate today = QDate::currentDate();
    const int first = static_cast<int>(QDate(2026, 1, 1).daysTo(today)) - 1;
    shown.Draw("www.alpha.com", {1000, 1200}, first);
    shown.Draw("beta.org", {25150000000}, first + 2);
    const auto day = [&](int ABack) { return today.addDays(-ABack).toString(Qt::ISODate); };
    const struct {
        int Point;
        QString Tip;
    } cases[] = {
        {0, QStringLiteral("www.alpha.com\n%1：1,000").arg(day(2))},
        {1, QStringLiteral("www.alpha.com\n%1：1,200").arg(day(1))},
        {2, QStringLiteral("beta.org\n%1：25,150,000,000").arg(day(0))},
    };
    for (const auto& c : cases) {
        QTest::mouseMove(chart.viewport(), chart.PointPosition(c.Point) + QPoint(2, -2));
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), c.Tip);
    }
    QTest::mouseMove(chart.viewport(), QPoint(2, 2));
    QTRY_VERIFY(!QToolTip::isVisible());
}

VESK_GUI_TEST(HistoryChartTest);

} // namespace vesk::test

#include "HistoryChartTest.moc"
