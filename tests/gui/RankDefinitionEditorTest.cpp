// 测试定义… for a rank definition: the workbench reads the keyword's latest archived result
// page again as the user types, lists the results with the site's highlighted, and 保存 writes
// the rank definition into config.xml, every other byte kept.

#include "ArchivedPages.h"
#include "GuiTest.h"

#include "gui/RankDefinitionEditor.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace vesk::test {

class RankDefinitionEditorTest : public QObject {
    Q_OBJECT

private slots:
    void readAgainAsTheUserTypes();
    void saveWritesTheRankDefinition();
    void noPageToTry();
};

// The site 3rd on page 1 of the latest query, then the fields changed key by key: a broken
// results expression and a place count out of range show the fault, a skip expression that
// takes the site's block out leaves the site out of the list.
void RankDefinitionEditorTest::readAgainAsTheUserTypes() {
    TArchivedPages archived;
    archived.Record("seo", 1, BingPage(ResultHosts(1, 3)));
    TRankDefinitionEditor editor(nullptr, archived.Dir.File("config.xml"),
                                 *archived.Config.FindRank("bing"), archived.Seo, archived.Archive);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QCOMPARE(editor.windowTitle(), QStringLiteral("测试定义 · 必应排名"));
    QCOMPARE(editor.Field("perpage")->text(), QStringLiteral("10"));
    QCOMPARE(editor.lblOutcome->text(), QStringLiteral("读到 10 个结果，本站第 3 名"));
    QCOMPARE(Column(*editor.lvResults, 0).first(), QStringLiteral("1"));
    QCOMPARE(Column(*editor.lvResults, 2),
             QStringList({"", "", "本站", "", "", "", "", "", "", ""}));
    QVERIFY2(Highlighted(*editor.txtAnswer)
                 .startsWith(QStringLiteral(
                     "<li class=\"b_algo\"><h2><a href=\"https://www.mine.example/kw\"")),
             qPrintable(Highlighted(*editor.txtAnswer)));

    QLineEdit* results = editor.Field("results");
    QTest::keyClicks(results, QStringLiteral("("));
    QVERIFY2(editor.lblOutcome->text().startsWith(QStringLiteral("定义错误：results")),
             qPrintable(editor.lblOutcome->text()));
    QCOMPARE(editor.lvResults->topLevelItemCount(), 0);
    QCOMPARE(Highlighted(*editor.txtAnswer), QString());
    QTest::keyClick(results, Qt::Key_Backspace);
    QCOMPARE(editor.lblOutcome->text(), QStringLiteral("读到 10 个结果，本站第 3 名"));

    QLineEdit* perPage = editor.Field("perpage");
    perPage->selectAll();
    QTest::keyClicks(perPage, QStringLiteral("0"));
    QVERIFY2(editor.lblOutcome->text().startsWith(QStringLiteral("定义错误：")),
             qPrintable(editor.lblOutcome->text()));
    perPage->selectAll();
    QTest::keyClicks(perPage, QStringLiteral("10"));

    QLineEdit* skip = editor.Field("skip");
    skip->selectAll();
    QTest::keyClicks(skip, QStringLiteral("mine\\.example"));
    QCOMPARE(editor.lblOutcome->text(), QStringLiteral("读到 9 个结果，本站不在其中"));
    QCOMPARE(Column(*editor.lvResults, 2).join(QString()), QString());
    QCOMPARE(Highlighted(*editor.txtAnswer), QString());
}

// 保存 writes the fields into the rank element of the engine; the rest of config.xml stays byte
// for byte, and the file reads back as saved. Saved, it closes without asking.
void RankDefinitionEditorTest::saveWritesTheRankDefinition() {
    TArchivedPages archived;
    archived.Record("seo", 1, BingPage(ResultHosts(1, 3)));
    const std::string file = archived.Dir.File("config.xml");
    const std::string before = ReadFile(file);
    const size_t element = before.find("<rank name=\"bing\"");
    const size_t elementEnd = before.find("/>", element) + 2;
    TRankDefinitionEditor editor(nullptr, file, *archived.Config.FindRank("bing"), archived.Seo,
                                 archived.Archive);
    const QSignalSpy saved(&editor, &TDefinitionWorkbench::Saved);
    editor.show();
    editor.Field("depth")->selectAll();
    QTest::keyClicks(editor.Field("depth"), QStringLiteral("3"));
    editor.Field("empty")->selectAll();
    QTest::keyClicks(editor.Field("empty"), QStringLiteral("<b>no results</b> & \"none\""));
    QTest::mouseClick(editor.btnSave, Qt::LeftButton);
    QCOMPARE(saved.count(), 1);
    QVERIFY(editor.lblOutcome->text().endsWith(QStringLiteral("已保存")));

    const std::string after = ReadFile(file);
    QVERIFY(after.starts_with(before.substr(0, element)));
    QVERIFY(after.ends_with(before.substr(elementEnd)));
    TConfig config;
    config.LoadFromFile(file);
    TRankDefinition expected = *archived.Config.FindRank("bing");
    expected.Depth = 3;
    expected.Empty = "<b>no results</b> & \"none\"";
    QVERIFY(RankAttributes(*config.FindRank("bing")) == RankAttributes(expected));
    QCOMPARE(config.GetItem(config.IndexOf("baidu"))->Ex(), std::string("count=(\\d+)"));

    TModalAnswerer modal;
    editor.close();
    QVERIFY(!editor.isVisible());
    QCOMPARE(modal.Seen().size(), size_t{0});
}

// Without a page of the keyword the workbench says so; a failed page shows the run's reason.
void RankDefinitionEditorTest::noPageToTry() {
    TArchivedPages archived;
    archived.Record("blog", 1, "", 503);
    const struct {
        const TKeyword* Keyword;
        QString Facts;
        QString Outcome;
    } cases[] = {
        {&archived.Seo, QStringLiteral("没有保存 mine.example “seo” 必应 的结果页面"),
         QStringLiteral("没有保存的页面可试")},
        {&archived.Blog,
         QStringLiteral("mine.example 的页面，http://127.0.0.1/s?q=blog&page=1，状态 503"),
         QStringLiteral("失败：服务器返回错误 HTTP 503")},
    };
    for (const auto& c : cases) {
        TRankDefinitionEditor editor(nullptr, archived.Dir.File("config.xml"),
                                     *archived.Config.FindRank("bing"), *c.Keyword,
                                     archived.Archive);
        QCOMPARE(editor.lblFacts->text(), c.Facts);
        QCOMPARE(editor.lblOutcome->text(), c.Outcome);
        QCOMPARE(editor.lvResults->topLevelItemCount(), 0);
    }
}

VESK_GUI_TEST(RankDefinitionEditorTest);

} // namespace vesk::test

#include "RankDefinitionEditorTest.moc"
