#pragma once
// The main window: the engine check boxes and command buttons on top, the site list in the
// middle, the history list and the history chart of the selected site in two resizable panes
// below, the version and the home-page link in the status bar. Its commands are thin: each reads
// the selected row and calls the data controller.

#include "core/engine/ArchivedAnswer.h"
#include "core/store/Database.h"
#include "core/sql/Query.h"
#include "gui/HistoryChart.h"
#include "gui/MessageBoxes.h"
#include "gui/ReportList.h"
#include "gui/SharedRunMonitor.h"

#include <QMainWindow>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QCloseEvent;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTimer;

namespace vesk {

class TCheckUpdateThread;
class TUpdateView;
class TVeskFrame;
class THistoryStore;
class TEngineCheckBox;
class TLinkLabel;
class TAnswerView;
class TDefinitionEditor;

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
    const std::string& ChartLabel() const { return FChartLabel; }
    // The domain of the selected site, or empty without a selection.
    std::string SelectedSite() const;
    // The domains of every selected site, in list order; the chart compares them.
    std::vector<std::string> SelectedSites() const;
    static QString HomeUrl();

    // Controls, named as the commands refer to them.
    TEngineCheckBox* ck_SelectAll;
    TEngineCheckBox* ck_Baidu;
    TEngineCheckBox* ck_Google;
    TEngineCheckBox* ck_Sogou;
    TEngineCheckBox* ck_PR;
    TEngineCheckBox* ck_Alexa;
    QPushButton* rzbtbtn1;
    QPushButton* rzbtbtn2;
    QPushButton* rzbtbtn3;
    QPushButton* btnAddWebSite;
    QPushButton* rzBtnExport;
    TReportList* lvSearch;
    TReportList* lvRecord;
    THistoryChart* dbcht1;
    QSplitter* FSplitter;
    QLabel* lblProgress;
    QLabel* rzvrsnfsts1;
    TLinkLabel* rzfldsts1;
    QMenu* pmSearch;
    QAction* N11;
    QAction* actRetryFailed;
    QAction* actReparseToday;
    QAction* actViewAnswer;
    QAction* actTestDefinition;
    QAction* N2;
    QAction* N4;
    QAction* Google1;
    QAction* N5;
    QAction* Alexa1;
    QAction* N7;
    QAction* actImportSites;
    QAction* N8;
    QAction* N17;
    QAction* actReload;
    QMenu* pmHistory;
    QAction* N1;
    QMenu* pmChart;
    QAction* N9;
    QAction* N10;
    QAction* N12;
    QAction* N13;
    QAction* N14;
    QAction* PR1;
    QAction* N15;
    QAction* actChartPR;
    QAction* actChartAlexa;
    QAction* actSaveChart;

    // The commands, callable as the controls call them.
    void rzbtbtn1Click();
    void rzbtbtn2Click();
    void rzbtbtn3Click();
    void btnAddWebSiteClick();
    void rzBtnExportClick();
    void ck_SelectAllClick();
    void lvSearchClick();
    void lvSearchColumnClick(int Column);
    void lvSearchMouseDown(const QPoint& Pos);
    void lvSearchMouseMove(const QPoint& Pos);
    void pmSearchPopup();
    void N11Click();
    void actRetryFailedClick();
    void actReparseTodayClick();
    void actViewAnswerClick();
    void actTestDefinitionClick();
    // Opens the workbench of the definition of AKey beside the site's latest archived answer.
    void TestDefinition(const std::string& ASite, const std::string& AKey);
    // The workbench; null before the first.
    TDefinitionEditor* DefinitionEditor() const { return FDefinitionEditor; }
    // Shows the latest archived answer of the site's metric (AKey), or says there is none.
    void ViewAnswer(const std::string& ASite, const std::string& AKey);
    // The window showing an answer; null before the first.
    TAnswerView* AnswerView() const { return FAnswerView; }
    void N2Click();
    void DetailClick(const std::string& AEngine);
    void N7Click();
    // Adds the domains of a text or CSV file that the user chooses, then sums up what it did.
    void actImportSitesClick();
    void N8Click();
    void N17Click();
    void N1Click();
    void N9Click(QAction* Item);
    // Writes the chart into a PNG file that the user chooses.
    void actSaveChartClick();
    void rzfldsts1Click();
    // Opens the database and loads the data files: at creation, and again for "重新加载"
    // (Ctrl+R) after a failed load or a change of the files. A missing file or a failure is
    // shown.
    void LoadDataFiles();

    // The file in the program folder that keeps the window's geometry, pane sizes, column widths
    // and chart metric between starts. Apart from vesk.ini, which people edit by hand: QSettings
    // rewrites a whole file, dropping its comments and moving keys that stand before any section.
    static constexpr const char* kSettingsFileName = "vesk-window.ini";

protected:
    // Results not saved yet are offered for saving first; "取消" keeps the window open.
    void closeEvent(QCloseEvent* Event) override;

private:
    void CreateControls();
    void CreateMenus();
    // Gives the command buttons and the site list's commands their keys, shown in the tips.
    void CreateShortcuts();
    QString SettingsFile() const;
    void RestoreSettings();
    void SaveSettings();
    // After a refill or a run, the figure columns of a list widen or narrow to their texts.
    void FitFigureColumns(TReportList* AList);
    // The export opened nowhere: offers to keep it where the user chooses.
    void KeepExport(const QString& AFile);
    void FormCreate();
    void FormDestroy();
    void OpenUrl(const QString& Url);
    // Runs a command; a failure it raises is shown in an error box instead of escaping the
    // event loop.
    template <typename F> void Guarded(F&& Command);
    // Runs a command that starts or extends a query run (guarded), then follows the run in the
    // status bar.
    template <typename F> void StartRun(F&& Command);
    // Shows where the run stands; keeps the refresh timer going until the run has finished.
    void ShowRunProgress();
    // Before a run is stopped: its counts are about to be reset, so the status bar keeps them.
    void HoldRunProgress();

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
    std::unique_ptr<TSharedRunMonitor> FSharedRuns;
    // Outcomes of shared runs that ended while the window's own run was going, to merge after.
    std::vector<TRunOutcome> FSharedOutcomes;
    // The status bar shows the shared run while the window runs none of its own; the outcomes
    // of one it saw open are merged into the site list when it ends.
    void ShowSharedRun(const TSharedRunLook& ALook, const std::vector<TRunOutcome>& AEnded);
    bool FBSearch = false;
    // Refreshes lblProgress while a run is active (object name "tmrProgress").
    QTimer* FProgressTimer;
    std::string FChartLabel;
    // The selected row when it was already the selected row at the last press or move;
    // otherwise remembers the new selection (FSearchTag) and gives -1.
    int RememberedSelectedRow();
    // lvSearch.Tag: the last row seen selected, -1 before any.
    int FSearchTag = -1;
    // The site list's column under the mouse when its pop-up menu opened; -1 none.
    int FMenuColumn = -1;
    TAnswerView* FAnswerView = nullptr;
    TDefinitionEditor* FDefinitionEditor = nullptr;
    // The latest archived answer of the site's metric AKey, or nothing.
    std::optional<TArchivedAnswer> LatestAnswer(const std::string& ASite, const std::string& AKey);
    // The metric of the column under the mouse when the pop-up menu opened; nullptr for another.
    const TMetric* MenuMetric() const;
    // The Tag of each lvSearch column: the sort direction of its next click.
    std::vector<int> FColumnTags;
};

} // namespace vesk
