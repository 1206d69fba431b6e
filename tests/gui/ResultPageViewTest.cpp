// 查看原始页面 of a position: the archived result pages of a keyword's latest query, read
// again as a run reads them, with the site's result highlighted and the results listed.

#include "ArchivedPages.h"
#include "GuiTest.h"

#include "gui/ResultPageView.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>

namespace vesk::test {
namespace {

// An advertisement for the site above the organic results: no result of its own, though it
// names the site's host first on the page.
std::string WithAd(std::string APage) {
    const std::string list = "<ol id=\"b_results\">\n";
    APage.insert(APage.find(list) + list.size(),
                 "<li class=\"b_ad\"><h2><a href=\"https://www.mine.example/ad\">Ad</a></h2>"
                 "<cite>https://www.mine.example</cite></li>\n");
    return APage;
}

} // namespace

class ResultPageViewTest : public QObject {
    Q_OBJECT

private slots:
    void matchOnTheSecondPage();
    void failedQuery();
    void nothingArchived();
};

// The latest query read two pages and found the site 4th on page 2: place 14. That page shows
// first, the organic result highlighted, not the advertisement that names the site before it;
// page 1 and another result are chosen as a user chooses them.
void ResultPageViewTest::matchOnTheSecondPage() {
    TArchivedPages archived;
    // An earlier query found the site 9th on page 2; it is no part of the latest one.
    archived.Record("seo", 1, BingPage(ResultHosts(1)));
    archived.Record("seo", 2, BingPage(ResultHosts(2, 9)));
    archived.Record("seo", 1, BingPage(ResultHosts(1)));
    archived.Record("seo", 2, WithAd(BingPage(ResultHosts(2, 4))));

    TResultPageView view(nullptr);
    QVERIFY(view.Show(archived.Archive, archived.Config, archived.Seo, "bing"));
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.windowTitle(), QStringLiteral("mine.example “seo” 必应 · 结果页面"));
    QCOMPARE(view.lblOutcome->text(),
             QStringLiteral("排名：第 14 名（https://www.mine.example/kw）"));
    QCOMPARE(view.cbPage->count(), 2);
    QCOMPARE(view.cbPage->currentText(), QStringLiteral("第 2 页"));
    QVERIFY(view.lblFacts->text().endsWith(QStringLiteral("结果：读到 10 个结果")));
    QCOMPARE(Column(*view.lvResults, 0),
             QStringList({"11", "12", "13", "14", "15", "16", "17", "18", "19", "20"}));
    QCOMPARE(Column(*view.lvResults, 1)[3], QStringLiteral("https://www.mine.example/kw"));
    QCOMPARE(Column(*view.lvResults, 2), QStringList({"", "", "", "本站", "", "", "", "", "", ""}));
    QCOMPARE(view.lvResults->currentItem(), view.lvResults->topLevelItem(3));
    QCOMPARE(view.lblSkipped->text(), QStringLiteral("另有 1 个非自然结果未计入"));
    const QString mark = Highlighted(*view.txtPage);
    QVERIFY2(mark.startsWith(QStringLiteral(
                 "<li class=\"b_algo\"><h2><a href=\"https://www.mine.example/kw\"")),
             qPrintable(mark));
    QVERIFY(!mark.contains(QStringLiteral("/ad\"")));

    // Page 1: none of the site's, nothing highlighted until a result is chosen.
    view.cbPage->setFocus();
    QTest::keyClick(view.cbPage, Qt::Key_Up);
    QCOMPARE(view.cbPage->currentText(), QStringLiteral("第 1 页"));
    QCOMPARE(Column(*view.lvResults, 0).first(), QStringLiteral("1"));
    QCOMPARE(Column(*view.lvResults, 2).join(QString()), QString());
    QCOMPARE(Highlighted(*view.txtPage), QString());
    QTreeWidgetItem* third = view.lvResults->topLevelItem(2);
    QTest::mouseClick(view.lvResults->viewport(), Qt::LeftButton, {},
                      view.lvResults->visualItemRect(third).center());
    QVERIFY(Highlighted(*view.txtPage).contains(QStringLiteral("https://r13.example/kw")));
    QVERIFY(!Highlighted(*view.txtPage).contains(QStringLiteral("r14.example")));
}

// The latest query's first page failed: the run's reason, and no results.
void ResultPageViewTest::failedQuery() {
    TArchivedPages archived;
    archived.Record("blog", 1, BingPage(ResultHosts(1, 2)));
    archived.Record("blog", 1, "", 503);
    TResultPageView view(nullptr);
    QVERIFY(view.Show(archived.Archive, archived.Config, archived.Blog, "bing"));
    QCOMPARE(view.lblOutcome->text(), QStringLiteral("失败：服务器返回错误 HTTP 503"));
    QCOMPARE(view.cbPage->count(), 1);
    QVERIFY(!view.cbPage->isEnabled());
    QVERIFY2(view.lblFacts->text().endsWith(QStringLiteral("结果：失败：服务器返回错误 HTTP 503")),
             qPrintable(view.lblFacts->text()));
    QCOMPARE(view.lvResults->topLevelItemCount(), 0);
}

// Without a page of the keyword, or a definition of the engine, the user is told so.
void ResultPageViewTest::nothingArchived() {
    TArchivedPages archived;
    archived.Record("seo", 1, BingPage(ResultHosts(1, 2)));
    const struct {
        const TKeyword* Keyword;
        std::string Engine;
        QString Message;
    } cases[] = {
        {&archived.Blog, "bing", QStringLiteral("没有保存 mine.example “blog” 必应 的结果页面")},
        {&archived.Seo, "baidu", QStringLiteral("config.xml 中没有 baidu 的排名定义")},
    };
    for (const auto& c : cases) {
        TModalAnswerer modal;
        modal.Button(true);
        TResultPageView view(nullptr);
        QVERIFY(!view.Show(archived.Archive, archived.Config, *c.Keyword, c.Engine));
        QCOMPARE(modal.Seen().size(), size_t{1});
        QCOMPARE(modal.Seen()[0].Text, c.Message);
        QVERIFY(!view.isVisible());
    }
}

VESK_GUI_TEST(ResultPageViewTest);

} // namespace vesk::test

#include "ResultPageViewTest.moc"
