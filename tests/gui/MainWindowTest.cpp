// The main window driven as a user would: its controls, its commands with their messages, a
// full query run against a local HTTP server, and the history of a site, on a program folder in
// a temporary directory.

#include "GuiTest.h"

#include "core/app/Export.h"
#include "core/engine/USearchSite.h"
#include "core/store/Database.h"
#include "core/store/HistoryStore.h"
#include "core/sql/Query.h"
#include "core/team/SharedRun.h"
#include "core/frame/VeskFrame.h"
#include "core/pool/Logger_Unt.h"
#include "gui/AboutDialog.h"
#include "gui/AnswerView.h"
#include "gui/CompareDialog.h"
#include "gui/DefinitionEditor.h"
#include "gui/EngineCheckBox.h"
#include "gui/KeywordPanel.h"
#include "gui/QtTranslation.h"
#include "gui/SettingsDialog.h"
#include "gui/SingleInstance.h"
#include "gui/StatusLink.h"
#include "gui/UMain.h"
#include "support/LocalHttpServer.h"
#include "support/LocalPostgres.h"
#include "support/TempDir.h"

#include <libpq-fe.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>
#include <QContextMenuEvent>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDateTimeAxis>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QValueAxis>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>

namespace vesk::test {
namespace {

constexpr int kRunTimeoutMs = 30000;

// The figure every query of a metric reads, for every site.
struct TFigure {
    const char* Key;
    int Value;
};
constexpr TFigure kFigures[] = {{"baidu", 1500}, {"baiduf", 300}, {"google", 900}, {"googlef", 45},
                                {"googlepr", 4}, {"alexa", 120},  {"sogou", 700},  {"sogouf", 33}};

// A program folder: config.xml pointing every metric at a local server, WebSite.xml with three
// sites and a history database holding two stored days of the first site.
class TProgramFolder {
public:
    // ASlowKey: the metric whose service holds every request until the server is released.
    explicit TProgramFolder(bool AWithDatabase = true, const char* AConfigName = "config.xml",
                            const char* ASlowKey = nullptr) {
        std::string items;
        int id = 1;
        for (const TFigure& figure : kFigures) {
            const std::string path = std::string("/") + figure.Key;
            const std::string page = "<p>found " + std::to_string(figure.Value) + " pages</p>";
            if (ASlowKey && std::string(ASlowKey) == figure.Key)
                Server.Slow(path, page);
            else
                Server.Page(path, page);
            items += "  <item id=\"" + std::to_string(id++) + "\" name=\"" + figure.Key +
                     "\" url=\"" + Server.Url(path) + "?site=%s\" ex=\"found (\\d+) pages\" " +
                     "action=\"get\"/>\n";
        }
        if (AConfigName)
            WriteFile(Dir.File(AConfigName),
                      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n" + items +
                          "</config>\n");
        // A site in capitals, as an older version kept it: listed as www.gamma.net.
        WriteFile(Dir.File("WebSite.xml"),
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<websites>\n"
                  "\t<website site=\"www.alpha.com\"/>\n\t<website site=\"beta.org\"/>\n"
                  "\t<website site=\"Www.Gamma.net\"/>\n</websites>\n");
        if (AWithDatabase) {
            CreateHistoryDatabase(Database());
            Store("www.alpha.com", "2026-01-05 10:00:00", 1200);
            Store("www.alpha.com", "2026-01-02 09:30:00", 1000);
        }
    }

    std::string Database() const { return Dir.File(kHistoryDatabaseName); }

    void Store(const std::string& ASite, const std::string& ADate, int ABaidu) {
        TConnection connection(Database());
        TQuery query(connection);
        query.SetSQL(
            "INSERT INTO DATA(WebSite, riqi, Baidu, BaiduF, Google, GoogleF, GooglePR, "
            "Alexa, Sogou, SogouF) VALUES(:site, :riqi, :baidu, 10, 20, 30, 3, 125, 40, 50)");
        query.SetParam(":site", ASite);
        query.SetParam(":riqi", ADate);
        query.SetParam(":baidu", std::int64_t{ABaidu});
        query.ExecSQL();
    }

    int StoredRows(const std::string& ASite) const {
        TConnection connection(Database());
        TQuery query(connection);
        query.SetSQL("SELECT ID FROM DATA WHERE WebSite = :site");
        query.SetParam(":site", ASite);
        query.Open();
        return query.RecordCount();
    }

    TempDir Dir;
    LocalHttpServer Server;
};

QStringList Captions(const TReportList& AList) {
    QStringList captions;
    for (int c = 0; c < AList.model()->columnCount(); ++c)
        captions << AList.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return captions;
}

QStringList Column(TReportList& AList, int AColumn) {
    QStringList texts;
    for (int r = 0; r < AList.Model().RowCount(); ++r)
        texts << AList.Model().Cell(r, AColumn);
    return texts;
}

int RowOf(TReportList& AList, const QString& ASite) {
    return Column(AList, 2).indexOf(ASite);
}

void ClickCell(TReportList& AList, int ARow, int AColumn,
               Qt::MouseButton AButton = Qt::LeftButton) {
    QTest::mouseClick(AList.viewport(), AButton, {}, AList.CellRect(ARow, AColumn).center());
}

void ClickHeader(TReportList& AList, int AColumn) {
    QHeaderView* header = AList.header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(AColumn) + 5, header->height() / 2));
}

// Right-click on a cell: the press, then the context menu the platform would send.
void RightClickCell(TReportList& AList, int ARow, int AColumn) {
    const QPoint pos = AList.CellRect(ARow, AColumn).center();
    QTest::mousePress(AList.viewport(), Qt::RightButton, {}, pos);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, pos, AList.viewport()->mapToGlobal(pos));
    QApplication::sendEvent(AList.viewport(), &menu);
    QTest::mouseRelease(AList.viewport(), Qt::RightButton, {}, pos);
}

bool AllRowsInState(TReportList& AList, int AState) {
    for (int r = 0; r < AList.Model().RowCount(); ++r)
        if (AList.Model().ImageIndex(r) != AState)
            return false;
    return AList.Model().RowCount() > 0;
}

// The count of requests per path, for the paths of kFigures.
std::map<std::string, size_t> RequestsPerPath(LocalHttpServer& AServer) {
    std::map<std::string, size_t> counts;
    for (const TFigure& figure : kFigures)
        counts[figure.Key] = AServer.Requests(std::string("/") + figure.Key).size();
    return counts;
}

class TWindow {
public:
    // The update check is off unless AUpdateUrl is given; it then runs with some key, as the
    // check never gets as far as a signature here.
    explicit TWindow(const TProgramFolder& AFolder, const std::string& AUpdateUrl = {})
        : Window(AFolder.Dir.Path(), AUpdateUrl, AUpdateUrl.empty() ? "" : std::string(64, 'a')) {
        Window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Window));
    }
    TFrmMain Window;
    QString Progress() const { return Window.lblProgress->text(); }
    bool Refreshing() const {
        const auto* timer = Window.findChild<QTimer*>(QStringLiteral("tmrProgress"));
        return timer && timer->isActive();
    }
};

// Points the temporary folder, where exports are written, at AFolder while it exists.
class TExportFolder {
public:
    explicit TExportFolder(const std::string& AFolder) : FBefore(qgetenv("TMPDIR")) {
        qputenv("TMPDIR", QByteArray::fromStdString(AFolder));
    }
    ~TExportFolder() {
        if (FBefore.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", FBefore);
    }

private:
    const QByteArray FBefore;
};

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void missingDataFile_data();
    void missingDataFile();
    void missingDatabaseMade();
    void commandsFollowTheList();
    void layout();
    void selectAll();
    void runSaveAndHistory();
    void changesAgainstStoredFigures();
    void stopDuringRun();
    void stopMarksSitesNotQueried();
    void retryFailed();
    void retryFailedOfOneSite();
    void suspectDefinitionNamedAfterRun();
    void reparseToday();
    void viewAnswer();
    void testDefinition();
    void testDefinitionOfAFailedAnswer();
    void pacedRunShowsWait();
    void failuresAndLargeFigures();
    void chartOfEveryMetric();
    void chartOfSeveralSites();
    void historyFollowsSelection();
    void saveChartPicture();
    void failedLoadAndReload();
    void saveMessages();
    void saveReportsWhatItStored();
    void storedFailureShownAfterRestart();
    void sorting();
    void domainCellOpensSite();
    void siteMenu();
    void addSite();
    void exportList();
    void exportWithoutSpreadsheetProgram();
    void deleteSiteAsksFirst();
    void deleteSeveralSites();
    void teamDatabase();
    void sharedRunFollowed();
    void sharedRunOutcomesAreNeverDropped();
    void reloadAfterATeamServerRestart();
    void settleUnsavedResults_data();
    void settleUnsavedResults();
    void importSites();
    void keyboardShortcuts();
    void windowSettingsRemembered();
    void wideWindowAndFittedColumns();
    void firstStartShowsEveryColumn();
    void statusLink();
    void secondStartActivatesWindow();
    void qtTextsInChinese_data();
    void qtTextsInChinese();
    void messageBoxesFitTheirTitle();
    void configFaultInChinese();
    void compareWithPeriod();
    void filterSites();
    void settingsDialog();
    void aboutDialog();
};

void MainWindowTest::missingDataFile_data() {
    QTest::addColumn<bool>("database");
    QTest::addColumn<QString>("config");
    // %1: the database's path; %2: the program folder.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");
    const QString noDatabase =
        QStringLiteral("找不到数据库文件 %1。站点的历史记录和查询结果都保存在这个文件中。\n\n"
                       "要新建一个空的数据库吗？选“否”时，需要数据库的命令不可用；放入数据库文件后，"
                       "用“重新加载”（Ctrl+R）再读一次。");
    QTest::newRow("no database") << false << "config.xml" << noDatabase
                                 << QStringLiteral("没有数据库文件 %1");
    QTest::newRow("neither") << false << "" << noDatabase << QStringLiteral("没有数据库文件 %1");
    QTest::newRow("no config")
        << true << ""
        << QStringLiteral("配置文件Config.xml不存在！放入程序文件夹 %2 后，用“重新加载”（Ctrl+R）"
                          "再读一次。")
        << QStringLiteral("没有配置文件 Config.xml");
    QTest::newRow("Config.xml in capitals") << true << "CONFIG.XML" << "" << "";
}

// A missing data file is reported with the way out; a missing database is not made when the
// user says 否. The window opens without a controller then: the commands that need one are
// disabled and say why in their tips, and every command is harmless.
void MainWindowTest::missingDataFile() {
    QFETCH(bool, database);
    QFETCH(QString, config);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    const std::string configName = config.toStdString();
    TProgramFolder folder(database, config.isEmpty() ? nullptr : configName.c_str());
    const auto filled = [&](const QString& AText) {
        return QString(AText)
            .replace(QStringLiteral("%1"), QString::fromStdString(folder.Database()))
            .replace(QStringLiteral("%2"), QString::fromStdString(folder.Dir.Path()));
    };
    message = filled(message);
    reason = filled(reason);
    TModalAnswerer modal;
    const QMessageBox::StandardButton answer = database ? QMessageBox::Ok : QMessageBox::No;
    if (!message.isEmpty())
        modal.Choose(answer);
    WriteFile(folder.Dir.File("Update.txt"), "left by an earlier update check");
    auto w = std::make_unique<TWindow>(folder, folder.Server.Url("/update/"));
    TFrmMain& win = w->Window;
    // The update check runs whatever the data files say.
    QTRY_VERIFY_WITH_TIMEOUT(!folder.Server.Requests("/update/Update.txt").empty(), kRunTimeoutMs);
    if (message.isEmpty()) {
        QVERIFY(modal.Seen().empty());
        QVERIFY(win.Vesk() != nullptr);
        QCOMPARE(win.lvSearch->Model().RowCount(), 3);
        return;
    }
    QCOMPARE(modal.Seen().size(), size_t{1});
    QCOMPARE(modal.Seen()[0].Title, QStringLiteral("Tolmi网站收录查询工具"));
    QCOMPARE(modal.Seen()[0].Text, message);
    QCOMPARE(modal.Seen()[0].Icon, database ? QMessageBox::Critical : QMessageBox::Question);
    if (!database) {
        QStringList buttons = modal.Seen()[0].Buttons;
        buttons.sort();
        QCOMPARE(buttons, QStringList({"否", "是"}));
    }
    QVERIFY(!std::filesystem::exists(folder.Database()) || database);
    QVERIFY(win.Vesk() == nullptr);
    QVERIFY(win.isVisible());
    for (QPushButton* b :
         {win.rzbtbtn1, win.rzbtbtn2, win.rzbtbtn3, win.btnAddWebSite, win.rzBtnExport}) {
        QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
        QVERIFY2(b->toolTip().endsWith(QStringLiteral("\n不可用：") +
                                       (b == win.rzBtnExport ? QStringLiteral("列表中没有站点")
                                                             : reason)),
                 qPrintable(b->toolTip()));
    }
    for (QAction* action :
         {win.lvSearch->N7, win.lvSearch->actImportSites, win.lvSearch->actSettings})
        QCOMPARE(action->toolTip(), QStringLiteral("不可用：") + reason);

    TUrlRecorder urls;
    modal.Choose(answer); // "重新加载" finds the file missing still
    for (QPushButton* b :
         {win.rzbtbtn1, win.rzbtbtn2, win.rzbtbtn3, win.btnAddWebSite, win.rzBtnExport})
        QTest::mouseClick(b, Qt::LeftButton);
    for (QMenu* menu : {win.lvSearch->pmSearch, win.History->pmHistory, win.History->pmChart})
        for (QAction* action : menu->actions())
            action->trigger();
    for (int c = 0; c < 13; ++c)
        ClickHeader(*win.lvSearch, c);
    // 定时统计… and 报警规则… keep settings of vesk.ini, which need no data: they open (and are
    // cancelled here).
    QCOMPARE(modal.Seen().size(), size_t{4});
    QCOMPARE(modal.Seen()[1].Text, message);
    QCOMPARE(modal.Seen()[2].Title, QStringLiteral("定时统计"));
    QCOMPARE(modal.Seen()[3].Title, QStringLiteral("报警规则"));
    QVERIFY(win.Vesk() == nullptr);
    QCOMPARE(win.lvSearch->Model().RowCount(), 0);
    w.reset(); // closing deletes the downloaded manifest all the same
    QVERIFY(!std::filesystem::exists(folder.Dir.File("Update.txt")));
}

// Answering 是 makes the missing database, empty and with its tables, and the window works on
// it: a run's figures are saved there.
void MainWindowTest::missingDatabaseMade() {
    TProgramFolder folder(false);
    TModalAnswerer modal;
    modal.Choose(QMessageBox::Yes);
    TWindow w(folder);
    TFrmMain& win = w.Window;
    QCOMPARE(modal.Seen().size(), size_t{1});
    QVERIFY(modal.Seen()[0].Text.startsWith(QStringLiteral("找不到数据库文件 ")));
    QVERIFY(win.Vesk() != nullptr);
    QCOMPARE(folder.StoredRows("www.alpha.com"), 0);
    QCOMPARE(win.lvSearch->Model().RowCount(), 3);
    QVERIFY(win.rzbtbtn1->isEnabled());
    QCOMPARE(win.rzbtbtn1->toolTip(), QStringLiteral("开始统计 (F5)"));
    QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.Progress(), QStringLiteral("完成 24/24，失败 0"), kRunTimeoutMs);
    modal.Button(true);
    QTest::mouseClick(win.rzbtbtn3, Qt::LeftButton);
    QCOMPARE(modal.Seen().size(), size_t{2});
    QCOMPARE(folder.StoredRows("www.alpha.com"), 1);
}

// Commands that have nothing to act on are disabled, their tips saying why, and come back as
// soon as there is: 开始统计 and the export with the first site, the commands of one site with
// a selection.
void MainWindowTest::commandsFollowTheList() {
    TProgramFolder folder;
    WriteFile(folder.Dir.File("WebSite.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<websites>\n</websites>\n");
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TSiteListPanel& list = *win.lvSearch;
    const QString noSites = QStringLiteral("\n不可用：列表中没有站点");
    QVERIFY(!win.rzbtbtn1->isEnabled());
    QCOMPARE(win.rzbtbtn1->toolTip(), QStringLiteral("开始统计 (F5)") + noSites);
    QVERIFY(!win.rzBtnExport->isEnabled());
    QCOMPARE(win.rzBtnExport->toolTip(), QStringLiteral("导到Excel (Ctrl+E)") + noSites);
    QVERIFY(!list.actRetryFailed->isEnabled());
    QVERIFY(win.btnAddWebSite->isEnabled());
    // F5 does nothing either.
    QTest::keyClick(&win, Qt::Key_F5);
    QVERIFY(win.Vesk()->Search().SearchThreadPool() == nullptr);

    TModalAnswerer modal;
    modal.Input(QStringLiteral("new.com"));
    QTest::mouseClick(win.btnAddWebSite, Qt::LeftButton);
    QCOMPARE(list.Model().RowCount(), 1);
    QVERIFY(win.rzbtbtn1->isEnabled());
    QCOMPARE(win.rzbtbtn1->toolTip(), QStringLiteral("开始统计 (F5)"));
    QVERIFY(win.rzBtnExport->isEnabled());
    QVERIFY(list.actRetryFailed->isEnabled());

    const std::initializer_list<QAction*> ofOneSite = {list.N11, list.N2, list.N4, list.N8,
                                                       list.N17};
    list.clearSelection();
    for (QAction* action : ofOneSite) {
        QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
        QCOMPARE(action->toolTip(), QStringLiteral("不可用：没有选中站点"));
    }
    ClickCell(list, 0, 1);
    for (QAction* action : ofOneSite)
        QVERIFY2(action->isEnabled(), qPrintable(action->objectName()));
}

// A site file that does not load leaves nothing to write over it: the commands that change data
// refuse with the load's error until "重新加载" loads the mended file.
void MainWindowTest::failedLoadAndReload() {
    TProgramFolder folder;
    const std::string sites = ReadFile(folder.Dir.File("WebSite.xml"));
    WriteFile(folder.Dir.File("WebSite.xml"), "<websites><website site=\"a.com\"/>");
    TModalAnswerer modal;
    modal.Button(true);
    TWindow w(folder);
    TFrmMain& win = w.Window;
    QCOMPARE(modal.Seen().size(), size_t{1});
    QVERIFY(modal.Seen()[0].Text.contains(QStringLiteral("WebSite.xml")));
    QVERIFY(modal.Seen()[0].Text.endsWith(
        QStringLiteral("\n\n改正后用“重新加载”（Ctrl+R）再读一次。")));
    QCOMPARE(modal.Seen()[0].Icon, QMessageBox::Critical);
    QCOMPARE(win.lvSearch->Model().RowCount(), 0);
    QVERIFY(win.Vesk() != nullptr);

    // 开始统计 cannot act and says why; 添加站点 refuses with the load's error.
    QVERIFY(!win.rzbtbtn1->isEnabled());
    QVERIFY2(win.rzbtbtn1->toolTip().contains(QStringLiteral("重新加载")),
             qPrintable(win.rzbtbtn1->toolTip()));
    modal.Button(true);
    QTest::mouseClick(win.btnAddWebSite, Qt::LeftButton);
    QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
    QCOMPARE(modal.Seen().size(), size_t{2});
    QVERIFY(modal.Seen()[1].Text.contains(QStringLiteral("重新加载")));
    QCOMPARE(ReadFile(folder.Dir.File("WebSite.xml")),
             std::string("<websites><website site=\"a.com\"/>"));

    WriteFile(folder.Dir.File("WebSite.xml"), sites);
    win.lvSearch->actReload->trigger();
    QCOMPARE(modal.Seen().size(), size_t{2});
    QVERIFY(win.rzbtbtn1->isEnabled());
    QCOMPARE(Column(*win.lvSearch, 2), QStringList({"www.alpha.com", "beta.org", "www.gamma.net"}));
    QCOMPARE(Column(*win.lvSearch, 4), QStringList({"1,200", "-", "-"}));
}

void MainWindowTest::layout() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    QCOMPARE(win.windowTitle(), QStringLiteral("Tolmi网站收录查询工具"));
    QCOMPARE(win.height(), 594);
    QVERIFY(win.width() >= 876);
    QStringList boxes;
    for (TEngineCheckBox* box :
         {win.ck_SelectAll, win.ck_Baidu, win.ck_Google, win.ck_Sogou, win.ck_PR, win.ck_Alexa}) {
        boxes << box->text();
        QVERIFY(box->isChecked());
    }
    QCOMPARE(boxes, QStringList({"全选", "百度", "谷歌", "搜狗", "PR值", "Alexa"}));
    QStringList buttons;
    for (QPushButton* b :
         {win.rzbtbtn1, win.rzbtbtn2, win.rzbtbtn3, win.btnAddWebSite, win.rzBtnExport})
        buttons << b->text();
    QCOMPARE(buttons, QStringList({"开始统计", "停止统计", "保存结果", "添加站点", "导到Excel"}));
    const QStringList columns = {"",
                                 "ID",
                                 "网站域名",
                                 "日期",
                                 "百度收录",
                                 "百度反向链接",
                                 "谷歌收录",
                                 "谷歌反向链接",
                                 "百度最近一天收录",
                                 "PR",
                                 "Alexa",
                                 "搜狗收录",
                                 "搜狗反向链接"};
    QCOMPARE(Captions(*win.lvSearch), columns);
    QCOMPARE(Captions(*win.History->lvRecord), columns);
    QCOMPARE(win.lvSearch->columnWidth(0), 20);
    QVERIFY(win.lvSearch->columnWidth(2) >= 140);
    QStringList menu;
    for (QAction* action : win.lvSearch->pmSearch->actions())
        menu << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(menu, QStringList({"开始统计",
                                "重试失败项",
                                "重试失败项：此站点",
                                "重新解析今天的页面",
                                "浏览",
                                "查看原始页面",
                                "测试定义…",
                                "-",
                                "百度收录详细",
                                "Google收录详细",
                                "搜狗收录详细",
                                "Alexa排名详细",
                                "-",
                                "添加站点",
                                "导入站点…",
                                "生成报告…",
                                "删除站点",
                                "-",
                                "添加到历史记录",
                                "比较…",
                                "-",
                                "重新加载",
                                "定时统计…",
                                "报警规则…",
                                "设置…",
                                "帮助"}));
    QCOMPARE(win.History->pmHistory->actions().value(0)->text(),
             QStringLiteral("删除这条历史记录"));
    QStringList chart;
    for (QAction* action : win.History->pmChart->actions())
        chart << (action->isSeparator() ? QStringLiteral("-")
                                        : action->text() + "=" + action->statusTip());
    QCOMPARE(chart, QStringList({"百度历史收录查询=baidu", "百度反向历史收录查询=baiduf",
                                 "谷歌历史收录查询=google", "谷歌反向历史收录查询=googlef",
                                 "百度最近收录历史查询=baidulast", "搜狗历史收录查询=sogou",
                                 "搜狗反向历史收录查询=sogouf", "PR值历史查询=googlepr",
                                 "Alexa排名历史查询=alexa", "-", "保存图片…="}));
    QVERIFY(win.History->N9->isChecked());
    QCOMPARE(QString::fromStdString(win.History->dbcht1->Title()),
             QStringLiteral("百度历史收录曲线图"));
    QVERIFY(win.rzvrsnfsts1->text().startsWith(QStringLiteral("版本：")));
    QVERIFY(win.rzvrsnfsts1->text().size() > 3);
    QCOMPARE(win.rzfldsts1->text(), QStringLiteral("Tolmi：") + TFrmMain::HomeUrl());
    // The run's progress on the left of the status bar, empty before any run.
    QCOMPARE(win.statusBar()->findChild<QLabel*>(QStringLiteral("lblProgress")), win.lblProgress);
    QVERIFY(win.lblProgress->isVisible());
    QVERIFY(win.lblProgress->text().isEmpty());
    QVERIFY(win.lblProgress->geometry().right() < win.rzvrsnfsts1->geometry().left());
    QVERIFY(!w.Refreshing());
    // The sites open with their latest stored figures, without arrows.
    QCOMPARE(Column(*win.lvSearch, 2), QStringList({"www.alpha.com", "beta.org", "www.gamma.net"}));
    QCOMPARE(Column(*win.lvSearch, 4), QStringList({"1,200", "-", "-"}));
    QVERIFY(AllRowsInState(*win.lvSearch, 0));
}

void MainWindowTest::selectAll() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    const auto engines = {win.ck_Baidu, win.ck_Google, win.ck_Sogou, win.ck_PR, win.ck_Alexa};
    QTest::mouseClick(win.ck_Google, Qt::LeftButton);
    QVERIFY(!win.ck_Google->isChecked());
    QVERIFY(win.ck_SelectAll->isChecked()); // changing one never changes "全选"
    QTest::mouseClick(win.ck_SelectAll, Qt::LeftButton);
    for (TEngineCheckBox* box : engines)
        QVERIFY(!box->isChecked());
    QTest::mouseClick(win.ck_SelectAll, Qt::LeftButton);
    for (TEngineCheckBox* box : engines)
        QVERIFY(box->isChecked());
}

// A full run fills every row with figures and arrows; saving stores them; a click on the site
// shows its history rows and chart; the chart menu changes the metric; history rows are added
// and deleted from their menus.
void MainWindowTest::runSaveAndHistory() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TModalAnswerer modal;
    QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
    QVERIFY(win.BSearch());
    QTRY_VERIFY_WITH_TIMEOUT(AllRowsInState(*win.lvSearch, 3), kRunTimeoutMs);
    const int alpha = RowOf(*win.lvSearch, "www.alpha.com");
    QCOMPARE(win.lvSearch->Model().Cell(alpha, 4), QStringLiteral("1,500↑300"));
    QCOMPARE(win.lvSearch->Model().Cell(alpha, 9), QStringLiteral("4"));
    QCOMPARE(win.lvSearch->Model().Cell(alpha, 10), QStringLiteral("120↑-5"));
    QCOMPARE(win.lvSearch->Model().Cell(RowOf(*win.lvSearch, "beta.org"), 4),
             QStringLiteral("1,500")); // its first figure
    QTest::mouseClick(win.rzbtbtn2, Qt::LeftButton);

    ClickCell(*win.lvSearch, alpha, 1);
    QCOMPARE(win.History->lvRecord->Model().RowCount(), 2);
    modal.Button(true);
    QTest::mouseClick(win.rzbtbtn3, Qt::LeftButton);
    QCOMPARE(modal.Seen().back().Text, QStringLiteral("确定保存结果"));
    QCOMPARE(modal.Seen().back().Icon, QMessageBox::Question);
    QCOMPARE(folder.StoredRows("beta.org"), 1);
    // The history list is refreshed at once: the saved row is the newest, on top.
    QCOMPARE(win.History->lvRecord->Model().RowCount(), 3);
    QCOMPARE(win.History->lvRecord->Model().Cell(0, 1), QStringLiteral("3"));
    QCOMPARE(win.History->lvRecord->Model().Cell(0, 4), QStringLiteral("1,500"));

    ClickCell(*win.lvSearch, alpha, 1);
    QCOMPARE(QString::fromStdString(win.History->dbcht1->Title()),
             QStringLiteral("www.alpha.com 百度历史收录查询"));
    QCOMPARE(win.History->dbcht1->PointCount(), 3);
    QCOMPARE(win.History->dbcht1->Point(0).y(), 1000.0);
    QCOMPARE(win.History->dbcht1->Point(2).y(), 1500.0);

    win.History->N13->trigger();
    QCOMPARE(win.History->ChartLabel(), std::string("googlef"));
    for (QAction* action : win.History->pmChart->actions())
        QCOMPARE(action->isChecked(), action == win.History->N13);
    QCOMPARE(QString::fromStdString(win.History->dbcht1->Title()),
             QStringLiteral("www.alpha.com 谷歌反向历史收录查询"));
    QCOMPARE(win.History->dbcht1->Point(2).y(), 45.0);

    // Add to history replaces today's row; delete removes the chosen history row.
    win.lvSearch->N17->trigger();
    QCOMPARE(folder.StoredRows("www.alpha.com"), 3);
    win.History->lvRecord->SelectRow(2);
    win.History->N1->trigger();
    QCOMPARE(folder.StoredRows("www.alpha.com"), 2);
    QCOMPARE(win.History->lvRecord->Model().RowCount(), 2);
    QVERIFY(std::none_of(modal.Seen().begin(), modal.Seen().end(),
                         [](const TModalAnswerer::TSeen& s) { return !s.Expected; }));
}

// A site queried again before it is stored shows its changes against the figures stored, not
// against the reading before; once stored, that reading is what the next query is measured
// against. A rank that grew lost ground: its arrow points down and its change is +5.
void MainWindowTest::changesAgainstStoredFigures() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TModalAnswerer modal;
    struct TStep {
        int Baidu;
        int Alexa;
        bool SaveAfter;
        const char* BaiduCell;
        const char* AlexaCell;
    };
    // Stored: Baidu 1200, Alexa 125.
    const TStep steps[] = {{1500, 120, false, "1,500↑300", "120↑-5"},
                           {1600, 130, true, "1,600↑400", "130↓+5"},
                           {1700, 110, false, "1,700↑100", "110↑-20"}};
    for (const TStep& step : steps) {
        folder.Server.Page("/baidu", "<p>found " + std::to_string(step.Baidu) + " pages</p>");
        folder.Server.Page("/alexa", "<p>found " + std::to_string(step.Alexa) + " pages</p>");
        QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w.Progress(), QStringLiteral("完成 24/24，失败 0"),
                                  kRunTimeoutMs);
        const int alpha = RowOf(*win.lvSearch, "www.alpha.com");
        QCOMPARE(win.lvSearch->Model().Cell(alpha, 4), QString::fromUtf8(step.BaiduCell));
        QCOMPARE(win.lvSearch->Model().Cell(alpha, 10), QString::fromUtf8(step.AlexaCell));
        if (step.SaveAfter) {
            modal.Button(true);
            QTest::mouseClick(win.rzbtbtn3, Qt::LeftButton);
            QCOMPARE(folder.StoredRows("www.alpha.com"), 3);
        }
    }
}

// Stop ends a run whose requests hang: they are aborted and their sites marked failed, while
// the workers' hand-overs keep being served.
void MainWindowTest::stopDuringRun() {
    TProgramFolder folder(true, "config.xml", "google");
    TWindow w(folder);
    TFrmMain& win = w.Window;
    QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
    // Every site's Google query hangs.
    QTRY_VERIFY_WITH_TIMEOUT(folder.Server.WaitForHeld(3, 0), kRunTimeoutMs);
    // 8 metrics of 3 sites; the rest have ended, and the pace so far gives an estimate.
    QTRY_VERIFY_WITH_TIMEOUT(
        w.Progress().startsWith(QStringLiteral("进度 21/24，失败 0 · 预计剩余 ")), kRunTimeoutMs);
    QVERIFY(w.Refreshing());
    QTest::mouseClick(win.rzbtbtn2, Qt::LeftButton);
    QVERIFY(win.Vesk()->Search().SearchThreadPool() == nullptr);
    // The counts stay as far as the run got; the aborted items do not turn it into a finish.
    QCOMPARE(w.Progress(), QStringLiteral("已停止 21/24，失败 0"));
    QVERIFY(!w.Refreshing());
    QTest::qWait(600);
    QCOMPARE(w.Progress(), QStringLiteral("已停止 21/24，失败 0"));
    QVERIFY(AllRowsInState(*win.lvSearch, 2));
    QCOMPARE(win.lvSearch->Model().Cell(0, 6), QStringLiteral("失败"));
    QCOMPARE(win.lvSearch->Model().Hint(0, 6), QStringLiteral("已停止"));
}

// A stop leaves no site running: the sites whose queries it dropped before they began are
// marked as stopped, with a tip saying so.
void MainWindowTest::stopMarksSitesNotQueried() {
    TProgramFolder folder(true, "config.xml", "google");
    std::string sites = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<websites>\n";
    for (int i = 1; i <= 8; ++i)
        sites += "\t<website site=\"site" + std::to_string(i) + ".com\"/>\n";
    WriteFile(folder.Dir.File("WebSite.xml"), sites + "</websites>\n");
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TReportList& list = *win.lvSearch;
    QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
    // Five workers, each held by a Google query: the other sites' Google queries wait.
    QTRY_VERIFY_WITH_TIMEOUT(folder.Server.Held() >= 5, kRunTimeoutMs);
    QTest::mouseClick(win.rzbtbtn2, Qt::LeftButton);
    QVERIFY(win.Vesk()->Search().SearchThreadPool() == nullptr);
    int stopped = 0;
    for (int r = 0; r < list.Model().RowCount(); ++r) {
        const int state = list.Model().ImageIndex(r);
        QVERIFY2(state == qsFailed || state == qsStopped, qPrintable(QString::number(state)));
        if (state == qsStopped) {
            ++stopped;
            QCOMPARE(list.Model().data(list.Model().index(r, 0), Qt::ToolTipRole).toString(),
                     list.Model().Cell(r, 0) + QStringLiteral("：已停止，未查询"));
        }
    }
    QVERIFY2(stopped >= 3, qPrintable(QString::number(stopped)));
}

// "重试失败项" asks again only the metrics that failed, and the status bar follows each run to
// its final counts.
void MainWindowTest::retryFailed() {
    TProgramFolder folder;
    folder.Server.Page("/baidu", "gone", 404);
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TReportList& list = *win.lvSearch;
    QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.Progress(), QStringLiteral("完成 24/24，失败 3"), kRunTimeoutMs);
    QVERIFY(!w.Refreshing());
    QVERIFY(AllRowsInState(list, 2));
    std::map<std::string, size_t> before = RequestsPerPath(folder.Server);
    for (const auto& [key, count] : before)
        QCOMPARE(count, size_t{3});

    QAction* retry = win.lvSearch->pmSearch->findChild<QAction*>(QStringLiteral("actRetryFailed"));
    QVERIFY(retry == win.lvSearch->actRetryFailed);
    QVERIFY(win.lvSearch->pmSearch->actions().contains(retry));
    QCOMPARE(retry->text(), QStringLiteral("重试失败项"));
    folder.Server.Page("/baidu", "<p>found 1600 pages</p>");
    retry->trigger();
    QCOMPARE(w.Progress(), QStringLiteral("进度 0/3，失败 0"));
    QVERIFY(w.Refreshing());
    QTRY_COMPARE_WITH_TIMEOUT(w.Progress(), QStringLiteral("完成 3/3，失败 0"), kRunTimeoutMs);
    QVERIFY(!w.Refreshing());
    before["baidu"] += 3;
    QCOMPARE(RequestsPerPath(folder.Server), before);
    QVERIFY(AllRowsInState(list, 3));
    QCOMPARE(Column(list, 4), QStringList({"1,600↑400", "1,600", "1,600"}));
    QCOMPARE(Column(list, 6), QStringList({"900↑880", "900", "900"}));

    // Nothing failed any more: the command queries nothing and says so.
    retry->trigger();
    QCOMPARE(w.Progress(), QStringLiteral("没有要查询的项目"));
    QVERIFY(!w.Refreshing());
    QCOMPARE(RequestsPerPath(folder.Server), before);
}

// With a site selected, the menu offers its failed metrics alone beside those of every site.
void MainWindowTest::retryFailedOfOneSite() {
    TProgramFolder folder;
    folder.Server.Page("/baidu", "gone", 404);
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TReportList& list = *win.lvSearch;
    QAction* site = win.lvSearch->actRetrySite;
    QAction* all = win.lvSearch->actRetryFailed;
    QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.Progress(), QStringLiteral("完成 24/24，失败 3"), kRunTimeoutMs);
    folder.Server.Page("/baidu", "<p>found 1600 pages</p>");

    const struct {
        QAction* Item;
        QString Caption;
        QString Progress;
        size_t Asked;
        QStringList Baidu;
    } steps[] = {
        {site,
         QStringLiteral("重试失败项：beta.org"),
         QStringLiteral("完成 1/1，失败 0"),
         1,
         {QStringLiteral("失败"), QStringLiteral("1,600"), QStringLiteral("失败")}},
        {all,
         QStringLiteral("重试失败项：全部站点"),
         QStringLiteral("完成 2/2，失败 0"),
         2,
         {QStringLiteral("1,600↑400"), QStringLiteral("1,600"), QStringLiteral("1,600")}},
    };
    size_t asked = folder.Server.Requests("/baidu").size();
    for (const auto& step : steps) {
        RightClickCell(list, RowOf(list, "beta.org"), 4);
        QVERIFY(win.lvSearch->pmSearch->isVisible());
        QVERIFY(site->isVisible());
        QCOMPARE(step.Item->text(), step.Caption);
        win.lvSearch->pmSearch->hide();
        step.Item->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(w.Progress(), step.Progress, kRunTimeoutMs);
        asked += step.Asked;
        QCOMPARE(folder.Server.Requests("/baidu").size(), asked);
        QCOMPARE(Column(list, 4), step.Baidu);
    }
    // Without a selection the menu holds the one command of old.
    list.clearSelection();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(5, 5),
                           list.viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(list.viewport(), &menu);
    QVERIFY(!site->isVisible());
    QCOMPARE(all->text(), QStringLiteral("重试失败项"));
    win.lvSearch->pmSearch->hide();
}

// A definition that read nothing for five sites or more is named where the run's end shows.
void MainWindowTest::suspectDefinitionNamedAfterRun() {
    TProgramFolder folder;
    std::string sites = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<websites>\n";
    for (int i = 1; i <= 5; ++i)
        sites += "\t<website site=\"s" + std::to_string(i) + ".com\"/>\n";
    WriteFile(folder.Dir.File("WebSite.xml"), sites + "</websites>\n");
    folder.Server.Page("/baidu", "gone", 404);
    TWindow w(folder);
    QTest::mouseClick(w.Window.rzbtbtn1, Qt::LeftButton);
    const QString suspect = QStringLiteral(
        "baidu: 5 of 5 sites failed (HTTP 404) — the definition may need repair");
    QTRY_COMPARE_WITH_TIMEOUT(w.Progress(), QStringLiteral("完成 40/40，失败 5 · ") + suspect,
                              kRunTimeoutMs);
    QCOMPARE(w.Window.lblProgress->toolTip(), suspect);
}

// A definition repaired after a run reads the day's answers again: figures without new queries.
void MainWindowTest::reparseToday() {
    TProgramFolder folder;
    folder.Server.Page("/baidu", "<p>located 1600 pages</p>");
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TModalAnswerer modal;
    QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.Progress(), QStringLiteral("完成 24/24，失败 0"), kRunTimeoutMs);
    QVERIFY(!Column(*win.lvSearch, 4)[1].startsWith(QStringLiteral("1,600")));
    const std::map<std::string, size_t> asked = RequestsPerPath(folder.Server);

    std::string config = ReadFile(folder.Dir.File("config.xml"));
    const size_t baidu = config.find("name=\"baidu\"");
    config.replace(config.find("found", baidu), 5, "located");
    WriteFile(folder.Dir.File("config.xml"), config);
    // The run's figures go with the reload; the archived answers stay.
    modal.Choose(QMessageBox::Discard);
    win.lvSearch->actReload->trigger();
    QCOMPARE(modal.Seen().size(), size_t{1});
    QCOMPARE(win.lvSearch->actReparseToday->text(), QStringLiteral("重新解析今天的页面"));
    QVERIFY(win.lvSearch->pmSearch->actions().contains(win.lvSearch->actReparseToday));
    // Every figure of the list changes: from the stored ones to the day's, Baidu's read anew.
    win.lvSearch->actReparseToday->trigger();
    QCOMPARE(w.Progress(), QStringLiteral("重新解析了 24 个页面，24 个结果有变化"));
    for (const QString& cell : Column(*win.lvSearch, 4))
        QVERIFY2(cell.startsWith(QStringLiteral("1,600")), qPrintable(cell));
    QCOMPARE(RequestsPerPath(folder.Server), asked);
    // Read again, the answers give what the list shows already.
    win.lvSearch->actReparseToday->trigger();
    QCOMPARE(w.Progress(), QStringLiteral("重新解析了 24 个页面，0 个结果有变化"));

    // A damaged answer is named, and the others are read all the same.
    const std::string archive = folder.Dir.File("answers.db");
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(archive.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* latest = nullptr;
    sqlite3_prepare_v2(db, "SELECT MAX(ID) FROM ANSWERS WHERE Definition = 'baidu'", -1, &latest,
                       nullptr);
    sqlite3_step(latest);
    const std::int64_t id = sqlite3_column_int64(latest, 0);
    sqlite3_finalize(latest);
    const std::string damage = "UPDATE ANSWERS SET Size = -1 WHERE ID = " + std::to_string(id);
    QCOMPARE(sqlite3_exec(db, damage.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    win.lvSearch->actReparseToday->trigger();
    QCOMPARE(w.Progress(), QStringLiteral("重新解析了 23 个页面，0 个结果有变化"));
    QCOMPARE(modal.Seen().size(), size_t{2});
    QCOMPARE(modal.Seen()[1].Text,
             QStringLiteral("这些页面已损坏，没有重新解析：\n%1：应答 %2 已损坏")
                 .arg(QString::fromStdString(archive))
                 .arg(id));
}

// The answer a service gave for a metric, as plain text with the figure the definition reads
// highlighted.
void MainWindowTest::viewAnswer() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    win.ViewAnswer("beta.org", "baidu");
    QCOMPARE(w.Progress(), QStringLiteral("没有保存 beta.org 的 baidu 原始页面"));
    QVERIFY(win.AnswerView() == nullptr);

    QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.Progress(), QStringLiteral("完成 24/24，失败 0"), kRunTimeoutMs);
    win.ViewAnswer("beta.org", "google");
    TAnswerView* view = win.AnswerView();
    QVERIFY(view != nullptr);
    QVERIFY(view->isVisible());
    QCOMPARE(view->windowTitle(), QStringLiteral("beta.org · google"));
    QVERIFY2(view->lblFacts->text().contains(QStringLiteral("状态：200")),
             qPrintable(view->lblFacts->text()));
    QVERIFY(view->lblFacts->text().contains(QStringLiteral("结果：读到 900")));
    QVERIFY(view->txtAnswer->isReadOnly());
    QCOMPARE(view->txtAnswer->toPlainText().trimmed(), QStringLiteral("<p>found 900 pages</p>"));
    const QList<QTextEdit::ExtraSelection> marks = view->txtAnswer->extraSelections();
    QCOMPARE(marks.size(), 1);
    QCOMPARE(marks[0].cursor.selectedText(), QStringLiteral("found 900 pages"));
}

// The workbench reads the archived answer again as the user types, and saves into config.xml.
void MainWindowTest::testDefinition() {
    TProgramFolder folder;
    // An address with an escaped character, shown as it is.
    std::string config = ReadFile(folder.Dir.File("config.xml"));
    config.replace(config.find("?site=%s", config.find("name=\"sogou\"")), 8,
                   "?x=a%%3Ab&amp;site=%s");
    WriteFile(folder.Dir.File("config.xml"), config);
    TWindow w(folder);
    TFrmMain& win = w.Window;
    QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.Progress(), QStringLiteral("完成 24/24，失败 0"), kRunTimeoutMs);
    win.TestDefinition("beta.org", "sogou");
    TDefinitionEditor* editor = win.DefinitionEditor();
    QVERIFY(editor != nullptr);
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->lblOutcome->text(), QStringLiteral("读到 700"));
    QCOMPARE(editor->lblFacts->text(), QStringLiteral("beta.org 的页面，") +
                                           QString::fromStdString(folder.Server.Url("/sogou")) +
                                           QStringLiteral("?x=a%3Ab&site=beta.org，状态 200"));
    QCOMPARE(editor->edtZero->text(), QString());
    QCOMPARE(editor->edtAction->text(), QStringLiteral("get"));
    const struct {
        QString Ex;
        QString Block;
        QString Zero;
        QString Outcome;
    } steps[] = {
        {QStringLiteral("found (\\d+"),
         {},
         {},
         QStringLiteral("表达式错误：缺少右括号（表达式 found (\\d+ 的第 ")},
        {QStringLiteral("located (\\d+) pages"), {}, {}, QStringLiteral("页面上没有数字：0")},
        {QStringLiteral("located (\\d+) pages"),
         {},
         QStringLiteral("no results"),
         QStringLiteral("失败：页面上没有找到数字")},
        {QStringLiteral("located (\\d+) pages"),
         {},
         QStringLiteral("found"),
         QStringLiteral("页面上没有数字：0")},
        {QStringLiteral("found (\\d+) pages"),
         QStringLiteral("found 7"),
         {},
         QStringLiteral("被拦截：http://127.0.0.1:")},
        {QStringLiteral("(\\d+) pages"), {}, {}, QStringLiteral("读到 700")},
    };
    for (const auto& step : steps) {
        editor->edtEx->setText(step.Ex);
        editor->edtBlock->setText(step.Block);
        editor->edtZero->setText(step.Zero);
        QVERIFY2(editor->lblOutcome->text().startsWith(step.Outcome),
                 qPrintable(editor->lblOutcome->text()));
    }
    QCOMPARE(editor->txtAnswer->extraSelections().size(), 1);
    QCOMPARE(editor->txtAnswer->extraSelections()[0].cursor.selectedText(), QStringLiteral("700 pages"));

    const std::string before = ReadFile(folder.Dir.File("config.xml"));
    QTest::mouseClick(editor->btnSave, Qt::LeftButton);
    QVERIFY(editor->lblOutcome->text().endsWith(QStringLiteral("已保存")));
    const std::string after = ReadFile(folder.Dir.File("config.xml"));
    const size_t sogou = before.find("name=\"sogou\"");
    QCOMPARE(after.substr(0, sogou), before.substr(0, sogou));
    QVERIFY(after.find("name=\"sogou\" url=\"" + folder.Server.Url("/sogou") +
                       "?x=a%%3Ab&amp;site=%s\" ex=\"(\\d+) pages\"") != std::string::npos);
    QCOMPARE(win.Vesk()->Search().Config().GetItem(win.Vesk()->Search().Config().IndexOf("sogou"))->Ex(),
             std::string("(\\d+) pages"));

    // Closing with edits not saved asks first: 取消 keeps the workbench, 保存 saves them,
    // 不保存 drops them; closing without edits asks nothing.
    TModalAnswerer modal;
    const struct {
        QString Zero;
        QString Action;
        QMessageBox::StandardButton Answer;
        bool Closed;
        const char* Saved; // how the definition's tag then ends in config.xml
    } closings[] = {
        {QStringLiteral("no results"), QStringLiteral("post"), QMessageBox::Cancel, false,
         "action=\"get\""},
        {QStringLiteral("no results"), QStringLiteral("post"), QMessageBox::Save, true,
         "action=\"post\" zero=\"no results\" "},
        {QStringLiteral("nothing"), QStringLiteral("get"), QMessageBox::Discard, true,
         "action=\"post\" zero=\"no results\" "},
    };
    for (const auto& closing : closings) {
        if (!editor->isVisible()) {
            win.TestDefinition("beta.org", "sogou");
            editor = win.DefinitionEditor();
        }
        editor->edtZero->setText(closing.Zero);
        editor->edtAction->setText(closing.Action);
        modal.Choose(closing.Answer);
        const size_t asked = modal.Seen().size();
        QTest::mouseClick(editor->btnClose, Qt::LeftButton);
        QCOMPARE(modal.Seen().size(), asked + 1);
        QCOMPARE(modal.Seen().back().Text, QStringLiteral("定义 sogou 已修改，关闭前保存吗？"));
        QCOMPARE(editor->isVisible(), !closing.Closed);
        const std::string saved = ReadFile(folder.Dir.File("config.xml"));
        const std::string tag = saved.substr(saved.find("name=\"sogou\""));
        QVERIFY2(tag.substr(0, tag.find("/>")).ends_with(std::string(closing.Saved)),
                 tag.substr(0, tag.find("/>")).c_str());
    }
    win.TestDefinition("beta.org", "sogou");
    editor = win.DefinitionEditor();
    QCOMPARE(editor->edtZero->text(), QStringLiteral("no results"));
    QCOMPARE(editor->edtAction->text(), QStringLiteral("post"));
    const size_t asked = modal.Seen().size();
    QVERIFY(editor->close());
    QCOMPARE(modal.Seen().size(), asked);

    // Another definition asked for while edits wait: the same question first.
    win.TestDefinition("beta.org", "sogou");
    editor = win.DefinitionEditor();
    editor->edtEx->setText(QStringLiteral("changed (\\d+)"));
    modal.Choose(QMessageBox::Cancel);
    win.TestDefinition("beta.org", "google");
    QCOMPARE(modal.Seen().back().Text, QStringLiteral("定义 sogou 已修改，关闭前保存吗？"));
    QCOMPARE(win.DefinitionEditor(), editor);
    QVERIFY(editor->isVisible());
    modal.Choose(QMessageBox::Discard);
    win.TestDefinition("beta.org", "google");
    QCOMPARE(win.DefinitionEditor()->windowTitle(), QStringLiteral("测试定义 · google"));
    QCOMPARE(modal.Seen().size(), asked + 2);
}

// The workbench gives the reason the run gave for an answer that failed its query.
void MainWindowTest::testDefinitionOfAFailedAnswer() {
    TProgramFolder folder;
    folder.Server.Page("/baidu", "<p>found 1500 pages</p> but gone", 404);
    TWindow w(folder);
    TFrmMain& win = w.Window;
    QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(AllRowsInState(*win.lvSearch, 2), kRunTimeoutMs);
    win.TestDefinition("beta.org", "baidu");
    TDefinitionEditor* editor = win.DefinitionEditor();
    QVERIFY(editor->lblFacts->text().endsWith(QStringLiteral("，状态 404")));
    QCOMPARE(editor->lblOutcome->text(), QStringLiteral("失败：服务器返回错误 HTTP 404"));
}

// While a paced host holds the run up, the status bar says which host, until when and why.
void MainWindowTest::pacedRunShowsWait() {
    TProgramFolder folder;
    std::string config = ReadFile(folder.Dir.File("config.xml"));
    config.insert(config.find("</config>"), "  <host name=\"127.0.0.1\" interval=\"1000\"/>\n");
    WriteFile(folder.Dir.File("config.xml"), config);
    TWindow w(folder);
    TFrmMain& win = w.Window;
    // One metric of three sites: two waits of a second.
    win.ck_SelectAll->click();
    win.ck_PR->click();
    QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
    const QRegularExpression waiting(
        QStringLiteral("^进度 [0-2]/3，失败 0 · 等待 127\\.0\\.0\\.1 至 "
                       "\\d\\d:\\d\\d:\\d\\d（限速） · 预计剩余 \\d+秒$"));
    QTRY_VERIFY_WITH_TIMEOUT(waiting.match(w.Progress()).hasMatch(), kRunTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(w.Progress(), QStringLiteral("完成 3/3，失败 0"), kRunTimeoutMs);
    QCOMPARE(folder.Server.Requests("/googlepr").size(), size_t{3});
}

// A failed metric reads 失败 with its reason as the cell's tip, in the list, after a sort and in
// the export; a figure beyond 32 bits is shown, stored and charted exactly.
void MainWindowTest::failuresAndLargeFigures() {
    TProgramFolder folder;
    folder.Store("www.alpha.com", "2026-01-03 09:00:00", -1); // a day without a Baidu figure
    folder.Server.Page("/baidu", "gone", 404);
    folder.Server.Page("/google", "<p>found 25150000000 pages</p>");
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TReportList& list = *win.lvSearch;
    TModalAnswerer modal;
    QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(AllRowsInState(list, 2), kRunTimeoutMs);
    const auto check = [&] {
        const int alpha = RowOf(list, "www.alpha.com");
        QCOMPARE(list.Model().Cell(alpha, 4), QStringLiteral("失败"));
        QCOMPARE(list.Model().data(list.Model().index(alpha, 4), Qt::ToolTipRole).toString(),
                 QStringLiteral("服务器返回错误 HTTP 404"));
        QCOMPARE(list.Model().Cell(alpha, 6), QStringLiteral("25,150,000,000↑25,149,999,980"));
        QVERIFY(list.Model().data(list.Model().index(alpha, 6), Qt::ToolTipRole).isNull());
    };
    check();
    ClickHeader(list, 6);
    check();
    // The export, in the list's order: the failed figure left empty, the large one exact.
    const TExportGrid grid = win.lvSearch->ExportGrid();
    const int alpha = RowOf(list, "www.alpha.com");
    const auto cell = [&](const std::string& ACaption) {
        const auto column = std::find(grid[0].begin(), grid[0].end(), ACaption);
        return grid.at(static_cast<size_t>(alpha) + 1)
            .at(static_cast<size_t>(column - grid[0].begin()));
    };
    QCOMPARE(cell("网站域名"), std::string("www.alpha.com"));
    QCOMPARE(cell("百度收录"), std::string());
    QCOMPARE(cell("谷歌收录"), std::string("25150000000"));
    QCOMPARE(cell("谷歌收录变化"), std::string("25149999980"));

    ClickCell(list, alpha, 1);
    // The day without a figure breaks the Baidu line in two.
    QCOMPARE(win.History->dbcht1->PointCount(), 2);
    QCOMPARE(win.History->dbcht1->StretchCount(), 2);
    QCOMPARE(win.History->dbcht1->Point(1).y(), 1200.0);
    modal.Button(true);
    QTest::mouseClick(win.rzbtbtn3, Qt::LeftButton);
    QCOMPARE(win.History->lvRecord->Model().Cell(0, 6), QStringLiteral("25,150,000,000"));
    QCOMPARE(win.History->lvRecord->Model().Cell(0, 4), QStringLiteral("-"));
    win.History->N12->trigger();
    QCOMPARE(win.History->dbcht1->Point(win.History->dbcht1->PointCount() - 1).y(), 25150000000.0);
}

// Every metric can be charted from the chart's menu; a rank is drawn with the best on top.
void MainWindowTest::chartOfEveryMetric() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    ClickCell(*win.lvSearch, RowOf(*win.lvSearch, "www.alpha.com"), 1);
    // The figures TProgramFolder::Store writes; no row holds one of the last day's.
    const struct {
        QAction* Item;
        const char* Key;
        int Points;
        double First;
    } metrics[] = {
        {win.History->N9, "baidu", 2, 1000},           {win.History->N10, "baiduf", 2, 10},
        {win.History->N12, "google", 2, 20},           {win.History->N13, "googlef", 2, 30},
        {win.History->N14, "baidulast", 0, 0},         {win.History->PR1, "sogou", 2, 40},
        {win.History->N15, "sogouf", 2, 50},           {win.History->actChartPR, "googlepr", 2, 3},
        {win.History->actChartAlexa, "alexa", 2, 125},
    };
    for (const auto& metric : metrics) {
        metric.Item->trigger();
        QCOMPARE(win.History->ChartLabel(), std::string(metric.Key));
        QCOMPARE(QString::fromStdString(win.History->dbcht1->Title()),
                 QStringLiteral("www.alpha.com ") + metric.Item->text());
        QCOMPARE(win.History->dbcht1->PointCount(), metric.Points);
        if (metric.Points > 0)
            QCOMPARE(win.History->dbcht1->Point(0).y(), metric.First);
        QCOMPARE(win.History->dbcht1->ValueAxis()->isReverse(), std::string(metric.Key) == "alexa");
        for (QAction* action : win.History->pmChart->actions())
            QCOMPARE(action->isChecked(), action == metric.Item);
    }
}

// Several selected sites are drawn as one named line each; the history list and the commands
// of one site follow the current row.
void MainWindowTest::chartOfSeveralSites() {
    TProgramFolder folder;
    folder.Store("beta.org", "2026-01-03 10:00:00", 700);
    folder.Store("beta.org", "2026-01-04 10:00:00", 800);
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TReportList& list = *win.lvSearch;
    TUrlRecorder urls;
    const auto legend = [&] {
        QApplication::processEvents();
        QStringList names;
        if (win.History->dbcht1->chart()->legend()->isVisible())
            for (QLegendMarker* marker : win.History->dbcht1->chart()->legend()->markers())
                if (marker->isVisible())
                    names << marker->label();
        return names;
    };
    ClickCell(list, RowOf(list, "www.alpha.com"), 1);
    QCOMPARE(win.History->dbcht1->LineCount(), 1);
    QVERIFY(legend().isEmpty());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list.CellRect(RowOf(list, "beta.org"), 1).center());
    QCOMPARE(win.lvSearch->SelectedSites(),
             (std::vector<std::string>{"www.alpha.com", "beta.org"}));
    QCOMPARE(win.History->dbcht1->LineCount(), 2);
    QCOMPARE(win.History->dbcht1->PointCount(), 4);
    QCOMPARE(legend(), QStringList({"www.alpha.com", "beta.org"}));
    QCOMPARE(QString::fromStdString(win.History->dbcht1->Title()),
             QStringLiteral("百度历史收录查询"));
    QCOMPARE(Column(*win.History->lvRecord, 2), QStringList({"beta.org", "beta.org"}));
    win.lvSearch->N2->trigger();
    QCOMPARE(urls.Urls.value(0), QUrl("http://beta.org"));

    win.History->N12->trigger(); // another metric for the same sites
    QCOMPARE(win.History->dbcht1->LineCount(), 2);
    QCOMPARE(win.History->dbcht1->Point(3).y(), 20.0);
    QCOMPARE(QString::fromStdString(win.History->dbcht1->Title()),
             QStringLiteral("谷歌历史收录查询"));

    ClickCell(list, RowOf(list, "www.gamma.net"), 1); // a plain click selects one site again
    QCOMPARE(win.History->dbcht1->LineCount(), 1);
    QCOMPARE(win.History->dbcht1->PointCount(), 0);
    QVERIFY(legend().isEmpty());
    QCOMPARE(QString::fromStdString(win.History->dbcht1->Title()),
             QStringLiteral("www.gamma.net 谷歌历史收录查询"));
}

// Whatever selects sites (a right-click, a key, a sort, a deletion) shows their history, and
// the metric is picked in the box above the chart, which names it while no site is selected.
void MainWindowTest::historyFollowsSelection() {
    TProgramFolder folder;
    folder.Store("beta.org", "2026-01-03 10:00:00", 700);
    {
        TWindow w(folder);
        w.Window.History->N12->trigger(); // remembered for the next start
    }
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TReportList& list = *win.lvSearch;
    TReportList& rows = *win.History->lvRecord;
    THistoryChart& chart = *win.History->dbcht1;
    QComboBox& metric = *win.History->cbChartMetric;
    TModalAnswerer modal;
    const auto title = [&] { return QString::fromStdString(chart.Title()); };
    QVERIFY(metric.isVisible());
    QCOMPARE(metric.currentText(), QStringLiteral("谷歌历史收录查询"));
    QCOMPARE(title(), QStringLiteral("谷歌历史收录曲线图"));
    QCOMPARE(chart.LineCount(), 0);

    RightClickCell(list, RowOf(list, "beta.org"), 4);
    win.lvSearch->pmSearch->hide();
    QCOMPARE(Column(rows, 2), QStringList({"beta.org"}));
    QCOMPARE(title(), QStringLiteral("beta.org 谷歌历史收录查询"));
    QCOMPARE(chart.PointCount(), 1);

    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Up);
    QCOMPARE(Column(rows, 2), QStringList({"www.alpha.com", "www.alpha.com"}));
    QCOMPARE(title(), QStringLiteral("www.alpha.com 谷歌历史收录查询"));
    QCOMPARE(chart.PointCount(), 2);
    // The time axis runs on to today, though the last row is older.
    QVERIFY(chart.DateAxis()->max().date() > QDate::currentDate());

    QTest::keyClick(&metric, Qt::Key_Up);
    QCOMPARE(metric.currentText(), QStringLiteral("百度反向历史收录查询"));
    QVERIFY(win.History->N10->isChecked() && !win.History->N12->isChecked());
    QCOMPARE(title(), QStringLiteral("www.alpha.com 百度反向历史收录查询"));
    QCOMPARE(chart.Point(0).y(), 10.0);
    // The chart's menu and the box show the same metric.
    win.History->N9->trigger();
    QCOMPARE(metric.currentText(), QStringLiteral("百度历史收录查询"));

    // A sort keeps the sites selected, and their history.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list.CellRect(RowOf(list, "beta.org"), 1).center());
    ClickHeader(list, 2);
    QCOMPARE(Column(list, 2), QStringList({"beta.org", "www.alpha.com", "www.gamma.net"}));
    QCOMPARE(win.lvSearch->SelectedSites(),
             (std::vector<std::string>{"beta.org", "www.alpha.com"}));
    QCOMPARE(Column(rows, 2), QStringList({"beta.org"}));
    QCOMPARE(chart.LineCount(), 2);
    QCOMPARE(chart.PointCount(), 3);

    // A deleted site's rows and line go with it.
    ClickCell(list, RowOf(list, "www.alpha.com"), 1);
    QCOMPARE(chart.PointCount(), 2);
    modal.Choose(QMessageBox::Yes);
    win.lvSearch->N8->trigger();
    QCOMPARE(Column(list, 2), QStringList({"beta.org", "www.gamma.net"}));
    QCOMPARE(rows.Model().RowCount(), 0);
    QCOMPARE(chart.LineCount(), 0);
    QCOMPARE(title(), QStringLiteral("百度历史收录曲线图"));
}

// "保存图片…" writes the chart as shown into the PNG file chosen in a save dialog.
void MainWindowTest::saveChartPicture() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TModalAnswerer modal;
    QCOMPARE(win.History->actSaveChart->text(), QStringLiteral("保存图片…"));
    QVERIFY(!win.History->actSaveChart->isEnabled()); // nothing drawn yet
    ClickCell(*win.lvSearch, RowOf(*win.lvSearch, "www.alpha.com"), 1);
    QVERIFY(win.History->actSaveChart->isEnabled());

    const QSize shown = win.History->dbcht1->size() * win.History->dbcht1->devicePixelRatio();
    const struct {
        QString Chosen;
        QString Written;
    } files[] = {
        {QString::fromStdString(folder.Dir.File("chart.png")),
         QString::fromStdString(folder.Dir.File("chart.png"))},
        // A name without a suffix gets ".png".
        {QString::fromStdString(folder.Dir.File("picture")),
         QString::fromStdString(folder.Dir.File("picture.png"))},
    };
    for (const auto& file : files) {
        modal.ChooseFile(file.Chosen);
        win.History->actSaveChart->trigger();
        QCOMPARE(modal.Seen().back().Title, QStringLiteral("保存图片"));
        const QString suggested = modal.Seen().back().Text;
        QVERIFY2(suggested.endsWith(QStringLiteral("/www.alpha.com 百度历史收录查询.png")),
                 qPrintable(suggested));
        QImage image;
        QVERIFY2(image.load(file.Written, "PNG"), qPrintable(file.Written));
        QCOMPARE(image.size(), shown);
    }
    QCOMPARE(modal.Seen().size(), size_t{2});
    QVERIFY(modal.Seen()[1].Expected);

    // A site without history leaves nothing to save.
    ClickCell(*win.lvSearch, RowOf(*win.lvSearch, "beta.org"), 1);
    QVERIFY(!win.History->actSaveChart->isEnabled());
}

void MainWindowTest::saveMessages() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TModalAnswerer modal;
    modal.Button(true);
    QTest::mouseClick(win.rzbtbtn3, Qt::LeftButton);
    QCOMPARE(modal.Seen().size(), size_t{1});
    QCOMPARE(modal.Seen()[0].Text, QStringLiteral("没有新的查询结果需要保存！"));
    QCOMPARE(modal.Seen()[0].Icon, QMessageBox::Information);

    // After a start, Cancel saves nothing but still refreshes the selected site's history.
    win.ck_SelectAll->click();
    QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
    ClickCell(*win.lvSearch, 0, 1);
    folder.Store("www.alpha.com", "2026-01-07 08:00:00", 1300);
    modal.Button(false);
    QTest::mouseClick(win.rzbtbtn3, Qt::LeftButton);
    QCOMPARE(modal.Seen().back().Text, QStringLiteral("确定保存结果"));
    QCOMPARE(folder.StoredRows("beta.org"), 0);
    QCOMPARE(win.History->lvRecord->Model().RowCount(), 3);
}

// 保存结果 and 添加到历史记录 say in the status bar how many sites and figures they stored; a
// failed query stores no figure.
void MainWindowTest::saveReportsWhatItStored() {
    TProgramFolder folder;
    folder.Server.Page("/sogouf", "gone", 404);
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TModalAnswerer modal;
    QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(w.Progress().startsWith(QStringLiteral("完成 24/24，失败 3")),
                             kRunTimeoutMs);
    ClickCell(*win.lvSearch, RowOf(*win.lvSearch, "beta.org"), 1);
    win.lvSearch->N17->trigger();
    QCOMPARE(w.Progress(), QStringLiteral("已保存 1 个站点的 7 个结果"));
    QCOMPARE(folder.StoredRows("beta.org"), 1);
    modal.Button(true);
    QTest::mouseClick(win.rzbtbtn3, Qt::LeftButton);
    QCOMPARE(modal.Seen().back().Text, QStringLiteral("确定保存结果"));
    QCOMPARE(w.Progress(), QStringLiteral("已保存 3 个站点的 21 个结果"));
}

// A failure saved by a run is shown as failed when the window opens again, with the day and
// the reason as the cell's tip, also after a sort; a later figure of the metric, once saved,
// takes its place.
void MainWindowTest::storedFailureShownAfterRestart() {
    TProgramFolder folder;
    folder.Server.Page("/baidu", "gone", 404);
    const auto runAndSave = [&](TWindow& AWindow) {
        TModalAnswerer modal;
        QTest::mouseClick(AWindow.Window.rzbtbtn1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(AWindow.Progress().startsWith(QStringLiteral("完成 24/24")),
                                 kRunTimeoutMs);
        modal.Button(true);
        QTest::mouseClick(AWindow.Window.rzbtbtn3, Qt::LeftButton);
    };
    {
        TWindow w(folder);
        runAndSave(w);
    }
    const QString tip = QDate::currentDate().toString(Qt::ISODate) +
                        QStringLiteral(" 查询失败：服务器返回错误 HTTP 404");
    folder.Server.Page("/baidu", "<p>found 1500 pages</p>");
    {
        TWindow w(folder);
        TReportList& list = *w.Window.lvSearch;
        for (const int column : {1, 2}) {
            ClickHeader(list, column);
            for (const QString& site :
                 {QStringLiteral("www.alpha.com"), QStringLiteral("beta.org")}) {
                const int row = RowOf(list, site);
                QCOMPARE(list.Model().Cell(row, 4), QStringLiteral("失败"));
                QCOMPARE(list.Model().data(list.Model().index(row, 4), Qt::ToolTipRole).toString(),
                         tip);
                QCOMPARE(list.Model().Cell(row, 6), QStringLiteral("900"));
                QVERIFY(list.Model().data(list.Model().index(row, 6), Qt::ToolTipRole).isNull());
            }
        }
        runAndSave(w);
        QCOMPARE(list.Model().Cell(RowOf(list, "www.alpha.com"), 4), QStringLiteral("1,500↑300"));
    }
    TWindow w(folder);
    TReportList& list = *w.Window.lvSearch;
    QCOMPARE(Column(list, 4), QStringList({"1,500", "1,500", "1,500"}));
    QVERIFY(list.Model().data(list.Model().index(0, 4), Qt::ToolTipRole).isNull());
}

void MainWindowTest::sorting() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TReportList& list = *win.lvSearch;
    ClickHeader(list, 1);
    QCOMPARE(Column(list, 1), QStringList({"1", "2", "3"}));
    ClickHeader(list, 1);
    QCOMPARE(Column(list, 1), QStringList({"3", "2", "1"}));
    ClickHeader(list, 4); // ascending by Baidu: no value first
    QCOMPARE(Column(list, 4), QStringList({"-", "-", "1,200"}));
    ClickHeader(list, 1); // the ID column kept its own direction
    QCOMPARE(Column(list, 1), QStringList({"1", "2", "3"}));
    ClickHeader(list, 2); // domains sort with letter case aside, and the list is reloaded
    QCOMPARE(Column(list, 2), QStringList({"beta.org", "www.alpha.com", "www.gamma.net"}));
    QCOMPARE(Column(list, 4), QStringList({"-", "1,200", "-"}));
    QCOMPARE(list.header()->sortIndicatorSection(), 2);
    ClickHeader(list, 2);
    QCOMPARE(Column(list, 2), QStringList({"www.gamma.net", "www.alpha.com", "beta.org"}));
    QCOMPARE(list.header()->sortIndicatorOrder(), Qt::DescendingOrder);
}

void MainWindowTest::domainCellOpensSite() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TUrlRecorder urls;
    TReportList& list = *win.lvSearch;
    ClickCell(list, 1, 2); // the first click only selects
    QVERIFY(urls.Urls.isEmpty());
    ClickCell(list, 1, 2);
    QCOMPARE(urls.Urls.value(0), QUrl("http://www.beta.org"));
    ClickCell(list, 1, 4); // another cell of the row opens nothing
    QCOMPARE(urls.Urls.size(), 1);
    QTest::mouseMove(list.viewport(), list.CellRect(1, 2).center());
    QCOMPARE(list.viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(list.viewport(), list.CellRect(1, 5).center());
    QCOMPARE(list.viewport()->cursor().shape(), Qt::ArrowCursor);
    // A domain starting with "Www" opens unchanged; a right press opens it too.
    ClickCell(list, 2, 2);
    RightClickCell(list, 2, 2);
    QCOMPARE(urls.Urls.value(1), QUrl("http://Www.Gamma.net"));
    QTRY_VERIFY(win.lvSearch->pmSearch->isVisible());
    win.lvSearch->pmSearch->hide();
}

void MainWindowTest::siteMenu() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TUrlRecorder urls;
    TReportList& list = *win.lvSearch;
    const int beta = RowOf(list, "beta.org");
    ClickCell(list, beta, 1);
    RightClickCell(list, beta, 1);
    QTRY_VERIFY(win.lvSearch->pmSearch->isVisible());
    QCOMPARE(win.lvSearch->N11->text(), QStringLiteral("开始统计beta.org"));
    QCOMPARE(win.lvSearch->N2->text(), QStringLiteral("浏览beta.org"));
    win.lvSearch->pmSearch->hide();

    win.lvSearch->N2->trigger();
    QCOMPARE(urls.Urls.value(0), QUrl("http://beta.org"));
    win.lvSearch->N4->trigger();
    QCOMPARE(urls.Urls.value(1).toString(),
             QString::fromStdString(folder.Server.Url("/baidu?site=beta.org")));
    win.lvSearch->N11->trigger(); // queries this one site
    QTRY_VERIFY_WITH_TIMEOUT(list.Model().ImageIndex(beta) == 3, kRunTimeoutMs);
    QCOMPARE(list.Model().Cell(beta, 4), QStringLiteral("1,500")); // its first figure
    QCOMPARE(list.Model().ImageIndex(RowOf(list, "www.alpha.com")), 0);

    // Delete, confirmed: the list, WebSite.xml and the stored rows lose the site.
    TModalAnswerer modal;
    modal.Choose(QMessageBox::Yes);
    const int alpha = RowOf(list, "www.alpha.com");
    ClickCell(list, alpha, 1);
    win.lvSearch->N8->trigger();
    QCOMPARE(modal.Seen().size(), size_t{1});
    QCOMPARE(Column(list, 2), QStringList({"beta.org", "www.gamma.net"}));
    QCOMPARE(folder.StoredRows("www.alpha.com"), 0);
    QVERIFY(!QString::fromStdString(ReadFile(folder.Dir.File("WebSite.xml"))).contains("alpha"));
}

void MainWindowTest::addSite() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TModalAnswerer modal;
    modal.Input("new.example");
    QTest::mouseClick(win.btnAddWebSite, Qt::LeftButton);
    QCOMPARE(modal.Seen()[0].Title, QStringLiteral("添加站点"));
    QCOMPARE(modal.Seen()[0].Text, QStringLiteral("站点域名：(不要加http://)"));
    QCOMPARE(Column(*win.lvSearch, 2).last(), QStringLiteral("new.example"));
    QVERIFY(
        QString::fromStdString(ReadFile(folder.Dir.File("WebSite.xml"))).contains("new.example"));
    // The menu item does the same. A known domain, or no domain, is refused: the dialog stays
    // open with the entry and says why, until an entry is taken or it is cancelled.
    modal.Input("BETA.ORG");
    modal.Input("bad/name");
    modal.Input("third.example");
    win.lvSearch->N7->trigger();
    QCOMPARE(modal.Seen().size(), size_t{4});
    for (const TModalAnswerer::TSeen& seen : modal.Seen())
        QVERIFY(seen.Input && seen.Expected);
    QCOMPARE(modal.Seen()[2].Text, QStringLiteral("站点域名：(不要加http://)\n该域名已经存在！"));
    QCOMPARE(modal.Seen()[2].Value, QStringLiteral("BETA.ORG"));
    QVERIFY2(modal.Seen()[3].Text.startsWith(QStringLiteral("站点域名：(不要加http://)\n")) &&
                 modal.Seen()[3].Text.contains(QStringLiteral("/")),
             qPrintable(modal.Seen()[3].Text));
    QCOMPARE(modal.Seen()[3].Value, QStringLiteral("bad/name"));
    QCOMPARE(Column(*win.lvSearch, 2).last(), QStringLiteral("third.example"));
    modal.Input("beta.org");
    modal.CancelInput();
    QTest::mouseClick(win.btnAddWebSite, Qt::LeftButton);
    QCOMPARE(modal.Seen().size(), size_t{6});
    QCOMPARE(win.lvSearch->Model().RowCount(), 5);
}

void MainWindowTest::exportList() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TModalAnswerer modal;
    TUrlRecorder urls;
    // Exported files go into the test's folder.
    const TExportFolder exports(folder.Dir.Path());
    modal.Button(false);
    QTest::mouseClick(win.rzBtnExport, Qt::LeftButton);
    QVERIFY(urls.Urls.isEmpty());
    modal.Button(true);
    QTest::mouseClick(win.rzBtnExport, Qt::LeftButton);
    QCOMPARE(modal.Seen()[1].Text, QStringLiteral("确定要导出到Excel?"));
    QCOMPARE(modal.Seen()[1].Icon, QMessageBox::Question);
    QCOMPARE(urls.Urls.size(), 1);
    QVERIFY(urls.Urls[0].isLocalFile());
    QVERIFY(urls.Urls[0].toLocalFile().endsWith(".xlsx"));
    // As vesk-cli exports the list: the date as a date, and after each metric its change since
    // the day before (www.alpha.com: Baidu 1200 stored on 2026-01-05, 1000 before).
    const std::string sheet =
        ReadZipPart(urls.Urls[0].toLocalFile().toStdString(), "xl/worksheets/sheet1.xml");
    const std::pair<const char*, const char*> cells[] = {
        {"<c r=\"D1\" t=\"inlineStr\"><is><t>百度收录</t></is></c>"
         "<c r=\"E1\" t=\"inlineStr\"><is><t>百度收录变化</t></is></c>",
         "the change after its metric"},
        {"<c r=\"T1\" t=\"inlineStr\"><is><t>搜狗反向链接变化</t></is></c>", "every metric's"},
        {"<c r=\"C2\" s=\"1\"><v>46027.416666666", "the date as a date: 2026-01-05 10:00:00"},
        {"<c r=\"D2\"><v>1200</v></c><c r=\"E2\"><v>200</v></c>", "Baidu and its change"},
    };
    for (const auto& [xml, what] : cells)
        QVERIFY2(sheet.find(xml) != std::string::npos, (std::string(what) + ": " + sheet).c_str());
    // Any failure gives the one plain message.
    qputenv("TMPDIR", QByteArray::fromStdString(folder.Dir.File("missing")));
    modal.Button(true);
    modal.Button(true);
    QTest::mouseClick(win.rzBtnExport, Qt::LeftButton);
    QCOMPARE(modal.Seen().back().Text, QStringLiteral("导出出错！"));
    QCOMPARE(modal.Seen().back().Icon, QMessageBox::NoIcon);
}

// Where no program opens a workbook, the export offers to keep it where the user chooses and
// says where it went; cancelled, it says where the temporary file lies.
void MainWindowTest::exportWithoutSpreadsheetProgram() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TModalAnswerer modal;
    const TUrlRecorder urls(false);
    const TExportFolder exports(folder.Dir.Path());
    const QString chosen = QString::fromStdString(folder.Dir.File("sites.xlsx"));
    modal.Button(true);
    modal.ChooseFile(chosen);
    modal.Button(true);
    QTest::mouseClick(win.rzBtnExport, Qt::LeftButton);
    QCOMPARE(modal.Seen().size(), size_t{3});
    QCOMPARE(modal.Seen()[1].Title, QStringLiteral("保存导出的表格"));
    QVERIFY2(modal.Seen()[1].Text.endsWith(QStringLiteral("/Vesk.xlsx")),
             qPrintable(modal.Seen()[1].Text));
    QCOMPARE(modal.Seen()[2].Text,
             QStringLiteral("没有打开 .xlsx 文件的程序，表格已保存到：\n") + chosen);
    QCOMPARE(modal.Seen()[2].Icon, QMessageBox::Information);
    QCOMPARE(ReadFile(chosen.toStdString()).substr(0, 2), std::string("PK")); // a workbook

    modal.Button(true);
    modal.CancelFile();
    modal.Button(true);
    QTest::mouseClick(win.rzBtnExport, Qt::LeftButton);
    QCOMPARE(modal.Seen().size(), size_t{6});
    const QString said = modal.Seen()[5].Text;
    const QString heading = QStringLiteral(
        "没有打开 .xlsx 文件的程序。表格留在临时文件夹中（下次导出或关闭程序时删除）：\n");
    QVERIFY2(said.startsWith(heading), qPrintable(said));
    const QString temporary = said.mid(heading.size());
    QVERIFY2(temporary.startsWith(QString::fromStdString(folder.Dir.Path())) &&
                 temporary.endsWith(QStringLiteral(".xlsx")),
             qPrintable(temporary));
    QVERIFY(std::filesystem::file_size(temporary.toStdString()) > 0);
    QVERIFY(std::all_of(modal.Seen().begin(), modal.Seen().end(),
                        [](const TModalAnswerer::TSeen& s) { return s.Expected; }));
}

// Deleting a site asks first, naming it and its stored rows; No keeps everything. Del where
// the site list has the focus asks the same.
// With vesk.ini naming a team's PostgreSQL database, the window lists the database's sites,
// shows their history from it, and needs no vesk.db.
void MainWindowTest::teamDatabase() {
    vesk::test::LocalPostgres server;
    if (!server.Available())
        QSKIP(server.Why().c_str());
    TProgramFolder folder(false);
    WriteFile(folder.Dir.File("vesk.ini"), "[vesk]\ndatabase=" + server.Url() + "\n");
    {
        const auto store = OpenHistoryStore(server.Url(), true);
        store->SiteList()->AddSites({"team.org", "second.org"});
        TObservedFigures figures;
        figures[static_cast<size_t>(FindMetric("baidu")->Index)] = 777;
        TDateTime at{};
        QVERIFY(TryStrToDateTime("2026-01-05 10:00:00", at));
        store->SaveDay("team.org", at, figures);
    }
    TModalAnswerer modal;
    TWindow w(folder);
    TReportList& list = *w.Window.lvSearch;
    QCOMPARE(modal.Seen().size(), size_t{0});
    QCOMPARE(Column(list, 2), QStringList({"team.org", "second.org"}));
    QCOMPARE(list.Model().Cell(0, 4), QStringLiteral("777"));
    ClickCell(list, 0, 1);
    QCOMPARE(w.Window.History->lvRecord->Model().RowCount(), 1);
    QCOMPARE(w.Window.History->lvRecord->Model().Cell(0, 4), QStringLiteral("777"));
}

// A run that machines share through the team database, followed by a window that takes no
// part in it: the status bar counts its items and machines, and its figures and failures reach
// the site list when it ends.
void MainWindowTest::sharedRunFollowed() {
    vesk::test::LocalPostgres server;
    if (!server.Available())
        QSKIP(server.Why().c_str());
    TProgramFolder folder(false);
    WriteFile(folder.Dir.File("vesk.ini"), "[vesk]\ndatabase=" + server.Url() + "\n");
    OpenHistoryStore(server.Url(), true)->SiteList()->AddSites({"team.org", "second.org"});
    TModalAnswerer modal;
    TWindow w(folder);
    TReportList& list = *w.Window.lvSearch;
    QCOMPARE(Column(list, 2), QStringList({"team.org", "second.org"}));

    TSharedRun machine(server.Url(), std::chrono::seconds(60));
    QVERIFY(machine.Join({{"team.org", "baidu"}, {"second.org", "baidu"}}, {"baidu"}));
    const auto end = [&](TOutcome AKind, std::int64_t AFigure, const std::string& AReason) {
        const std::vector<TRunItem> items = machine.Claim({"baidu"}, 1);
        QCOMPARE(items.size(), size_t{1});
        QCOMPARE(
            machine.Finish({{items[0], AKind, AFigure, AReason, Now(), machine.Owner()}}).size(),
            size_t{1});
    };
    end(ocRead, 4321, "");
    QTRY_COMPARE_WITH_TIMEOUT(w.Progress(), QStringLiteral("共享运行 · 进度 1/2，失败 0 · 1台机器"),
                              kRunTimeoutMs);
    QCOMPARE(list.Model().Cell(0, 4), QStringLiteral("-"));

    end(ocFailed, -1, "blocked");
    QTRY_COMPARE_WITH_TIMEOUT(w.Progress(), QStringLiteral("共享运行 · 完成 2/2，失败 1"),
                              kRunTimeoutMs);
    QCOMPARE(list.Model().Cell(0, 4), QStringLiteral("4,321"));
    QCOMPARE(list.Model().Cell(1, 4), QStringLiteral("失败"));
    QCOMPARE(modal.Seen().size(), size_t{0});
}

// Outcomes of shared runs reach the site list also when the window could not show them at
// once: a run that ended while the next one started between two looks, and a run that ended
// while the window's own run was going (merged after it).
void MainWindowTest::sharedRunOutcomesAreNeverDropped() {
    vesk::test::LocalPostgres server;
    if (!server.Available())
        QSKIP(server.Why().c_str());
    TProgramFolder folder(false, "config.xml", "sogou");
    WriteFile(folder.Dir.File("vesk.ini"), "[vesk]\ndatabase=" + server.Url() + "\n");
    OpenHistoryStore(server.Url(), true)->SiteList()->AddSites({"team.org", "second.org"});
    TModalAnswerer modal;
    TWindow w(folder);
    TReportList& list = *w.Window.lvSearch;
    TPgConnection database(server.Url());
    const auto result = database.Exec(
        "WITH r AS (INSERT INTO runs (started_by) VALUES ('other') RETURNING id) INSERT INTO "
        "run_items (run_id, website, metric) SELECT id, 'team.org', 'baidu' FROM r RETURNING "
        "run_id");
    const std::string first = PQgetvalue(result.get(), 0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(w.Progress().startsWith(QStringLiteral("共享运行 · 进度 0/1")),
                             kRunTimeoutMs);
    // In one statement: no look can fall between the end of one and the start of the next.
    database.Exec("WITH done AS (UPDATE run_items SET state = 'ended', outcome = 'read', "
                  "figure = 4321, ended = now() WHERE run_id = $1), next AS (INSERT INTO runs "
                  "(started_by) VALUES ('other') RETURNING id) INSERT INTO run_items (run_id, "
                  "website, metric) SELECT id, 'second.org', 'baidu' FROM next",
                  {first});
    QTRY_COMPARE_WITH_TIMEOUT(list.Model().Cell(RowOf(list, "team.org"), 4), QStringLiteral("4,321"),
                              kRunTimeoutMs);

    // The window's own run, of Sogou alone, which the service holds; meanwhile the shared run
    // ends, and the window looks at it at least once.
    for (QCheckBox* engine :
         {w.Window.ck_Baidu, w.Window.ck_Google, w.Window.ck_PR, w.Window.ck_Alexa})
        engine->setChecked(false);
    QTest::mouseClick(w.Window.rzbtbtn1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(folder.Server.WaitForHeld(2, 0), kRunTimeoutMs);
    database.Exec("UPDATE run_items SET state = 'ended', outcome = 'read', figure = 777, "
                  "ended = now() WHERE website = 'second.org'");
    QTest::qWait(5000); // the window looks every two seconds
    QCOMPARE(list.Model().Cell(RowOf(list, "second.org"), 4), QStringLiteral("-"));
    folder.Server.Release();
    QTRY_COMPARE_WITH_TIMEOUT(list.Model().Cell(RowOf(list, "second.org"), 4),
                              QStringLiteral("777"), kRunTimeoutMs);
    QCOMPARE(modal.Seen().size(), size_t{0});
}

// The team's server restarts while the window is open: a reload while it is away says why,
// and one after it is back loads the list again, as does the history view.
void MainWindowTest::reloadAfterATeamServerRestart() {
    vesk::test::LocalPostgres server;
    if (!server.Available())
        QSKIP(server.Why().c_str());
    TProgramFolder folder(false);
    WriteFile(folder.Dir.File("vesk.ini"), "[vesk]\ndatabase=" + server.Url() + "\n");
    OpenHistoryStore(server.Url(), true)->SiteList()->AddSites({"team.org", "second.org"});
    TModalAnswerer modal;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    QCOMPARE(Column(*win.lvSearch, 2), QStringList({"team.org", "second.org"}));

    QVERIFY2(server.Stop(), server.Why().c_str());
    modal.Button(true);
    win.lvSearch->actReload->trigger();
    QTRY_COMPARE(modal.Seen().size(), size_t{1});
    QCOMPARE(modal.Seen()[0].Icon, QMessageBox::Critical);
    QVERIFY2(modal.Seen()[0].Text.contains(QStringLiteral("Connection refused")),
             qPrintable(modal.Seen()[0].Text));

    QVERIFY2(server.Start(), server.Why().c_str());
    win.lvSearch->actReload->trigger();
    QCOMPARE(modal.Seen().size(), size_t{1});
    QCOMPARE(Column(*win.lvSearch, 2), QStringList({"team.org", "second.org"}));
    ClickCell(*win.lvSearch, RowOf(*win.lvSearch, "team.org"), 1);
    QCOMPARE(modal.Seen().size(), size_t{1});
}

void MainWindowTest::deleteSiteAsksFirst() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TReportList& list = *win.lvSearch;
    TModalAnswerer modal;
    const std::string sites = ReadFile(folder.Dir.File("WebSite.xml"));
    const QString question =
        QStringLiteral("删除站点“www.alpha.com”和它的 2 条历史记录？删除后不能恢复。");
    ClickCell(list, RowOf(list, "www.alpha.com"), 1);
    modal.Choose(QMessageBox::No);
    win.lvSearch->N8->trigger();
    QCOMPARE(modal.Seen().size(), size_t{1});
    QCOMPARE(modal.Seen()[0].Text, question);
    QCOMPARE(modal.Seen()[0].Icon, QMessageBox::Question);
    QStringList buttons = modal.Seen()[0].Buttons;
    buttons.sort();
    QCOMPARE(buttons, QStringList({"否", "是"}));
    QCOMPARE(Column(list, 2), QStringList({"www.alpha.com", "beta.org", "www.gamma.net"}));
    QCOMPARE(folder.StoredRows("www.alpha.com"), 2);
    QCOMPARE(ReadFile(folder.Dir.File("WebSite.xml")), sites);

    win.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&win));
    list.setFocus();
    modal.Choose(QMessageBox::Yes);
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(modal.Seen().size(), size_t{2});
    QCOMPARE(modal.Seen()[1].Text, question);
    QCOMPARE(Column(list, 2), QStringList({"beta.org", "www.gamma.net"}));
    QCOMPARE(folder.StoredRows("www.alpha.com"), 0);
    QVERIFY(!QString::fromStdString(ReadFile(folder.Dir.File("WebSite.xml"))).contains("alpha"));
}

// 删除站点 with several sites selected asks once, naming how many and their stored rows, and
// deletes them all.
void MainWindowTest::deleteSeveralSites() {
    TProgramFolder folder;
    folder.Store("beta.org", "2026-01-03 10:00:00", 700);
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TReportList& list = *win.lvSearch;
    TModalAnswerer modal;
    ClickCell(list, RowOf(list, "www.alpha.com"), 1);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list.CellRect(RowOf(list, "beta.org"), 1).center());
    const QString question =
        QStringLiteral("删除选中的 2 个站点和它们的 3 条历史记录？删除后不能恢复。");
    for (const bool yes : {false, true}) {
        win.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&win));
        list.setFocus();
        modal.Choose(yes ? QMessageBox::Yes : QMessageBox::No);
        QTest::keyClick(&list, Qt::Key_Delete);
        QCOMPARE(modal.Seen().back().Text, question);
        QCOMPARE(Column(list, 2).size(), yes ? 1 : 3);
    }
    QCOMPARE(modal.Seen().size(), size_t{2});
    QCOMPARE(Column(list, 2), QStringList({"www.gamma.net"}));
    QCOMPARE(folder.StoredRows("www.alpha.com") + folder.StoredRows("beta.org"), 0);
    const QString sites = QString::fromStdString(ReadFile(folder.Dir.File("WebSite.xml")));
    QVERIFY(!sites.contains("alpha") && !sites.contains("beta") &&
            sites.contains("gamma", Qt::CaseInsensitive));
    QCOMPARE(win.History->dbcht1->LineCount(), 0);
}

void MainWindowTest::settleUnsavedResults_data() {
    QTest::addColumn<bool>("reload"); // Ctrl+R; otherwise the window is closed
    QTest::addColumn<int>("run");     // 0: none; 1: run to its end; 2: still going (Google hangs)
    QTest::addColumn<bool>("savedFirst");
    // The answer to the question; NoButton: no question may come.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("goesOn"); // the window closes, or the list is read again
    QTest::addColumn<int>("stored");  // beta.org's rows afterwards
    const int none = QMessageBox::NoButton;
    const int save = QMessageBox::Save;
    const int discard = QMessageBox::Discard;
    const int cancel = QMessageBox::Cancel;
    QTest::newRow("close, no run") << false << 0 << false << none << true << 0;
    QTest::newRow("close, saved after the run") << false << 1 << true << none << true << 1;
    QTest::newRow("close, 保存") << false << 1 << false << save << true << 1;
    QTest::newRow("close, 不保存") << false << 1 << false << discard << true << 0;
    QTest::newRow("close, 取消") << false << 1 << false << cancel << false << 0;
    QTest::newRow("close during a run, 保存") << false << 2 << false << save << true << 1;
    QTest::newRow("close during a run, 取消") << false << 2 << false << cancel << false << 0;
    QTest::newRow("close, saved during the run") << false << 2 << true << none << true << 1;
    QTest::newRow("reload, no run") << true << 0 << false << none << true << 0;
    QTest::newRow("reload, saved after the run") << true << 1 << true << none << true << 1;
    QTest::newRow("reload, 保存") << true << 1 << false << save << true << 1;
    QTest::newRow("reload, 不保存") << true << 1 << false << discard << true << 0;
    QTest::newRow("reload, 取消") << true << 1 << false << cancel << false << 0;
    QTest::newRow("reload during a run, 不保存") << true << 2 << false << discard << true << 0;
    QTest::newRow("reload during a run, 取消") << true << 2 << false << cancel << false << 0;
}

// Closing, or reloading the data files, with figures of a run that were not saved, finished or
// still going, asks whether to save them first; 取消 keeps everything as it is.
void MainWindowTest::settleUnsavedResults() {
    QFETCH(bool, reload);
    QFETCH(int, run);
    QFETCH(bool, savedFirst);
    QFETCH(int, answer);
    QFETCH(bool, goesOn);
    QFETCH(int, stored);
    TProgramFolder folder(true, "config.xml", run == 2 ? "google" : nullptr);
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TReportList& list = *win.lvSearch;
    TModalAnswerer modal;
    if (run == 1) {
        QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w.Progress(), QStringLiteral("完成 24/24，失败 0"),
                                  kRunTimeoutMs);
    } else if (run == 2) {
        QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(w.Progress().startsWith(QStringLiteral("进度 21/24")),
                                 kRunTimeoutMs);
    }
    if (savedFirst) {
        modal.Button(true);
        QTest::mouseClick(win.rzbtbtn3, Qt::LeftButton);
    }
    const size_t before = modal.Seen().size();
    if (answer != QMessageBox::NoButton)
        modal.Choose(QMessageBox::StandardButton(answer));
    if (reload) {
        // A site added to WebSite.xml shows whether the list was read again.
        WriteFile(folder.Dir.File("WebSite.xml"),
                  "<websites><website site=\"www.alpha.com\"/><website site=\"beta.org\"/>"
                  "<website site=\"Www.Gamma.net\"/><website site=\"delta.io\"/></websites>");
        win.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&win));
        QTest::keyClick(&list, Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(RowOf(list, "delta.io") >= 0, goesOn);
        if (!goesOn) {
            // The figures read stay, and a run still going goes on.
            QCOMPARE(list.Model().Cell(RowOf(list, "beta.org"), 4), QStringLiteral("1,500"));
            QCOMPARE(win.Vesk()->Search().IsRunFinished(), run != 2);
        }
    } else {
        QCOMPARE(win.close(), goesOn);
        QCOMPARE(win.isVisible(), !goesOn);
    }
    if (answer == QMessageBox::NoButton) {
        QCOMPARE(modal.Seen().size(), before);
    } else {
        QCOMPARE(modal.Seen().size(), before + 1);
        QCOMPARE(modal.Seen().back().Text,
                 reload ? QStringLiteral("查询结果还没有保存。重新加载前要保存吗？")
                        : QStringLiteral("查询结果还没有保存。关闭前要保存吗？"));
        QCOMPARE(modal.Seen().back().Icon, QMessageBox::Question);
        QStringList buttons = modal.Seen().back().Buttons;
        buttons.sort();
        QCOMPARE(buttons, QStringList({"不保存", "保存", "取消"}));
    }
    QCOMPARE(folder.StoredRows("beta.org"), stored);
}

// "导入站点…" (Ctrl+I) adds the new domains of a chosen file and sums up the rest in one
// message; a cancelled choice changes nothing.
void MainWindowTest::importSites() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TModalAnswerer modal;
    const std::string file = folder.Dir.File("sites.csv");
    WriteFile(file, "网站域名,备注\nnew.example,a\nBETA.ORG,b\nbeta.org\nwww.alpha.com\n"
                    "new.example\n\"Www.Gamma.net\",c\nbeta.org\nbad site.com,d\nother.example\n");
    QCOMPARE(win.lvSearch->actImportSites->text(), QStringLiteral("导入站点…"));
    QVERIFY(win.lvSearch->pmSearch->actions().indexOf(win.lvSearch->actImportSites) ==
            win.lvSearch->pmSearch->actions().indexOf(win.lvSearch->N7) + 1);
    win.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&win));
    modal.ChooseFile(QString::fromStdString(file));
    modal.Button(true);
    QTest::keyClick(&win, Qt::Key_I, Qt::ControlModifier);
    QCOMPARE(modal.Seen().size(), size_t{2});
    QCOMPARE(modal.Seen()[0].Title, QStringLiteral("导入站点"));
    QCOMPARE(modal.Seen()[1].Text, QStringLiteral("已添加 2 个站点。\n\n"
                                                  "已在列表中的 6 行：\n"
                                                  "第 3 行：BETA.ORG\n"
                                                  "第 4 行：beta.org\n"
                                                  "第 5 行：www.alpha.com\n"
                                                  "第 6 行：new.example\n"
                                                  "第 7 行：Www.Gamma.net\n"
                                                  "……\n\n"
                                                  "不是域名的 1 行：\n"
                                                  "第 9 行：bad site.com（域名不能含有空格）"));
    QCOMPARE(modal.Seen()[1].Icon, QMessageBox::Information);
    QCOMPARE(Column(*win.lvSearch, 2), QStringList({"www.alpha.com", "beta.org", "www.gamma.net",
                                                    "new.example", "other.example"}));
    const std::string sites = ReadFile(folder.Dir.File("WebSite.xml"));
    QVERIFY(sites.find("new.example") != std::string::npos &&
            sites.find("other.example") != std::string::npos);

    modal.CancelFile();
    win.lvSearch->actImportSites->trigger();
    QCOMPARE(modal.Seen().size(), size_t{3});
    QCOMPARE(win.lvSearch->Model().RowCount(), 5);
}

// The commands' keys, named in the buttons' tips: the window's keys work wherever the focus
// is, Del only on the site list; F5 starts a run, Esc or Shift+F5 stops it, Ctrl+R reloads.
void MainWindowTest::keyboardShortcuts() {
    TProgramFolder folder(true, "config.xml", "google");
    TWindow w(folder);
    TFrmMain& win = w.Window;
    const std::pair<QPushButton*, QString> tips[] = {
        {win.rzbtbtn1, QStringLiteral("开始统计 (F5)")},
        {win.rzbtbtn2, QStringLiteral("停止统计 (Esc, Shift+F5)")},
        {win.rzbtbtn3, QStringLiteral("保存结果 (Ctrl+S)")},
        {win.btnAddWebSite, QStringLiteral("添加站点 (Ctrl+N, Ins)")},
        {win.rzBtnExport, QStringLiteral("导到Excel (Ctrl+E)")}};
    for (const auto& [button, tip] : tips)
        QCOMPARE(button->toolTip(), tip);

    win.lvSearch->SelectRow(RowOf(*win.lvSearch, "beta.org"));
    TModalAnswerer modal;
    const struct {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        QWidget* Focus;
        std::function<void()> Answer; // queues the answer to what the key opens
        QString Asked;                // the text of what it opens; "" nothing
    } keys[] = {
        {Qt::Key_S, Qt::ControlModifier, win.History->lvRecord, [&] { modal.Button(true); },
         QStringLiteral("没有新的查询结果需要保存！")},
        {Qt::Key_N, Qt::ControlModifier, win.History->lvRecord, [&] { modal.CancelInput(); },
         QStringLiteral("站点域名：(不要加http://)")},
        {Qt::Key_Insert, Qt::NoModifier, win.lvSearch, [&] { modal.CancelInput(); },
         QStringLiteral("站点域名：(不要加http://)")},
        {Qt::Key_E, Qt::ControlModifier, win.lvSearch, [&] { modal.Button(false); },
         QStringLiteral("确定要导出到Excel?")},
        {Qt::Key_Delete, Qt::NoModifier, win.lvSearch, [&] { modal.Choose(QMessageBox::No); },
         QStringLiteral("删除站点“beta.org”和它的 0 条历史记录？删除后不能恢复。")},
        {Qt::Key_Delete, Qt::NoModifier, win.History->lvRecord, [] {}, {}},
    };
    for (const auto& key : keys) {
        const size_t before = modal.Seen().size();
        key.Answer();
        // A desktop gives the window back its activation when a box closes; offscreen, the
        // test does.
        win.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&win));
        key.Focus->setFocus();
        QTest::keyClick(key.Focus, key.Key, key.Modifiers);
        QCOMPARE(modal.Seen().size(), before + (key.Asked.isEmpty() ? 0 : 1));
        if (!key.Asked.isEmpty())
            QCOMPARE(modal.Seen().back().Text, key.Asked);
    }
    QVERIFY(std::all_of(modal.Seen().begin(), modal.Seen().end(),
                        [](const TModalAnswerer::TSeen& s) { return s.Expected; }));
    QCOMPARE(win.lvSearch->Model().RowCount(), 3);

    // Every site's Google query hangs, so each run is still going when its stop key comes.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> stops[] = {{Qt::Key_Escape, Qt::NoModifier},
                                                               {Qt::Key_F5, Qt::ShiftModifier}};
    for (const auto& [key, modifiers] : stops) {
        QTest::keyClick(win.lvSearch, Qt::Key_F5);
        QVERIFY(win.BSearch());
        QTRY_VERIFY_WITH_TIMEOUT(w.Progress().startsWith(QStringLiteral("进度 21/24")),
                                 kRunTimeoutMs);
        QTest::keyClick(win.lvSearch, key, modifiers);
        QVERIFY(win.Vesk()->Search().SearchThreadPool() == nullptr);
        QCOMPARE(w.Progress(), QStringLiteral("已停止 21/24，失败 0"));
    }

    // The stopped runs' figures were not saved: the reload asks first.
    WriteFile(folder.Dir.File("WebSite.xml"),
              "<websites><website site=\"only.example\"/></websites>");
    modal.Choose(QMessageBox::Discard);
    QTest::keyClick(win.lvSearch, Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(modal.Seen().back().Text, QStringLiteral("查询结果还没有保存。重新加载前要保存吗？"));
    QCOMPARE(Column(*win.lvSearch, 2), QStringList({"only.example"}));
}

// Size and place of the window, the panes, the columns of both lists, the chart metric, what a
// run queries and the lower pane's tab come back at the next start, from vesk-window.ini in the program folder.
void MainWindowTest::windowSettingsRemembered() {
    TProgramFolder folder;
    QRect geometry;
    QList<int> panes;
    {
        TWindow w(folder);
        TFrmMain& win = w.Window;
        win.setGeometry(30, 40, 900, 640);
        win.FSplitter->setSizes({150, 230, 160});
        win.lvSearch->setColumnWidth(2, 222);
        win.lvSearch->setColumnWidth(5, 150);
        win.History->lvRecord->setColumnWidth(3, 190);
        win.History->N13->trigger();
        win.cbRunContent->setCurrentIndex(2);
        win.History->tabLower->setCurrentIndex(1);
        QApplication::processEvents();
        geometry = win.geometry();
        panes = win.FSplitter->sizes();
    }
    QVERIFY(std::filesystem::exists(folder.Dir.File("vesk-window.ini")));
    TWindow w(folder);
    TFrmMain& win = w.Window;
    QCOMPARE(win.geometry(), geometry);
    QCOMPARE(win.FSplitter->sizes(), panes);
    QCOMPARE(win.lvSearch->columnWidth(2), 222);
    QCOMPARE(win.lvSearch->columnWidth(5), 150);
    QCOMPARE(win.History->lvRecord->columnWidth(3), 190);
    QCOMPARE(win.History->ChartLabel(), std::string("googlef"));
    QCOMPARE(win.cbRunContent->currentText(), QStringLiteral("收录和排名"));
    QCOMPARE(win.History->tabLower->currentWidget(), win.Keywords);
    for (QAction* action : win.History->pmChart->actions())
        QCOMPARE(action->isChecked(), action == win.History->N13);
}

// At 1280 pixels every control of the top bar and the status bar is whole and inside the
// window; after a run and after a refill the figure columns fit their texts with the margins the
// list draws around them, and a refresh with shorter texts leaves the columns as wide as they
// were.
void MainWindowTest::wideWindowAndFittedColumns() {
    TProgramFolder folder;
    folder.Server.Page("/google", "<p>found 25150000000 pages</p>");
    TWindow w(folder);
    TFrmMain& win = w.Window;
    win.resize(1280, 800);
    QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.Progress(), QStringLiteral("完成 24/24，失败 0"), kRunTimeoutMs);
    QApplication::processEvents();
    QCOMPARE(win.width(), 1280);
    const std::initializer_list<QWidget*> controls = {
        win.ck_SelectAll, win.ck_Baidu,    win.ck_Google,   win.ck_Sogou, win.ck_PR,
        win.ck_Alexa,     win.rzbtbtn1,    win.rzbtbtn2,    win.rzbtbtn3, win.btnAddWebSite,
        win.rzBtnExport,  win.lblProgress, win.rzvrsnfsts1, win.rzfldsts1};
    for (QWidget* control : controls) {
        const QRect place(control->mapTo(&win, QPoint(0, 0)), control->size());
        QVERIFY2(control->isVisible() && win.rect().contains(place) &&
                     control->width() >= control->sizeHint().width(),
                 qPrintable(control->objectName()));
    }

    const auto fits = [](TReportList& AList) {
        // The text's own width and the margin the list's style keeps on either side of it.
        const QFontMetrics metrics(AList.font());
        const int margins =
            2 * (AList.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &AList) + 1);
        for (const TMetric& metric : Metrics()) {
            const int width = AList.columnWidth(metric.Column);
            if (width < AList.header()->sectionSizeHint(metric.Column))
                return false;
            for (int r = 0; r < AList.Model().RowCount(); ++r)
                if (const QString text = AList.Model().Cell(r, metric.Column);
                    width < metrics.horizontalAdvance(text) + margins) {
                    qWarning("%s in %d pixels", qPrintable(text), width);
                    return false;
                }
        }
        return true;
    };
    QCOMPARE(Column(*win.lvSearch, 6).first(), QStringLiteral("25,150,000,000↑25,149,999,980"));
    QVERIFY(fits(*win.lvSearch));
    const QList<int> widths = win.lvSearch->ColumnWidths();
    const auto kept = [&] {
        const QList<int> now = win.lvSearch->ColumnWidths();
        for (int c = 0; c < widths.size(); ++c)
            if (now[c] < widths[c])
                return false;
        return true;
    };
    ClickHeader(*win.lvSearch, 6); // a refill
    QVERIFY(fits(*win.lvSearch));
    QVERIFY(kept());
    TModalAnswerer modal;
    modal.Button(true);
    QTest::mouseClick(win.rzbtbtn3, Qt::LeftButton);
    ClickCell(*win.lvSearch, RowOf(*win.lvSearch, "www.alpha.com"), 1);
    QCOMPARE(win.History->lvRecord->Model().Cell(0, 6), QStringLiteral("25,150,000,000"));
    QVERIFY(fits(*win.History->lvRecord));

    // The same figures again, against the saved ones: every change is 0, a shorter text.
    QTest::mouseClick(win.rzbtbtn1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.Progress(), QStringLiteral("完成 24/24，失败 0"), kRunTimeoutMs);
    QCOMPARE(Column(*win.lvSearch, 6).first(), QStringLiteral("25,150,000,000↑0"));
    QVERIFY(fits(*win.lvSearch));
    QVERIFY(kept());
}

// The first start, without remembered settings, opens wide enough for every column of the site
// list on a 1600 x 1000 screen; maximised, the columns take the whole width.
void MainWindowTest::firstStartShowsEveryColumn() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TReportList& list = *win.lvSearch;
    const QRect screen = win.screen()->availableGeometry();
    QCOMPARE(screen.size(), QSize(1600, 1000));
    QVERIFY(screen.contains(win.frameGeometry()));
    QApplication::processEvents();
    QCOMPARE(list.horizontalScrollBar()->maximum(), 0);
    for (int c = 1; c < list.Model().columnCount(); ++c)
        QVERIFY2(list.columnWidth(c) >= list.header()->sectionSizeHint(c),
                 qPrintable(QString::number(c)));
    win.showMaximized();
    QTRY_VERIFY(win.isMaximized());
    QTRY_VERIFY(win.width() > 1500);
    QTRY_COMPARE(list.header()->length(), list.viewport()->width());
}

void MainWindowTest::statusLink() {
    TProgramFolder folder;
    TWindow w(folder);
    TUrlRecorder urls;
    QTest::mouseClick(w.Window.rzfldsts1, Qt::LeftButton);
    QCOMPARE(urls.Urls.value(0), QUrl(TFrmMain::HomeUrl() + "?vesk"));
}

// A second start brings the running window to the front as the user left it, maximised or at
// the size given; started from another program folder, it says which folder the running window
// uses. A running copy too old to answer with its folder is brought forward all the same.
void MainWindowTest::secondStartActivatesWindow() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    const QString name =
        QStringLiteral("vesk-test-") + QString::number(QCoreApplication::applicationPid());
    const QString running = QString::fromStdString(folder.Dir.Path());
    TInstanceServer server(name, win, running);
    QVERIFY(server.Listening());
    // The second start, as another process would make it, while this one serves the request.
    const auto secondStart = [](const QString& AName) {
        auto answer =
            std::async(std::launch::async, [AName] { return ActivateRunningInstance(AName); });
        [&] {
            QTRY_VERIFY(answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        }();
        return answer.get();
    };

    struct TCase {
        const char* Name;
        bool Maximised;
    };
    for (const TCase& c : {TCase{"maximised", true}, TCase{"normal", false}}) {
        if (c.Maximised) {
            win.showMaximized();
        } else {
            win.showNormal();
            win.resize(1000, 700);
        }
        QTRY_VERIFY(win.isMaximized() == c.Maximised &&
                    (c.Maximised ? win.width() > 1500 : win.size() == QSize(1000, 700)));
        const QSize size = win.size();
        win.showMinimized();
        QTRY_VERIFY(win.isMinimized());
        QCOMPARE(secondStart(name).value_or(QStringLiteral("none")), running);
        QTRY_VERIFY2(!win.isMinimized(), c.Name);
        QVERIFY2(win.isMaximized() == c.Maximised, c.Name);
        QCOMPARE(win.size(), size);
    }

    TModalAnswerer modal;
    ShowRunningFolder(running, running);
    QVERIFY(modal.Seen().empty());
    const TempDir other;
    modal.Button(true);
    ShowRunningFolder(*secondStart(name), QString::fromStdString(other.Path()), &win);
    QCOMPARE(modal.Seen().size(), size_t{1});
    QCOMPARE(modal.Seen()[0].Text,
             QStringLiteral("Vesk 已经在运行，已把它的窗口移到前面。它使用的程序文件夹是：\n%1\n\n"
                            "这次从 %2 启动的程序没有打开。")
                 .arg(running, QString::fromStdString(other.Path())));
    QCOMPARE(modal.Seen()[0].Icon, QMessageBox::Information);

    // An older copy reads the request and hangs up without a word.
    QLocalServer older;
    const TInstanceAddress address = InstanceAddress(name + "-older");
    if (address.Abstract)
        older.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    QVERIFY(older.listen(address.Name));
    connect(&older, &QLocalServer::newConnection, &older, [&older] {
        QLocalSocket* client = older.nextPendingConnection();
        client->waitForReadyRead(1000);
        client->readAll();
        client->disconnectFromServer();
        client->deleteLater();
    });
    QCOMPARE(secondStart(name + "-older").value_or(QStringLiteral("none")), QString());
    ShowRunningFolder(QString(), QString::fromStdString(other.Path()));
    QCOMPARE(modal.Seen().size(), size_t{1});
    QVERIFY(!secondStart(name + "-nobody"));
}

void MainWindowTest::qtTextsInChinese_data() {
    QTest::addColumn<bool>("installed");
    QTest::newRow("Qt's translations installed") << true;
    QTest::newRow("Qt's translations missing") << false;
}

// The file dialog the window opens speaks Chinese with Qt's translation, and the window works
// with Qt's English texts when the translation is missing, which the log names.
void MainWindowTest::qtTextsInChinese() {
    QFETCH(bool, installed);
    TProgramFolder folder;
    const TempDir logs;
    SetLogFolder(logs.Path());
    const TempDir emptyFolder;
    std::optional<TQtTranslation> qtTexts;
    if (installed)
        qtTexts.emplace();
    else
        qtTexts.emplace(QString::fromStdString(emptyFolder.Path()));
    SetLogFolder("");
    QCOMPARE(qtTexts->Loaded(), installed);
    const bool logged = std::filesystem::exists(logs.Path()) &&
                        !std::filesystem::is_empty(logs.Path());
    QCOMPARE(logged, !installed);

    TWindow w(folder);
    TModalAnswerer modal;
    modal.CancelFile();
    w.Window.lvSearch->actImportSites->trigger();
    QCOMPARE(modal.Seen().size(), size_t{1});
    const TModalAnswerer::TSeen& dialog = modal.Seen()[0];
    // Qt's own captions of the dialog, as the loaded translation gives them.
    const std::pair<const char*, const char*> captions[] = {
        {"Look in:", nullptr}, {"File &name:", nullptr}, {"Files of type:", "文件类型："}};
    for (const auto& [english, chinese] : captions) {
        const QString shown = QCoreApplication::translate("QFileDialog", english);
        QCOMPARE(shown != QLatin1String(english), installed);
        if (installed && chinese)
            QCOMPARE(shown, QString::fromUtf8(chinese));
        QVERIFY2(dialog.Labels.contains(shown), qPrintable(dialog.Labels.join('|')));
    }
    QVERIFY(dialog.Buttons.contains(QStringLiteral("取消")));
}

// A short message keeps its whole title: the box is as wide as the title set in bold beside a
// title bar's icon and buttons.
void MainWindowTest::messageBoxesFitTheirTitle() {
    TProgramFolder folder;
    TWindow w(folder);
    TModalAnswerer modal;
    // The export asks first, then fails: the shortest message the window has, with one button.
    const TExportFolder exports(folder.Dir.File("missing"));
    modal.Button(true);
    modal.Button(true);
    QTest::mouseClick(w.Window.rzBtnExport, Qt::LeftButton);
    QCOMPARE(modal.Seen().size(), size_t{2});
    QCOMPARE(modal.Seen()[1].Text, QStringLiteral("导出出错！"));
    QFont bold = w.Window.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    for (const TModalAnswerer::TSeen& box : modal.Seen()) {
        const int titleBar = metrics.horizontalAdvance(box.Title) + 6 * metrics.height();
        QVERIFY2(box.Width >= titleBar,
                 qPrintable(QStringLiteral("%1: %2 < %3").arg(box.Text).arg(box.Width).arg(titleBar)));
    }
}

// A fault of config.xml is told in Chinese when the window starts, and again by the commands
// it keeps from running.
void MainWindowTest::configFaultInChinese() {
    TProgramFolder folder;
    std::string config = ReadFile(folder.Dir.File("config.xml"));
    config.insert(config.find("</config>"), "  <host name=\"www.baidu.com\" interval=\"fast\"/>\n");
    WriteFile(folder.Dir.File("config.xml"), config);
    TModalAnswerer modal;
    modal.Button(true);
    TWindow w(folder);
    modal.Button(true);
    QTest::mouseClick(w.Window.btnAddWebSite, Qt::LeftButton);
    QCOMPARE(modal.Seen().size(), size_t{2});
    const QString fault = QString::fromStdString(folder.Dir.File("config.xml")) +
                          QStringLiteral(" 第 11 行：interval=\"fast\" 必须是 0 到 3600000 之间的整数（毫秒）");
    QCOMPARE(modal.Seen()[0].Text,
             fault + QStringLiteral("\n\n改正后用“重新加载”（Ctrl+R）再读一次。"));
    QCOMPARE(modal.Seen()[1].Text,
             QStringLiteral("数据没有载入，不能执行此操作（改正后请“重新加载”）：\n") + fault);
}

// 比较… sets what the change arrows and the export's changes compare with, as vesk-cli's
// --compare does, says it in the status bar, and is remembered (www.alpha.com: Baidu 1000 stored
// on 2026-01-02, 1200 on 2026-01-05; not queried since start-up).
void MainWindowTest::compareWithPeriod() {
    TProgramFolder folder;
    const auto choose = [](QRadioButton* TCompareDialog::*AOption, const QString& ADate = {}) {
        return [AOption, ADate](QWidget* AModal) {
            auto* dialog = qobject_cast<TCompareDialog*>(AModal);
            QVERIFY(dialog && QTest::qWaitForWindowExposed(dialog));
            // On the button's circle: the row is wider than what a click selects.
            QRadioButton* option = dialog->*AOption;
            QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(8, option->height() / 2));
            if (!ADate.isEmpty())
                dialog->edtDate->setDate(QDate::fromString(ADate, Qt::ISODate));
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        };
    };
    const QString monthBack = QDate::currentDate().addDays(-30).toString(Qt::ISODate);
    struct TCase {
        const char* What;
        std::function<void(QWidget*)> Answer;
        QString Cell;   // www.alpha.com's Baidu cell
        std::string Change; // its change in the export
        QString Status;
    };
    const TCase cases[] = {
        {"a day between the stored ones", choose(&TCompareDialog::rbDate, "2026-01-03"),
         QStringLiteral("1,200↑200"), "200", QStringLiteral("比较：2026-01-03")},
        {"a day before any stored one", choose(&TCompareDialog::rbDate, "2026-01-01"),
         QStringLiteral("1,200"), "", QStringLiteral("比较：2026-01-01")},
        {"30 days back", choose(&TCompareDialog::rbMonth), QStringLiteral("1,200↑0"), "0",
         QStringLiteral("比较：30天前（%1）").arg(monthBack)},
        {"cancelled: the period stays, and the dialog showed it",
         [](QWidget* AModal) {
             auto* dialog = qobject_cast<TCompareDialog*>(AModal);
             QVERIFY(dialog && dialog->rbMonth->isChecked() && !dialog->edtDate->isEnabled());
             dialog->reject();
         },
         QStringLiteral("1,200↑0"), "0", QStringLiteral("比较：30天前（%1）").arg(monthBack)},
        // The export then compares each site with the day before its date, as before.
        {"the stored figures", choose(&TCompareDialog::rbStored), QStringLiteral("1,200"), "200",
         QStringLiteral("比较：上次保存的数据")},
        {"a day again", choose(&TCompareDialog::rbDate, "2026-01-03"), QStringLiteral("1,200↑200"),
         "200", QStringLiteral("比较：2026-01-03")},
    };
    {
        TWindow w(folder);
        TFrmMain& win = w.Window;
        QCOMPARE(win.lblCompare->text(), QStringLiteral("比较：上次保存的数据"));
        TModalAnswerer modal;
        for (const TCase& c : cases) {
            modal.Answer(c.Answer);
            win.lvSearch->actCompare->trigger();
            QCOMPARE(modal.Pending(), 0);
            const int alpha = RowOf(*win.lvSearch, QStringLiteral("www.alpha.com"));
            QVERIFY2(win.lvSearch->Model().Cell(alpha, 4) == c.Cell,
                     qPrintable(QString(c.What) + ": " + win.lvSearch->Model().Cell(alpha, 4)));
            QVERIFY2(Column(*win.lvSearch, 4).count(QStringLiteral("-")) == 2, c.What);
            const TExportGrid grid = win.lvSearch->ExportGrid();
            QVERIFY2(grid.at(1).at(1) == "www.alpha.com" && grid.at(1).at(4) == c.Change, c.What);
            QVERIFY2(win.lblCompare->text() == c.Status, qPrintable(win.lblCompare->text()));
        }
    }
    TWindow w(folder);
    QCOMPARE(w.Window.lblCompare->text(), QStringLiteral("比较：2026-01-03"));
    QCOMPARE(w.Window.lvSearch->Model().Cell(
                 RowOf(*w.Window.lvSearch, QStringLiteral("www.alpha.com")), 4),
             QStringLiteral("1,200↑200"));
}

// The filter box narrows the site list as it is typed, letter case aside. A site hidden leaves
// the selection; select-all, the chart, a sort and a deletion keep to the rows shown, and a new
// site shows only when the filter takes it.
void MainWindowTest::filterSites() {
    TProgramFolder folder;
    folder.Store("beta.org", "2026-01-03 10:00:00", 700);
    folder.Store("www.gamma.net", "2026-01-03 10:00:00", 800);
    TWindow w(folder);
    TFrmMain& win = w.Window;
    TSiteListPanel& list = *win.lvSearch;
    const auto shown = [&] {
        QStringList sites;
        for (int r = 0; r < list.Model().RowCount(); ++r)
            if (!list.isRowHidden(r, {}))
                sites << list.Model().Cell(r, 2);
        return sites;
    };
    const auto type = [&](const QString& AText) {
        win.edtFilter->clear();
        QTest::keyClicks(win.edtFilter, AText);
    };
    QCOMPARE(win.edtFilter->placeholderText(), QStringLiteral("筛选站点：输入域名的一部分"));
    QVERIFY(win.edtFilter->isClearButtonEnabled());
    const QStringList all{"www.alpha.com", "beta.org", "www.gamma.net"};
    const std::pair<QString, QStringList> cases[] = {
        {"ALP", {"www.alpha.com"}},
        {"www", {"www.alpha.com", "www.gamma.net"}},
        {".org", {"beta.org"}},
        {"zzz", {}},
        {"", all},
    };
    for (const auto& [typed, expected] : cases) {
        type(typed);
        QVERIFY2(shown() == expected, qPrintable(typed + ": " + shown().join(' ')));
    }

    ClickCell(list, RowOf(list, "beta.org"), 1);
    QCOMPARE(list.SelectedSite(), std::string("beta.org"));
    type("www");
    QVERIFY(list.SelectedSites().empty());
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(list.SelectedSites(), (std::vector<std::string>{"www.alpha.com", "www.gamma.net"}));
    // Every site has rows: a third line would be the hidden beta.org's.
    QCOMPARE(win.History->dbcht1->LineCount(), 2);
    ClickHeader(list, 2);
    const QStringList sorted = shown();
    QCOMPARE(sorted.size(), 2);
    ClickHeader(list, 2);
    QCOMPARE(shown(), QStringList({sorted[1], sorted[0]}));
    QCOMPARE(list.SelectedSites().size(), size_t{2});

    TModalAnswerer modal;
    modal.Choose(QMessageBox::Yes);
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&list, Qt::Key_Delete);
    QCOMPARE(modal.Seen().size(), size_t{1});
    QCOMPARE(Column(list, 2), QStringList({"beta.org"}));
    QVERIFY(shown().isEmpty());

    type("ex");
    modal.Input("new.example");
    modal.Input("other.net");
    QTest::mouseClick(win.btnAddWebSite, Qt::LeftButton);
    QTest::mouseClick(win.btnAddWebSite, Qt::LeftButton);
    QCOMPARE(Column(list, 2), QStringList({"beta.org", "new.example", "other.net"}));
    QCOMPARE(shown(), QStringList({"new.example"}));
    win.edtFilter->clear();
    QCOMPARE(shown(), Column(list, 2));
}

// 设置… edits a host's pacing and the proxies: a refused value disables OK with its reason, a
// file that cannot be written is named and the edits wait in the dialog, and a save changes
// only the attribute edited, writes proxies.txt and loads the settings as 重新加载 does.
void MainWindowTest::settingsDialog() {
    TProgramFolder folder;
    const std::string config = folder.Dir.File("config.xml");
    std::string before = ReadFile(config);
    before.insert(before.find("<config>\n") + 9,
                  "  <!-- paced -->\n  <host name='www.example.com'  interval='100' retries=\"1\" "
                  "useragent=\"UA\"/>\n");
    WriteFile(config, before);
    TWindow w(folder);
    TFrmMain& win = w.Window;
    QCOMPARE(win.Vesk()->Search().Config().Hosts().at(0).Interval, 100);

    const QString proxy = QStringLiteral("socks5://127.0.0.1:1080");
    TModalAnswerer modal;
    // A check that fails leaves the dialog, which is then cancelled rather than left open.
    const auto closing = [](QWidget* AModal) {
        return qScopeGuard([AModal] {
            if (AModal->isVisible())
                static_cast<QDialog*>(AModal)->reject();
        });
    };
    modal.Answer([&](QWidget* AModal) {
        const auto close = closing(AModal);
        auto* dialog = qobject_cast<TSettingsDialog*>(AModal);
        QVERIFY(dialog);
        QCOMPARE(dialog->tblHosts->rowCount(), 1);
        QCOMPARE(dialog->tblHosts->item(0, 0)->text(), QStringLiteral("www.example.com"));
        QCOMPARE(dialog->tblHosts->item(0, 3)->text(), QStringLiteral("1"));
        QVERIFY(dialog->btnOk->isEnabled());
        struct TTyped {
            int Column;
            const char* Text;
            const char* Reason; // part of the reason shown; null: accepted
        };
        const TTyped typed[] = {
            {1, "abc", "interval=\"abc\" 必须是 0 到 3600000 之间的整数"},
            {1, "3600001", "interval=\"3600001\""},
            {1, "2500", nullptr},
            {3, "11", "retries=\"11\""},
            {0, "http://www.example.com", "http://www.example.com"},
            {0, "www.example.com", "retries=\"11\""},
            {3, "1", nullptr},
        };
        for (const TTyped& t : typed) {
            dialog->tblHosts->item(0, t.Column)->setText(QString::fromUtf8(t.Text));
            QVERIFY2(dialog->btnOk->isEnabled() == !t.Reason, t.Text);
            QVERIFY2(dialog->lblProblem->text().contains(QString::fromUtf8(t.Reason ? t.Reason : "")) &&
                         dialog->lblProblem->text().isEmpty() == !t.Reason,
                     qPrintable(dialog->lblProblem->text()));
        }
        dialog->memProxies->setPlainText(QStringLiteral("# ours\n127.0.0.1:3128"));
        QVERIFY(!dialog->btnOk->isEnabled());
        QVERIFY2(dialog->lblProblem->text().startsWith(QStringLiteral("proxies.txt 第 2 行")),
                 qPrintable(dialog->lblProblem->text()));
        dialog->memProxies->setPlainText(QStringLiteral("# ours\n") + proxy);
        QVERIFY(dialog->btnOk->isEnabled());
        // config.xml cannot be replaced: the save fails.
        std::filesystem::permissions(config, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
        dialog->btnOk->click();
    });
    modal.Button(true);
    modal.Answer([&](QWidget* AModal) {
        const auto close = closing(AModal);
        auto* dialog = qobject_cast<TSettingsDialog*>(AModal);
        QVERIFY(dialog);
        QCOMPARE(dialog->tblHosts->item(0, 1)->text(), QStringLiteral("2500"));
        QCOMPARE(dialog->memProxies->toPlainText(), QStringLiteral("# ours\n") + proxy);
        QCOMPARE(ReadFile(config), before);
        std::filesystem::permissions(config, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        dialog->btnOk->click();
    });
    win.lvSearch->actSettings->trigger();
    QCOMPARE(modal.Pending(), 0);
    QCOMPARE(modal.Seen().size(), size_t{3});
    QCOMPARE(modal.Seen()[1].Icon, QMessageBox::Critical);
    QVERIFY2(modal.Seen()[1].Text.contains(QStringLiteral("config.xml")),
             qPrintable(modal.Seen()[1].Text));

    std::string expected = before;
    expected.replace(expected.find("interval='100'"), 14, "interval='2500'");
    QCOMPARE(ReadFile(config), expected);
    QCOMPARE(ReadFile(folder.Dir.File("proxies.txt")), "# ours\n" + proxy.toStdString() + "\n");
    const TConfig& loaded = win.Vesk()->Search().Config();
    QCOMPARE(loaded.Hosts().size(), size_t{1});
    QCOMPARE(loaded.Hosts()[0].Interval, 2500);
    QCOMPARE(loaded.Hosts()[0].Retries, 1);
    QCOMPARE(loaded.Hosts()[0].Headers.UserAgent, std::string("UA"));
    QCOMPARE(win.lvSearch->Model().RowCount(), 3);
}

// F1, or 帮助 → 关于/帮助 in the site list's menu, shows the version as the status bar reads it,
// the program folder in use and a guide that names every metric as the list does; 关闭 closes it.
void MainWindowTest::aboutDialog() {
    TProgramFolder folder;
    TWindow w(folder);
    TFrmMain& win = w.Window;
    const QList<QAction*> menu = win.lvSearch->pmSearch->actions();
    const auto help = std::find_if(menu.begin(), menu.end(), [](const QAction* AAction) {
        return AAction->menu() && AAction->text() == QStringLiteral("帮助");
    });
    QVERIFY(help != menu.end());
    QVERIFY((*help)->menu()->actions().contains(win.lvSearch->actAbout));
    QCOMPARE(win.lvSearch->actAbout->text(), QStringLiteral("关于/帮助"));

    TModalAnswerer modal;
    QString shown;
    modal.Answer([&](QWidget* AModal) {
        // A check that fails closes the dialog rather than leaving the test waiting on it.
        const auto close = qScopeGuard([AModal] {
            if (AModal->isVisible())
                static_cast<QDialog*>(AModal)->reject();
        });
        auto* dialog = qobject_cast<TAboutDialog*>(AModal);
        QVERIFY(dialog);
        shown = dialog->txtAbout->toPlainText();
        QVERIFY(dialog->txtAbout->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY2(dialog->frameGeometry().width() <= 1280 && dialog->frameGeometry().height() <= 800,
                 qPrintable(QStringLiteral("%1 × %2")
                                .arg(dialog->frameGeometry().width())
                                .arg(dialog->frameGeometry().height())));
        QCOMPARE(dialog->btnClose->text(), QStringLiteral("关闭"));
        QTest::mouseClick(dialog->btnClose, Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
    });
    win.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&win));
    win.lvSearch->setFocus();
    QTest::keyClick(win.lvSearch, Qt::Key_F1);
    QCOMPARE(modal.Pending(), 0);
    QCOMPARE(modal.Seen().size(), size_t{1});
    QCOMPARE(modal.Seen()[0].Title, QStringLiteral("关于/帮助"));
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    const QString version = win.rzvrsnfsts1->text();
    QVERIFY2(version.size() > QStringLiteral("版本：").size(), qPrintable(version));
    QStringList named = {version,
                         QStringLiteral("程序文件夹：") + QString::fromStdString(folder.Dir.Path()),
                         QStringLiteral("vesk-cli")};
    for (size_t c = 4; c < SiteListColumns().size(); ++c)
        named << QString::fromUtf8(SiteListColumns()[c].Caption.data(),
                                   static_cast<qsizetype>(SiteListColumns()[c].Caption.size()));
    for (const QString& text : named)
        QVERIFY2(shown.contains(text), qPrintable(text + QStringLiteral(" 不在：\n") + shown));
}

VESK_GUI_TEST(MainWindowTest);

} // namespace vesk::test

#include "MainWindowTest.moc"
