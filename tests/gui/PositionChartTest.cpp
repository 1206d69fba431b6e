// The chart of keyword positions, drawn from a real history store: lines of two keywords with
// a day not in the top places and a failed day, the best place drawn highest, the tips of the
// gap marks, and the picture saved from its menu.

#include "GuiTest.h"
#include "KeywordPositions.h"

#include "gui/PositionChart.h"

#include <QGraphicsTextItem>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QMenu>
#include <QTest>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>

namespace vesk::test {
namespace {

QString Day(int ADaysBack) {
    return QDate::currentDate().addDays(-ADaysBack).toString(Qt::ISODate);
}

// The labels printed left of the plot, top to bottom.
QStringList ValueLabels(THistoryChart& AChart) {
    QApplication::processEvents();
    const QRectF plot = AChart.chart()->plotArea();
    std::vector<std::pair<qreal, QString>> labels;
    for (QGraphicsItem* item : AChart.scene()->items())
        if (const auto* text = dynamic_cast<QGraphicsTextItem*>(item);
            text && text->isVisible() && !text->toPlainText().isEmpty() &&
            text->sceneBoundingRect().right() <= plot.left() + 1)
            labels.emplace_back(text->sceneBoundingRect().center().y(), text->toPlainText());
    std::sort(labels.begin(), labels.end());
    QStringList texts;
    for (const auto& label : labels)
        texts << label.second;
    return texts;
}

QStringList LegendNames(THistoryChart& AChart) {
    QApplication::processEvents();
    QStringList names;
    for (QLegendMarker* marker : AChart.chart()->legend()->markers())
        if (marker->isVisible())
            names << marker->label();
    return names;
}

} // namespace

class PositionChartTest : public QObject {
    Q_OBJECT

private slots:
    void twoKeywordsWithGaps();
    void oneLine();
    void savePicture();
};

// "seo" found on three days, not in the top 50 on one and failed on another; "blog" found on
// every day. Places run downwards from 1, the gaps sit on the bottom edge below every place,
// and each gap mark tips why it is one.
void PositionChartTest::twoKeywordsWithGaps() {
    TKeywordStore kept({"seo", "blog"});
    kept.Save("seo", "baidu", 4, FoundAt(3));
    kept.Save("seo", "baidu", 3, FoundAt(5));
    kept.Save("seo", "baidu", 2, NotInTop(50));
    kept.Save("seo", "baidu", 1, FailedWith("HTTP 503"));
    kept.Save("seo", "baidu", 0, FoundAt(2));
    for (int back = 0; back <= 4; ++back)
        kept.Save("blog", "baidu", back, FoundAt(8 + back));
    // Another engine's rows are no part of a line of Baidu.
    kept.Save("seo", "bing", 2, FoundAt(40));

    TPositionChartWindow window(nullptr);
    window.resize(860, 420);
    window.Show(kept.Positions(), {{"a.com", "seo", "baidu"}, {"a.com", "blog", "baidu"}});
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    THistoryChart& chart = *window.chtPositions;
    QCOMPARE(window.windowTitle(), QStringLiteral("a.com 排名曲线"));
    QCOMPARE(chart.LineCount(), 2);
    QCOMPARE(chart.PointCount(), 3 + 5);
    // "seo" breaks at its gaps: before them, and after.
    QCOMPARE(chart.StretchCount(), 2 + 1);
    QCOMPARE(chart.GapCount(), 2);
    QCOMPARE(LegendNames(chart), QStringList({"“seo” 百度", "“blog” 百度"}));

    // 1 at the top, whole numbers evenly down to below the worst place, 12.
    const QStringList labels = ValueLabels(chart);
    QVERIFY2(labels.size() >= 2 && labels.first() == "1", qPrintable(labels.join(' ')));
    const int step = labels[1].toInt() - labels[0].toInt();
    QVERIFY2(step > 0, qPrintable(labels.join(' ')));
    for (int i = 1; i < labels.size(); ++i) {
        bool whole = false;
        QCOMPARE(labels[i].toInt(&whole) - labels[i - 1].toInt(), step);
        QVERIFY(whole);
    }
    QVERIFY2(labels.last().toInt() > 12, qPrintable(labels.join(' ')));

    // Points of "seo": 3, 5, then 2; a better place is drawn higher.
    QVERIFY(chart.PointPosition(2).y() < chart.PointPosition(0).y());
    QVERIFY(chart.PointPosition(0).y() < chart.PointPosition(1).y());
    int lowestPoint = 0;
    for (int i = 0; i < chart.PointCount(); ++i)
        lowestPoint = std::max(lowestPoint, chart.PointPosition(i).y());
    for (int i = 0; i < chart.GapCount(); ++i)
        QVERIFY(chart.GapPosition(i).y() > lowestPoint);
    QCOMPARE(chart.GapPosition(0).y(), chart.GapPosition(1).y());

    const struct {
        QPoint At;
        QString Tip;
    } tips[] = {
        {chart.GapPosition(0), QStringLiteral("“seo” 百度\n%1：50名外").arg(Day(2))},
        {chart.GapPosition(1),
         QStringLiteral("“seo” 百度\n%1：失败：服务器返回错误 HTTP 503").arg(Day(1))},
        {chart.PointPosition(2), QStringLiteral("“seo” 百度\n%1：2").arg(Day(0))},
    };
    for (const auto& tip : tips) {
        QTest::mouseMove(chart.viewport(), tip.At + QPoint(2, -2));
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tip.Tip);
    }
}

// One keyword on one engine names itself in the title, and needs no legend; a keyword without
// rows draws nothing.
void PositionChartTest::oneLine() {
    TKeywordStore kept({"seo", "blog"});
    kept.Save("seo", "bing", 1, FoundAt(7));
    TPositionChartWindow window(nullptr);
    const struct {
        TPositionLine Line;
        QString Title;
        int Points;
    } cases[] = {
        {{"a.com", "seo", "bing"}, QStringLiteral("a.com “seo” 必应排名曲线"), 1},
        {{"a.com", "blog", "baidu"}, QStringLiteral("a.com “blog” 百度排名曲线"), 0},
    };
    for (const auto& c : cases) {
        window.Show(kept.Positions(), {c.Line});
        QCOMPARE(QString::fromStdString(window.chtPositions->Title()), c.Title);
        QCOMPARE(window.chtPositions->PointCount(), c.Points);
        QVERIFY(!window.chtPositions->chart()->legend()->isVisible());
        QCOMPARE(window.actSaveChart->isEnabled(), c.Points > 0);
    }
}

// "保存图片…" of the chart's menu writes the chart into the PNG file chosen, named after the
// title; a day with only a gap is something to save too.
void PositionChartTest::savePicture() {
    TKeywordStore kept({"seo"});
    kept.Save("seo", "baidu", 1, NotInTop(50));
    TPositionChartWindow window(nullptr);
    window.Show(kept.Positions(), {{"a.com", "seo", "baidu"}});
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.actSaveChart->text(), QStringLiteral("保存图片…"));
    QVERIFY(window.pmChart->actions().contains(window.actSaveChart));
    QVERIFY(window.actSaveChart->isEnabled());
    TModalAnswerer modal;
    const QString file = QString::fromStdString(kept.Dir.File("seo.png"));
    modal.ChooseFile(file);
    window.actSaveChart->trigger();
    QCOMPARE(modal.Seen().size(), size_t{1});
    QVERIFY(modal.Seen()[0].Text.endsWith(QStringLiteral("/a.com “seo” 百度排名曲线.png")));
    QImage image;
    QVERIFY(image.load(file, "PNG"));
    QCOMPARE(image.size(), window.chtPositions->size() * window.chtPositions->devicePixelRatio());
}

VESK_GUI_TEST(PositionChartTest);

} // namespace vesk::test

#include "PositionChartTest.moc"
