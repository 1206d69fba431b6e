// 竞争对手 of a keyword: the top hosts of its latest reading beside the previous day's, from a
// real history store.

#include "GuiTest.h"
#include "KeywordPositions.h"

#include "gui/CompetitorsDialog.h"

#include <QLabel>
#include <QTest>
#include <QTreeWidget>

namespace vesk::test {
namespace {

const TKeyword kSeo{"a.com", "seo", {}, {TSiteMatch::smDomain, "a.com"}};

// Each line's cells joined by "|".
QStringList Lines(const QTreeWidget& AList) {
    QStringList lines;
    for (int i = 0; i < AList.topLevelItemCount(); ++i) {
        QStringList cells;
        for (int column = 0; column < AList.columnCount(); ++column)
            cells << AList.topLevelItem(i)->text(column);
        lines << cells.join(QLatin1Char('|'));
    }
    return lines;
}

} // namespace

class CompetitorsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void latestBesideThePreviousDay();
    void oneDayRead();
    void nothingRead();
};

// Yesterday's query failed and read no hosts: today is compared with the day before. Hosts
// that moved up and down, a newcomer, one that left and one that stayed; the site's own host
// marked; a host listed twice counts at its first place, a result without a host not at all.
void CompetitorsDialogTest::latestBesideThePreviousDay() {
    TKeywordStore kept({"seo"});
    kept.Save("seo", "baidu", 2, FoundAt(2, {"x.com", "www.a.com", "y.com", "z.com", "q.com"}));
    kept.Save("seo", "baidu", 1, FailedWith("HTTP 503"));
    kept.Save("seo", "baidu", 0,
              NotInTop(50, {"y.com", "x.com", "new.com", "www.a.com", "q.com", "y.com", ""}));
    // Another engine's hosts are no part of it.
    kept.Save("seo", "bing", 0, FoundAt(1, {"bing-only.com"}));

    TCompetitorsDialog dialog(nullptr);
    QVERIFY(dialog.Show(kept.Positions(), kSeo, "baidu"));
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("a.com “seo” 百度 · 竞争对手"));
    QCOMPARE(dialog.lblDays->text(),
             QStringLiteral("现在：%1　之前：%2")
                 .arg(QDate::currentDate().toString(Qt::ISODate),
                      QDate::currentDate().addDays(-2).toString(Qt::ISODate)));
    QCOMPARE(Lines(*dialog.lvHosts), QStringList({
                                         "y.com|1|3|↑2|",
                                         "x.com|2|1|↓1|",
                                         "new.com|3|-|新|",
                                         "www.a.com|4|2|↓2|本站",
                                         "q.com|5|5||",
                                         "z.com|-|4|出|",
                                     }));
    QVERIFY(dialog.lvHosts->topLevelItem(3)->font(0).bold());
    QVERIFY(!dialog.lvHosts->topLevelItem(0)->font(0).bold());
}

// A keyword read on one day only has nothing to compare with: places now, no moves. Two
// readings of that day are one day.
void CompetitorsDialogTest::oneDayRead() {
    TKeywordStore kept({"seo"});
    kept.Save("seo", "bing", 0, FoundAt(1, {"a.com", "b.com"}));
    TCompetitorsDialog dialog(nullptr);
    QVERIFY(dialog.Show(kept.Positions(), kSeo, "bing"));
    QCOMPARE(dialog.lblDays->text(), QStringLiteral("现在：%1　之前：没有更早的记录")
                                         .arg(QDate::currentDate().toString(Qt::ISODate)));
    QCOMPARE(Lines(*dialog.lvHosts), QStringList({"a.com|1|-||本站", "b.com|2|-||"}));
}

// No reading at all, or only failed ones: the user is told, and no list opens.
void CompetitorsDialogTest::nothingRead() {
    TKeywordStore kept({"seo"});
    kept.Save("seo", "bing", 1, FailedWith("HTTP 503"));
    for (const char* engine : {"baidu", "bing"}) {
        TModalAnswerer modal;
        modal.Button(true);
        TCompetitorsDialog dialog(nullptr);
        QVERIFY(!dialog.Show(kept.Positions(), kSeo, engine));
        QCOMPARE(modal.Seen().size(), size_t{1});
        QCOMPARE(modal.Seen()[0].Text,
                 QStringLiteral("还没有 a.com “seo” %1 的排名结果")
                     .arg(QString::fromUtf8(engine == std::string("baidu") ? "百度" : "必应")));
        QVERIFY(!dialog.isVisible());
    }
}

VESK_GUI_TEST(CompetitorsDialogTest);

} // namespace vesk::test

#include "CompetitorsDialogTest.moc"
