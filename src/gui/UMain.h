#pragma once
// The main window: the engine check boxes, the run's content and command buttons on top, the
// site list in the middle, the history list (with the keyword view in a tab beside it) and the
// history chart of the selected site in two resizable panes below, the version and the home-page
// link in the status bar. Its commands are thin: each reads
// the selected row and calls the data controller.

#include "core/sql/Query.h"
#include "core/store/Database.h"
#include "core/store/PositionStore.h"
#include "gui/HistoryPanel.h"
#include "gui/MessageBoxes.h"
#include "gui/PositionChart.h"
#include "gui/RunStatus.h"
#include "gui/SiteListPanel.h"

#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;

namespace vesk {

class TCheckUpdateThread;
class TUpdateView;
class TVeskFrame;
class THistoryStore;
class TEngineCheckBox;
class TLinkLabel;
class TAnswerView;
class TDefinitionEditor;
class TDefinitionWorkbench;
class TRankDefinitionEditor;
class TResultPageView;
class TCompetitorsDialog;
class TPositionChartWindow;
class TSharedRunView;
class TKeywordPanel;
class TTrayIcon;
class TScheduler;
struct TAlert;
struct TSchedule;
class TDesktopNotifier;

class TFrmMain : public QMainWindow {
    Q_OBJECT
public:
    // AProgramDir: the folder of the program's files, ending with '/' (the executable's folder).
    // AUpdateUrl: the update folder's address; AUpdateKey: the public key that updates must be
    // signed with (either '' switches the update check off).
    TFrmMain(std::string AProgramDir, std::string AUpdateUrl, std::string AUpdateKey,
             QWidget* Parent = nullptr);
    ~TFrmMain() override;

    // The data controller; nullptr when a data file was missing at creation.
    TVeskFrame* Vesk() const { return FVesk.get(); }
    // The update check while it runs; null once it has ended.
    TCheckUpdateThread* Update() const { return FUpdate; }
    // Hands the update window to the update check, which may have started before it existed.
    // The window must outlive the check or be taken back with nullptr first.
    void SetUpdateView(TUpdateView* Value);
    bool BSearch() const { return FBSearch; }
    static QString HomeUrl();

    // Controls, named as the commands refer to them.
    TEngineCheckBox* ck_SelectAll;
    TEngineCheckBox* ck_Baidu;
    TEngineCheckBox* ck_Google;
    TEngineCheckBox* ck_Sogou;
    TEngineCheckBox* ck_PR;
    TEngineCheckBox* ck_Alexa;
    // What 开始统计 runs: the figures (收录), the keywords' positions (排名) or both.
    QComboBox* cbRunContent;
    QPushButton* rzbtbtn1;
    QPushButton* rzbtbtn2;
    QPushButton* rzbtbtn3;
    QPushButton* btnAddWebSite;
    QPushButton* rzBtnExport;
    // Narrows the site list to the domains holding its text.
    QLineEdit* edtFilter;
    TSiteListPanel* lvSearch;
    // The history list and chart of the sites selected in lvSearch.
    THistoryPanel* History;
    QSplitter* FSplitter;
    // The keywords of the sites selected in lvSearch, a tab beside the history list.
    TKeywordPanel* Keywords;
    TRunStatus* lblProgress;
    QLabel* lblCompare;
    QLabel* rzvrsnfsts1;
    TLinkLabel* rzfldsts1;
    // 生成报告…, in the site list's menu beside 导入站点….
    QAction* actReport;

    // The commands, callable as the controls call them.
    void rzbtbtn1Click();
    void rzbtbtn2Click();
    void rzbtbtn3Click();
    void btnAddWebSiteClick();
    void rzBtnExportClick();
    void ck_SelectAllClick();
    void lvSearchClick();
    void N11Click();
    // The failed metrics of every site, or of AWebSite alone.
    void actRetryFailedClick(const std::string& AWebSite = {});
    void actReparseTodayClick();
    void actViewAnswerClick();
    void actTestDefinitionClick();
    // Opens the workbench of the definition of AKey beside the site's latest archived answer.
    void TestDefinition(const std::string& ASite, const std::string& AKey);
    // The workbench of a figure definition, or of a rank definition; null while neither is open.
    TDefinitionEditor* DefinitionEditor() const;
    TRankDefinitionEditor* RankDefinitionEditor() const;
    // Shows the latest archived answer of the site's metric (AKey), or says there is none.
    void ViewAnswer(const std::string& ASite, const std::string& AKey);
    // The window showing an answer; null before the first.
    TAnswerView* AnswerView() const { return FAnswerView; }
    void N7Click();
    // The keyword view's commands (KeywordCommands.cpp). Adding and importing act on the
    // current site; the others on the keywords selected in the view.
    void actAddKeywordsClick();
    void actImportKeywordsClick();
    void actDeleteKeywordsClick();
    void actKeywordEnginesClick();
    // The positions of the keywords selected, or of every keyword shown when none is.
    void actQueryRanksClick();
    // The failed positions of the keywords shown.
    void actRetryFailedRanksClick();
    // On the position cell the keyword view's menu was opened on: its result pages, the hosts
    // ranked on them, and its rank definition's workbench.
    void actViewResultPageClick();
    void actCompetitorsClick();
    void actTestRankDefinitionClick();
    // The positions over time of the keywords selected, or of the menu's cell, in a window.
    void actPositionChartClick();
    // The windows of those commands; null before the first.
    TResultPageView* ResultPageView() const { return FResultPageView; }
    TCompetitorsDialog* CompetitorsDialog() const { return FCompetitors; }
    TPositionChartWindow* PositionChartWindow() const { return FPositionChart; }
    // Adds the domains of a text or CSV file that the user chooses, then sums up what it did.
    void actImportSitesClick();
    // The report of a period for the sites selected or every site, as an HTML file with Chinese
    // captions that the user names; then offers to open it (ReportCommand.cpp).
    void actReportClick();
    void rzfldsts1Click();
    // 设置…: the hosts' pacing and the proxies; saved, they are loaded as 重新加载 loads them.
    void actSettingsClick();
    // 关于/帮助 (F1): the version, the program folder and a guide to the window.
    void actAboutClick();
    // 定时统计…: the daily run and the start at login (ScheduleCommands.cpp).
    void actScheduleClick();
    QAction* actSchedule;
    // Runs what ASchedule says and saves it when it ends; a run that cannot start or save, or
    // whose every query failed, is told in a notice. Also the tray's 立即统计.
    void RunSchedule(const TSchedule& ASchedule);
    TScheduler* Scheduler() const { return FScheduler; }
    // 报警规则…: the rules of vesk.ini's alerts=, which a run's end matches (AlertCommands.cpp).
    void actAlertRulesClick();
    QAction* actAlertRules;
    // The start at login (--tray): hidden in the tray while a schedule keeps the window there,
    // otherwise minimised.
    void StartInTray();
    // The tray's icon and menu, shown while a schedule is on (ScheduleCommands.cpp).
    TTrayIcon* Tray() const { return FTray; }
    // Where the notices of a run's alerts and of a failed scheduled run go.
    TDesktopNotifier* Notifier() const { return FNotifier; }
    // Opens the database and loads the data files: at creation, and again for "重新加载"
    // (Ctrl+R) after a failed load or a change of the files. A missing database is offered to be
    // made empty; another missing file or a failure is shown with the way to read it again.
    void LoadDataFiles();

    // The file in the program folder that keeps the window's geometry, pane sizes, column widths
    // and chart metric between starts. Apart from vesk.ini, which people edit by hand: QSettings
    // rewrites a whole file, dropping its comments and moving keys that stand before any section.
    static constexpr const char* kSettingsFileName = "vesk-window.ini";
    // The property holding a command's tip while it can act; UpdateCommands adds why it cannot.
    static constexpr const char* kBaseTip = "veskBaseTip";

signals:
    // The window has closed for good (not into the tray): the program ends with it.
    void Closed();

protected:
    // Results not saved yet are offered for saving first; "取消" keeps the window open. While the
    // tray shows the window's icon, closing hides the window there instead (退出 ends it).
    void closeEvent(QCloseEvent* Event) override;

private:
    void CreateControls();
    // Hooks the window's commands to their items in the site list's pop-up menu.
    void CreateMenus();
    // Gives the command buttons and the site list's commands their keys, shown in the tips.
    void CreateShortcuts();
    // LoadDataFiles without the commands' states.
    void LoadFiles();
    // Enables the commands that can act on the data, the list and its selection as they are;
    // the tip of each other one says why it cannot.
    void UpdateCommands();
    QString SettingsFile() const;
    void RestoreSettings();
    void SaveSettings();
    void FormCreate();
    void FormDestroy();
    // Runs a command that starts or extends a query run (guarded), then follows the run in the
    // status bar.
    void StartRun(const std::function<void()>& Command);
    // Adds the keyword view beside the history list, with its commands and keys.
    void CreateKeywordView();
    // The tray and the notifier, with the tray's commands; 定时统计… and 报警规则… in the site
    // list's menu.
    void CreateTray();
    // The alerts of vesk.ini's rules in the figures and positions the list holds now.
    std::vector<TAlert> RunAlerts();
    // After a run: a notice of its alerts, when any; a rule that does not read is told instead.
    void NotifyAlerts();
    // A click on the notice: the window in front, with the alert's site (or keyword) selected.
    void ShowAlertRow(const TAlert& AAlert);
    // The tray's icon shows while a schedule is on and the desktop has a tray.
    void UpdateTray();
    // A scheduled run has ended: saves it, or tells why it failed.
    void ScheduledRunEnded();
    // A notice that the scheduled run failed, and why.
    void ScheduleFailed(const QString& AReason);
    // A run of AContent (TRunContent): the figures, the positions or both.
    void StartChosenRun(int AContent);
    // Queues the failed positions of ASites' keywords (every site's when empty).
    void QueueFailedRanks(const std::vector<std::string>& ASites);
    // The keyword view follows the sites selected, and a rank query's end.
    void ShowKeywords();
    void PositionChanged(int ARow);
    // 导到Excel: the keyword view when its tab is in front, else the site list.
    void ExportShownList();
    // The lower pane's chart: the positions of the keywords selected while the keyword view's
    // tab is in front, else the figures of the sites selected.
    void ShowChart();
    // The kept keyword of the keyword view's menu cell, as the controller holds it; none when
    // the menu was opened elsewhere or the keyword has left the list since.
    std::optional<TKeyword> MenuKeyword() const;
    // Each engine of the keywords selected in the keyword view, else of the menu's cell.
    std::vector<TPositionLine> ChosenPositionLines() const;
    // Shows AWorkbench in place of the one open (which must be closed first), and loads the
    // definitions again when it saves them.
    void OpenWorkbench(TDefinitionWorkbench* AWorkbench);

    std::string FProgramDir;
    std::string FUpdateUrl;
    std::string FUpdateKey;
    // Frees itself when it ends; never owned.
    TCheckUpdateThread* FUpdate = nullptr;
    // The update window (SetUpdateView); never owned.
    TUpdateView* FUpdateView = nullptr;
    std::unique_ptr<TQtDialogs> FDialogs;
    TConnection con1;
    TQuery qry1;
    // A team's database (null with a SQLite file, which con1 holds); declared before the
    // controller that uses it, so that it goes after it.
    std::unique_ptr<THistoryStore> FStore;
    std::unique_ptr<TVeskFrame> FVesk;
    // When results are not saved, asks AQuestion (保存 / 不保存 / 取消) and saves on 保存; whether
    // the program may go on to end or reload (false on 取消, or when the save failed).
    bool SettleUnsavedResults(const QString& AQuestion);
    // With a team's database: follows the runs that machines share through it.
    std::unique_ptr<TSharedRunView> FSharedRuns;
    bool FBSearch = false;
    // Why no controller exists ("没有数据库文件 …"), for the tips; empty when one does.
    QString FMissing;
    TAnswerView* FAnswerView = nullptr;
    TDefinitionWorkbench* FWorkbench = nullptr;
    TResultPageView* FResultPageView = nullptr;
    TCompetitorsDialog* FCompetitors = nullptr;
    TPositionChartWindow* FPositionChart = nullptr;
    TTrayIcon* FTray = nullptr;
    TDesktopNotifier* FNotifier = nullptr;
    TScheduler* FScheduler = nullptr;
    // The run going is a scheduled one, to be saved when it ends.
    bool FScheduledRun = false;
    // Set by the tray's 退出: the window closes rather than hide in the tray.
    bool FQuitting = false;
};

} // namespace vesk
