// The keyword view of the main window driven as a user would: keywords added and imported, a
// run of figures and positions against a local HTTP server, the positions' texts and tips,
// sorting and filtering, engines per keyword, deleting, exporting and saving, on a program
// folder in a temporary directory.

#include "ArchivedPages.h"
#include "GuiTest.h"

#include "core/frame/VeskFrame.h"
#include "core/store/Database.h"
#include "core/store/HistoryStore.h"
#include "gui/CompetitorsDialog.h"
#include "gui/KeywordPanel.h"
#include "gui/RankDefinitionEditor.h"
#include "gui/ResultPageView.h"
#include "gui/UMain.h"
#include "support/LocalHttpServer.h"
#include "support/ResultPages.h"
#include "support/TempDir.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <chrono>
#include <functional>

namespace vesk::test {
namespace {

constexpr int kRunTimeoutMs = 60000;
const std::string kSite = "mine.example";

// A program folder: Baidu's figure and Bing's positions (and, with ABaidu, Baidu's positions)
// asked of a local server, two sites, and a database that keeps AKeywords of mine.example.
class TKeywordFolder {
public:
    explicit TKeywordFolder(const std::vector<std::string>& AKeywords = {}, bool ABaidu = false) {
        std::string config =
            FigureAndRankConfig(Server.Url("/baidu/%s"), Server.Url("/bing/%s/%r"));
        if (ABaidu)
            config.insert(config.find("</config>"),
                          ShippedRankElement("baidu", Server.Url("/bd/%s/%p")) + "\n");
        WriteTwoSiteFolder(Dir, Server, config);
        if (!AKeywords.empty())
            Store()->Positions().AddKeywords(kSite, AKeywords, {}, {TSiteMatch::smDomain, kSite});
    }

    std::unique_ptr<THistoryStore> Store() const {
        return OpenHistoryStore(Dir.File(kHistoryDatabaseName));
    }

    // Tea on page 2 at 13; oolong first; green nowhere in the five pages read; black fails.
    void ServePages() {
        Server.Page("/bing/tea/1", BingPage(ResultHosts(1)));
        Server.Page("/bing/tea/11", BingPage(ResultHosts(2, 3)));
        Server.Page("/bing/oolong/1", BingPage(ResultHosts(1, 1)));
        for (int page = 1; page <= 5; ++page)
            Server.Page("/bing/green/" + std::to_string(page * 10 - 9),
                        BingPage(ResultHosts(page)));
        Server.Page("/bing/black/1", "busy", 503);
    }

    TempDir Dir;
    LocalHttpServer Server;
};

class TWindow {
public:
    explicit TWindow(const TKeywordFolder& AFolder) : Window(AFolder.Dir.Path(), "", "") {
        Window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Window));
    }
    TFrmMain Window;
    TKeywordPanel& Panel() { return *Window.Keywords; }
    const TKeywordModel& Model() { return Window.Keywords->Model(); }

    // Brings the keyword view's tab to the front, as a click on it does.
    void ShowKeywordTab() {
        QTabBar& tabs = *Window.History->tabLower->tabBar();
        QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(1).center());
        QCOMPARE(Window.History->tabLower->currentWidget(), Window.Keywords);
    }

    // Selects the sites' rows in the site list, as a click and Ctrl+clicks would.
    void SelectSites(const QStringList& ASites) { test::SelectSites(*Window.lvSearch, ASites); }

    QStringList Column(int AColumn) {
        QStringList texts;
        for (int row = 0; row < Model().rowCount(); ++row)
            texts << Model().data(Model().index(row, AColumn), Qt::DisplayRole).toString();
        return texts;
    }

    int RowOf(const QString& AKeyword) { return Column(Model().KeywordColumn()).indexOf(AKeyword); }

    QString Tip(const QString& AKeyword, int AColumn) {
        return Model().data(Model().index(RowOf(AKeyword), AColumn), Qt::ToolTipRole).toString();
    }

    void SelectKeywords(const QStringList& AKeywords) {
        QTreeView& view = *Panel().lvKeywords;
        view.clearSelection();
        for (const QString& keyword : AKeywords)
            view.selectionModel()->select(Model().index(RowOf(keyword), 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Opens the keyword view's pop-up menu on a cell, as a right click does, and closes it.
    void MenuOn(int ARow, int AColumn) {
        QTreeView& view = *Panel().lvKeywords;
        const QPoint pos = view.visualRect(Model().index(ARow, AColumn)).center();
        QContextMenuEvent menu(QContextMenuEvent::Mouse, pos, view.viewport()->mapToGlobal(pos));
        QApplication::sendEvent(view.viewport(), &menu);
        QTRY_VERIFY(Panel().pmKeywords->isVisible());
        Panel().pmKeywords->close();
    }

    // Starts a run of what AContent names (an entry of cbRunContent) and waits for its end.
    void Run(const QString& AContent) {
        Window.cbRunContent->setCurrentText(AContent);
        QTest::mouseClick(Window.rzbtbtn1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Window.lblProgress->text().startsWith(QStringLiteral("完成")),
                                 kRunTimeoutMs);
    }
};

} // namespace

class KeywordViewTest : public QObject {
    Q_OBJECT

private slots:
    void addAndImportKeywords();
    void runFiguresAndPositions();
    void queryAndRetryPositions();
    void sortAndFilter();
    void severalSites();
    void positionCellMenu();
    void cellCommandsAndChart();
    void deleteAsksNamingStoredRows();
    void enginesPerKeyword();
    void exportKeywordTable();
    void stopEndsRankQueries();
    void unsavedPositionsAskBeforeClosing();
    void fitsAt1280();
};

// Several keywords at once, one a line, one a duplicate named; then a CSV file's first column,
// with its title line left out; both kept in the database.
void KeywordViewTest::addAndImportKeywords() {
    TKeywordFolder folder;
    TWindow w(folder);
    TModalAnswerer modal;
    QAction& add = *w.Panel().actAddKeywords;
    QVERIFY(!add.isEnabled());
    QCOMPARE(add.toolTip(), QStringLiteral("添加关键词… (Ctrl+K)\n不可用：没有选中站点"));
    w.SelectSites({"mine.example"});
    QVERIFY(add.isEnabled());
    // The history list stays in front until the keyword view's tab is chosen.
    QCOMPARE(w.Window.History->tabLower->currentWidget(), w.Window.History->lvRecord);
    QCOMPARE(w.Window.History->tabLower->tabText(1), QStringLiteral("关键词排名"));

    modal.Input(QStringLiteral("tea\n  oolong  \nTEA\n\n"));
    modal.Button(true);
    add.trigger();
    QVERIFY(modal.Seen()[0].Input);
    QCOMPARE(modal.Seen()[0].Text, QStringLiteral("为 mine.example 添加关键词，每行一个："));
    QCOMPARE(modal.Seen()[1].Text,
             QStringLiteral("已为 mine.example 添加 2 个关键词。\n\n没有添加的 1 个：\n"
                            "关键词“TEA”重复了"));
    QCOMPARE(w.Column(0), QStringList({"tea", "oolong"}));
    // Never ranked yet: said so, never blank.
    QCOMPARE(w.Column(1), QStringList({"未查询", "未查询"}));

    const std::string csv = folder.Dir.File("keywords.csv");
    WriteFile(csv, "keyword,note\r\ngreen,1\r\n\"black, tea\",2\r\noolong,3\r\n");
    modal.ChooseFile(QString::fromStdString(csv));
    modal.Button(true);
    w.Panel().actImportKeywords->trigger();
    QCOMPARE(modal.Seen().back().Text,
             QStringLiteral("已为 mine.example 添加 2 个关键词。\n\n没有添加的 1 个：\n"
                            "关键词“oolong”重复了"));
    QCOMPARE(w.Column(0), QStringList({"tea", "oolong", "green", "black, tea"}));
    QCOMPARE(folder.Store()->Positions().Keywords({kSite}).size(), size_t{4});
    QCOMPARE(modal.Pending(), 0);
}

// 收录和排名 runs both: the figures, and each keyword's position with its change against the
// position stored, not-in-top-N and failures as such; the status line counts result pages;
// saving stores the positions.
void KeywordViewTest::runFiguresAndPositions() {
    TKeywordFolder folder({"tea", "oolong", "green", "black"});
    folder.ServePages();
    folder.Store()->Positions().SavePositions(
        {{kSite, "tea", "bing", Now() - std::chrono::days(1), FoundAt(20)}});
    TWindow w(folder);
    TModalAnswerer modal;
    w.SelectSites({"mine.example"});
    QCOMPARE(w.Column(1), QStringList({"20", "未查询", "未查询", "未查询"}));
    w.Run(QStringLiteral("收录和排名"));
    QCOMPARE(w.Window.lblProgress->text(),
             QStringLiteral("完成 2/2，失败 0；排名 4/4，失败 1，已读 8 个结果页"));
    QCOMPARE(w.Window.lvSearch->Model().Cell(0, 4), QStringLiteral("1,500"));
    QCOMPARE(w.Column(1), QStringList({"13↑+7", "1", "50名外", "失败"}));
    QCOMPARE(w.Column(2), QStringList({"13", "1", "", ""}));
    QCOMPARE(w.Column(3), QStringList({"www.mine.example/kw", "www.mine.example/kw", "", ""}));
    QCOMPARE(w.Tip("tea", 3), QStringLiteral("https://www.mine.example/kw"));
    QCOMPARE(w.Tip("black", 1), QStringLiteral("服务器返回错误 HTTP 503"));
    QVERIFY(!w.Column(4).first().isEmpty());
    QCOMPARE(w.Model().headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("必应排名"));

    modal.Button(true);
    QTest::mouseClick(w.Window.rzbtbtn3, Qt::LeftButton);
    QCOMPARE(modal.Seen().back().Text, QStringLiteral("确定保存结果"));
    QCOMPARE(w.Window.lblProgress->text(),
             QStringLiteral("已保存 2 个站点的 2 个结果和 4 个关键词排名"));
    QVERIFY(!w.Window.Vesk()->UnsavedResults());
    const std::vector<TPositionRow> tea =
        folder.Store()->Positions().KeywordHistory(kSite, "tea", "bing");
    QCOMPARE(tea.size(), size_t{2});
    QCOMPARE(tea.back().Outcome.Position, 13);
    QCOMPARE(folder.Store()->Positions().PositionCount(), 5);
}

// 查询排名 (F6) queries the keywords selected, or every one shown; 重试失败项 (Shift+F6) the failed
// ones alone, and so does the site list's 重试失败项 besides the failed figures.
void KeywordViewTest::queryAndRetryPositions() {
    TKeywordFolder folder({"tea", "oolong", "black"});
    folder.ServePages();
    TWindow w(folder);
    w.SelectSites({"mine.example"});
    w.ShowKeywordTab();
    // Whether each keyword's first page was asked for since ABefore.
    const auto requests = [&](const std::vector<size_t>& ABefore) {
        QString asked;
        size_t i = 0;
        for (const char* path : {"/bing/tea/1", "/bing/oolong/1", "/bing/black/1"})
            asked += folder.Server.Requests(path).size() > ABefore[i++] ? '1' : '0';
        return asked;
    };
    const struct {
        QStringList Selected;
        std::function<void()> Command;
        QStringList Positions;
        QString Asked; // which keywords' pages were asked for: tea, oolong, black
    } steps[] = {
        {{"oolong"},
         [&] { QTest::keyClick(w.Panel().lvKeywords, Qt::Key_F6); },
         {"未查询", "1", "未查询"},
         "010"},
        {{},
         [&] { QTest::keyClick(w.Panel().lvKeywords, Qt::Key_F6); },
         {"13", "1↑0", "失败"},
         "111"},
        {{},
         [&] { QTest::keyClick(w.Panel().lvKeywords, Qt::Key_F6, Qt::ShiftModifier); },
         {"13", "1↑0", "失败"},
         "001"},
        {{},
         [&] {
             folder.Server.Page("/bing/black/1", BingPage(ResultHosts(1, 2)));
             w.Window.lvSearch->actRetryFailed->trigger();
         },
         {"13", "1↑0", "2"},
         "001"},
    };
    for (const auto& step : steps) {
        std::vector<size_t> before;
        for (const char* path : {"/bing/tea/1", "/bing/oolong/1", "/bing/black/1"})
            before.push_back(folder.Server.Requests(path).size());
        w.SelectKeywords(step.Selected);
        w.Window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.Window));
        w.Panel().lvKeywords->setFocus();
        step.Command();
        QVERIFY(!w.Window.Vesk()->Search().IsRunFinished());
        QTRY_VERIFY_WITH_TIMEOUT(w.Window.Vesk()->Search().IsRunFinished(), kRunTimeoutMs);
        QCOMPARE(w.Column(1), step.Positions);
        QCOMPARE(requests(before), step.Asked);
    }
    QCOMPARE(w.Panel().actQueryRanks->toolTip(), QStringLiteral("查询排名 (F6)"));
    QCOMPARE(w.Panel().actRetryFailedRanks->toolTip(), QStringLiteral("重试失败项 (Shift+F6)"));
}

// A click on a caption sorts by it, positions before places beyond the pages read, before
// failures; the next click the other way. The filter box narrows the keywords by text.
void KeywordViewTest::sortAndFilter() {
    TKeywordFolder folder({"tea", "oolong", "green", "black", "green tea"});
    folder.ServePages();
    folder.Server.Page("/bing/green+tea/1", BingPage(ResultHosts(1, 5)));
    TWindow w(folder);
    w.SelectSites({"mine.example"});
    w.Run(QStringLiteral("查排名"));
    w.ShowKeywordTab();
    QHeaderView& header = *w.Panel().lvKeywords->header();
    const auto click = [&](int AColumn) {
        QTest::mouseClick(header.viewport(), Qt::LeftButton, {},
                          QPoint(header.sectionViewportPosition(AColumn) + 5, header.height() / 2));
    };
    const struct {
        int Column;
        QStringList Keywords;
    } sorts[] = {
        {1, {"oolong", "green tea", "tea", "green", "black"}},
        {1, {"black", "green", "tea", "green tea", "oolong"}},
        {0, {"black", "green", "green tea", "oolong", "tea"}},
        {0, {"tea", "oolong", "green tea", "green", "black"}},
    };
    for (const auto& sort : sorts) {
        click(sort.Column);
        QCOMPARE(w.Column(0), sort.Keywords);
    }
    QTest::keyClicks(w.Panel().edtKeywordFilter, QStringLiteral("TEA"));
    QCOMPARE(w.Column(0), QStringList({"tea", "green tea"}));
    // A rank query's end repaints the row where the sort and the filter put it.
    w.Window.Vesk()->QueueChosenRanks(
        [](const TKeywordPosition& ARow) { return ARow.Keyword.Text == "green tea"; });
    QTRY_VERIFY_WITH_TIMEOUT(w.Window.Vesk()->Search().IsRunFinished(), kRunTimeoutMs);
    QCOMPARE(w.Column(1), QStringList({"13", "5↑0"}));
    w.Panel().edtKeywordFilter->clear();
    QCOMPARE(w.Column(0).size(), 5);
}

// Several sites selected: their keywords together, with a site column before the keyword.
void KeywordViewTest::severalSites() {
    TKeywordFolder folder({"tea"});
    folder.Store()->Positions().AddKeywords("other.example", {"green"}, {},
                                            {TSiteMatch::smDomain, "other.example"});
    TWindow w(folder);
    w.SelectSites({"mine.example", "other.example"});
    QCOMPARE(w.Model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("站点"));
    QCOMPARE(w.Column(0), QStringList({"mine.example", "other.example"}));
    QCOMPARE(w.Column(1), QStringList({"tea", "green"}));
    w.SelectSites({"other.example"});
    QCOMPARE(w.Column(0), QStringList({"green"}));
}

// The pop-up menu of a position cell names the cell's site, keyword and engine for the commands
// on it; on the keyword's own cell those are off.
void KeywordViewTest::positionCellMenu() {
    TKeywordFolder folder({"tea"});
    TWindow w(folder);
    w.SelectSites({"mine.example"});
    w.ShowKeywordTab();
    w.MenuOn(0, 1);
    const std::optional<TPositionLine>& cell = w.Panel().MenuCell();
    QVERIFY(cell.has_value());
    QCOMPARE(cell->Site + "|" + cell->Keyword + "|" + cell->Engine,
             std::string("mine.example|tea|bing"));
    QVERIFY(w.Panel().actViewResultPage->isEnabled());
    w.MenuOn(0, 0);
    QVERIFY(!w.Panel().MenuCell().has_value());
    for (QAction* action : {w.Panel().actViewResultPage, w.Panel().actCompetitors,
                            w.Panel().actTestRankDefinition, w.Panel().actPositionChart})
        QVERIFY(!action->isEnabled());
}

// After a run saved: the chart beside the keyword view draws the keywords selected; the menu of a
// position cell opens its result pages with the match, its competitors, its rank definition's
// workbench and its chart window; the history list's tab brings the figures' chart back.
void KeywordViewTest::cellCommandsAndChart() {
    TKeywordFolder folder({"tea", "oolong", "green"});
    folder.ServePages();
    folder.Store()->Positions().SavePositions(
        {{kSite, "tea", "bing", Now() - std::chrono::days(1), FoundAt(20)}});
    TWindow w(folder);
    TModalAnswerer modal;
    w.SelectSites({"mine.example"});
    w.Run(QStringLiteral("查排名"));
    modal.Button(true);
    QTest::mouseClick(w.Window.rzbtbtn3, Qt::LeftButton);
    QVERIFY(!w.Window.Vesk()->UnsavedResults());

    w.ShowKeywordTab();
    THistoryChart& chart = *w.Window.History->dbcht1;
    QCOMPARE(chart.Title(), std::string("选中关键词，查看它们的排名曲线"));
    QVERIFY(!w.Window.History->cbChartMetric->isEnabled());
    w.SelectKeywords({"tea", "green"});
    QCOMPARE(chart.Title(), std::string("mine.example 排名曲线"));
    QCOMPARE(chart.LineCount(), 2);
    // Tea's two days are points; green's day not in the top 50 is no point.
    QCOMPARE(chart.PointCount(), 2);

    const int tea = w.RowOf(QStringLiteral("tea"));
    w.MenuOn(tea, 1);
    w.Panel().actViewResultPage->trigger();
    TResultPageView* page = w.Window.ResultPageView();
    QVERIFY(page && page->isVisible());
    QCOMPARE(page->cbPage->currentText(), QStringLiteral("第 2 页"));
    QVERIFY(Highlighted(*page->txtPage).contains(QStringLiteral("https://www.mine.example/kw")));

    w.Panel().actCompetitors->trigger();
    TCompetitorsDialog* competitors = w.Window.CompetitorsDialog();
    QVERIFY(competitors && competitors->isVisible());
    QCOMPARE(competitors->windowTitle(), QStringLiteral("mine.example “tea” 必应 · 竞争对手"));
    QCOMPARE(competitors->lvHosts->topLevelItemCount(), 10);

    w.Panel().actTestRankDefinition->trigger();
    QVERIFY(w.Window.RankDefinitionEditor() && w.Window.RankDefinitionEditor()->isVisible());
    QCOMPARE(w.Window.DefinitionEditor(), nullptr);
    w.Window.RankDefinitionEditor()->close();

    w.Panel().actPositionChart->trigger();
    TPositionChartWindow* window = w.Window.PositionChartWindow();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->chtPositions->LineCount(), 2);

    QTabBar& tabs = *w.Window.History->tabLower->tabBar();
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(0).center());
    QVERIFY(w.Window.History->cbChartMetric->isEnabled());
    QCOMPARE(QString::fromStdString(chart.Title()), QStringLiteral("mine.example 百度历史收录查询"));
}

// Del in the keyword view asks first, naming how many stored positions go with the keywords.
void KeywordViewTest::deleteAsksNamingStoredRows() {
    TKeywordFolder folder({"tea", "oolong", "green"});
    folder.Store()->Positions().SavePositions(
        {{kSite, "tea", "bing", Now() - std::chrono::days(2), FoundAt(20)},
         {kSite, "tea", "bing", Now() - std::chrono::days(1), FoundAt(18)},
         {kSite, "green", "bing", Now() - std::chrono::days(1), FoundAt(3)}});
    TWindow w(folder);
    TModalAnswerer modal;
    w.SelectSites({"mine.example"});
    w.ShowKeywordTab();
    QCOMPARE(w.Panel().actDeleteKeywords->toolTip(),
             QStringLiteral("删除关键词 (Del)\n不可用：没有选中关键词"));
    const struct {
        QStringList Selected;
        QMessageBox::StandardButton Answer;
        QString Asked;
        QStringList Left;
    } cases[] = {
        {{"tea"}, QMessageBox::No,
         QStringLiteral("删除关键词“tea”和它的 2 条排名记录？删除后不能恢复。"),
         {"tea", "oolong", "green"}},
        {{"tea", "green"}, QMessageBox::Yes,
         QStringLiteral("删除选中的 2 个关键词和它们的 3 条排名记录？删除后不能恢复。"),
         {"oolong"}},
    };
    for (const auto& c : cases) {
        w.SelectKeywords(c.Selected);
        modal.Choose(c.Answer);
        w.Window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.Window));
        w.Panel().lvKeywords->setFocus();
        QTest::keyClick(w.Panel().lvKeywords, Qt::Key_Delete);
        QCOMPARE(modal.Seen().back().Text, c.Asked);
        QCOMPARE(w.Column(0), c.Left);
    }
    QCOMPARE(folder.Store()->Positions().Keywords({kSite}).size(), size_t{1});
    QCOMPARE(folder.Store()->Positions().PositionCount(), 0);
}

// The engines of a keyword: a box for each engine with a rank definition; the keyword's row then
// has positions on those alone, and only they are queried.
void KeywordViewTest::enginesPerKeyword() {
    TKeywordFolder folder({"tea", "oolong"}, true);
    TWindow w(folder);
    TModalAnswerer modal;
    w.SelectSites({"mine.example"});
    QCOMPARE(w.Model().columnCount(), 9);
    QCOMPARE(w.Column(5), QStringList({"未查询", "未查询"}));
    w.SelectKeywords({"tea"});
    QStringList boxes;
    modal.Answer([&](QWidget* ADialog) {
        for (QCheckBox* box : ADialog->findChildren<QCheckBox*>()) {
            boxes << box->objectName() + "=" + box->text();
            box->setChecked(box->objectName() == "bing");
        }
        static_cast<QDialog*>(ADialog)->accept();
    });
    w.Panel().actKeywordEngines->trigger();
    QCOMPARE(boxes, QStringList({"bing=必应", "baidu=百度"}));
    QCOMPARE(w.Column(5), QStringList({"", "未查询"}));
    const std::vector<TKeyword> kept = folder.Store()->Positions().Keywords({kSite});
    QCOMPARE(kept[0].Engines, std::vector<std::string>{"bing"});
    QVERIFY(kept[1].Engines.empty());
}

// 导到Excel with the keyword view in front writes the keyword table: positions and changes as
// numbers in columns of their own, not-in-top-N and failures as text.
void KeywordViewTest::exportKeywordTable() {
    TKeywordFolder folder({"tea", "green", "black"});
    folder.ServePages();
    folder.Store()->Positions().SavePositions(
        {{kSite, "tea", "bing", Now() - std::chrono::days(1), FoundAt(20)}});
    TWindow w(folder);
    TModalAnswerer modal;
    TUrlRecorder urls;
    qputenv("TMPDIR", QByteArray::fromStdString(folder.Dir.Path()));
    const auto restore = qScopeGuard([] { qunsetenv("TMPDIR"); });
    w.SelectSites({"mine.example"});
    w.Run(QStringLiteral("查排名"));
    w.ShowKeywordTab();
    modal.Button(true);
    QTest::mouseClick(w.Window.rzBtnExport, Qt::LeftButton);
    QCOMPARE(urls.Urls.size(), 1);
    const std::string sheet =
        ReadZipPart(urls.Urls[0].toLocalFile().toStdString(), "xl/worksheets/sheet1.xml");
    const std::pair<const char*, const char*> cells[] = {
        {"<c r=\"B1\" t=\"inlineStr\"><is><t>必应排名</t></is></c>"
         "<c r=\"C1\" t=\"inlineStr\"><is><t>必应排名变化</t></is></c>",
         "the change after the position"},
        {"<c r=\"A2\" t=\"inlineStr\"><is><t>tea</t></is></c><c r=\"B2\"><v>13</v></c>"
         "<c r=\"C2\"><v>7</v></c><c r=\"D2\"><v>13</v></c>",
         "position, change and best as numbers"},
        {"<c r=\"E2\" t=\"inlineStr\"><is><t>https://www.mine.example/kw</t></is></c>",
         "the full address"},
        {"<c r=\"B3\" t=\"inlineStr\"><is><t>50名外</t></is></c>", "not in the top 50"},
        {"<c r=\"B4\" t=\"inlineStr\"><is><t>失败</t></is></c>", "a failure"},
    };
    for (const auto& [xml, what] : cells)
        QVERIFY2(sheet.find(xml) != std::string::npos, (std::string(what) + ": " + sheet).c_str());
    // The site list again when its history tab is in front.
    w.Window.History->tabLower->setCurrentIndex(0);
    modal.Button(true);
    QTest::mouseClick(w.Window.rzBtnExport, Qt::LeftButton);
    QCOMPARE(urls.Urls.size(), 2);
    QVERIFY(ReadZipPart(urls.Urls[1].toLocalFile().toStdString(), "xl/worksheets/sheet1.xml")
                .find("百度收录") != std::string::npos);
}

// 停止统计 ends rank queries already with the engine: the run reads as stopped, and the query
// cut short as a failure that says so, as a figure's does.
void KeywordViewTest::stopEndsRankQueries() {
    TKeywordFolder folder({"tea"});
    folder.Server.Slow("/bing/tea/1", BingPage(ResultHosts(1, 2)));
    TWindow w(folder);
    w.SelectSites({"mine.example"});
    w.Window.cbRunContent->setCurrentText(QStringLiteral("查排名"));
    QTest::mouseClick(w.Window.rzbtbtn1, Qt::LeftButton);
    QVERIFY(folder.Server.WaitForHeld(1, kRunTimeoutMs));
    QTest::mouseClick(w.Window.rzbtbtn2, Qt::LeftButton);
    folder.Server.Release();
    QCOMPARE(w.Window.lblProgress->text(),
             QStringLiteral("已停止 排名 0/1，失败 0，已读 0 个结果页"));
    QVERIFY(w.Window.Vesk()->Search().IsRunFinished());
    QCOMPARE(w.Column(1), QStringList({"失败"}));
    QCOMPARE(w.Tip("tea", 1), QStringLiteral("已停止"));
}

// Positions read and not saved are offered for saving when the window closes.
void KeywordViewTest::unsavedPositionsAskBeforeClosing() {
    TKeywordFolder folder({"tea"});
    folder.ServePages();
    TWindow w(folder);
    TModalAnswerer modal;
    w.SelectSites({"mine.example"});
    w.Run(QStringLiteral("查排名"));
    QVERIFY(w.Window.Vesk()->UnsavedResults());
    modal.Choose(QMessageBox::Cancel);
    QVERIFY(!w.Window.close());
    QCOMPARE(modal.Seen().back().Text, QStringLiteral("查询结果还没有保存。关闭前要保存吗？"));
    modal.Choose(QMessageBox::Save);
    QVERIFY(w.Window.close());
    QCOMPARE(folder.Store()->Positions().PositionCount(), 1);
}

// At 1280 × 800 the run switch and every column of two sites' keywords ranked on two engines
// show whole.
void KeywordViewTest::fitsAt1280() {
    TKeywordFolder folder({"tea"}, true);
    folder.ServePages();
    TWindow w(folder);
    w.Window.resize(1280, 800);
    w.SelectSites({"mine.example", "other.example"});
    w.Run(QStringLiteral("收录和排名"));
    w.ShowKeywordTab();
    QApplication::processEvents();
    QComboBox& content = *w.Window.cbRunContent;
    QVERIFY(content.isVisible());
    QVERIFY(content.width() >= content.sizeHint().width());
    QVERIFY(w.Window.rect().contains(QRect(content.mapTo(&w.Window, QPoint(0, 0)), content.size())));
    QTreeView& view = *w.Panel().lvKeywords;
    QVERIFY(view.isVisible());
    QCOMPARE(w.Model().columnCount(), 10);
    QVERIFY2(view.header()->length() <= view.viewport()->width(),
             qPrintable(QString::number(view.header()->length())));
    const QFontMetrics metrics(view.font());
    for (int column = 0; column < w.Model().columnCount(); ++column)
        for (const QString& text : w.Column(column))
            QVERIFY2(view.columnWidth(column) >= metrics.horizontalAdvance(text),
                     qPrintable(text));
}

VESK_GUI_TEST(KeywordViewTest);

} // namespace vesk::test

#include "KeywordViewTest.moc"
