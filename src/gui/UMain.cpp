#include "gui/UMain.h"

#include "core/app/BuildSettings.h"
#include "core/app/Export.h"
#include "core/app/Helpers.h"
#include "core/frame/VeskFrame.h"
#include "core/store/HistoryStore.h"
#include "core/update/UCheckUpdateThread.h"
#include "gui/AboutDialog.h"
#include "gui/AnswerView.h"
#include "gui/DefinitionEditor.h"
#include "gui/EngineCheckBox.h"
#include "gui/FilterBox.h"
#include "gui/QtText.h"
#include "gui/SettingsDialog.h"
#include "gui/SharedRunView.h"
#include "gui/StatusLink.h"
#include "gui/TrayIcon.h"
#include "gui/WindowSettings.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QStringList>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <filesystem>

namespace vesk {
namespace {

constexpr int kTopBarHeight = 43;
// The least size of the first start.
constexpr int kFirstWidth = 876;
constexpr int kFirstHeight = 594;
constexpr int kPaneHeight = 185;
constexpr int kSizingBar = 7;
// Ends a message about a data file that the user mends.
const QString kReloadHint = QStringLiteral("\n\n改正后用“重新加载”（Ctrl+R）再读一次。");
// Long enough to be read when the user looks back at the finished run.
constexpr int kArchiveNoteMs = 60000;

// The keys of the window's section of the settings file.
const QString kSettingsGroup = QStringLiteral("MainWindow");
const QString kGeometryKey = QStringLiteral("Geometry");
const QString kSplitterKey = QStringLiteral("Splitter");
const QString kSiteColumnsKey = QStringLiteral("SiteColumns");
const QString kHistoryColumnsKey = QStringLiteral("HistoryColumns");
const QString kChartMetricKey = QStringLiteral("ChartMetric");
const QString kComparePeriodKey = QStringLiteral("ComparePeriod");
// What 开始统计 runs (cbRunContent's entry) and the lower pane's tab in front, as numbers.
const QString kRunContentKey = QStringLiteral("RunContent");
const QString kLowerTabKey = QStringLiteral("LowerTab");

} // namespace

void TFrmMain::StartRun(const std::function<void()>& Command) {
    // A start may stop the run before, resetting its counts while hand-overs are served; no
    // refresh shows those in between.
    lblProgress->StopRefresh();
    Guarded(this, Command);
    if (FVesk && FVesk->Search().SearchThreadPool())
        lblProgress->ShowRunProgress();
}

TFrmMain::TFrmMain(std::string AProgramDir, std::string AUpdateUrl, std::string AUpdateKey,
                   QWidget* Parent)
    : QMainWindow(Parent), FProgramDir(std::move(AProgramDir)), FUpdateUrl(std::move(AUpdateUrl)),
      FUpdateKey(std::move(AUpdateKey)), FDialogs(std::make_unique<TQtDialogs>(this)), qry1(con1) {
    setWindowTitle(ApplicationTitle());
    CreateControls();
    CreateKeywordView();
    CreateMenus();
    CreateTray();
    CreateShortcuts();
    FormCreate();
    // The first start shows every column of the site list, as far as the screen holds it; the
    // figures loaded above have fitted theirs. Later starts take the size the user left.
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect();
    resize(std::clamp(lvSearch->ColumnsWidth(), kFirstWidth, std::max(screen.width(), kFirstWidth)),
           kFirstHeight);
    move(screen.center() - rect().center());
    RestoreSettings();
}

TFrmMain::~TFrmMain() {
    FormDestroy();
}

void TFrmMain::SetUpdateView(TUpdateView* Value) {
    FUpdateView = Value;
    // The update check reads its view only on this thread, so it may change while it runs.
    if (FUpdate)
        FUpdate->SetView(Value);
}

QString TFrmMain::HomeUrl() {
    return Text(HomePageUrl());
}

void TFrmMain::CreateControls() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The top bar: engine check boxes on the left, command buttons on the right.
    auto* pnl1 = new QWidget(central);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    pnl1->setFixedHeight(kTopBarHeight);
    auto* bar = new QHBoxLayout(pnl1);
    bar->setContentsMargins(12, 0, 2, 0);
    bar->setSpacing(8);
    auto check = [&](const char* Name, const QString& Caption) {
        auto* box = new TEngineCheckBox(Caption, pnl1);
        box->setObjectName(QLatin1String(Name));
        box->setChecked(true);
        bar->addWidget(box);
        return box;
    };
    ck_SelectAll = check("ck_SelectAll", QStringLiteral("全选"));
    ck_Baidu = check("ck_Baidu", QStringLiteral("百度"));
    ck_Google = check("ck_Google", QStringLiteral("谷歌"));
    ck_Sogou = check("ck_Sogou", QStringLiteral("搜狗"));
    ck_PR = check("ck_PR", QStringLiteral("PR值"));
    ck_Alexa = check("ck_Alexa", QStringLiteral("Alexa"));
    bar->addStretch(1);
    auto button = [&](const char* Name, const QString& Caption, QStyle::StandardPixmap Icon,
                      int Width) {
        auto* b = new QPushButton(style()->standardIcon(Icon), Caption, pnl1);
        b->setObjectName(QLatin1String(Name));
        b->setMinimumSize(Width, 27);
        b->setAutoDefault(false);
        bar->addWidget(b);
        return b;
    };
    rzbtbtn1 = button("rzbtbtn1", QStringLiteral("开始统计"), QStyle::SP_MediaPlay, 80);
    rzbtbtn2 = button("rzbtbtn2", QStringLiteral("停止统计"), QStyle::SP_MediaStop, 80);
    rzbtbtn3 = button("rzbtbtn3", QStringLiteral("保存结果"), QStyle::SP_DialogSaveButton, 80);
    btnAddWebSite =
        button("btnAddWebSite", QStringLiteral("添加站点"), QStyle::SP_FileDialogNewFolder, 80);
    rzBtnExport =
        button("rzBtnExport", QStringLiteral("导到Excel"), QStyle::SP_DialogOpenButton, 86);
    layout->addWidget(pnl1);

    // The site list above two resizable panes: the history list and the history chart.
    FSplitter = new QSplitter(Qt::Vertical, central);
    FSplitter->setHandleWidth(kSizingBar);
    FSplitter->setChildrenCollapsible(false);
    // The site list under its filter box, in one pane.
    auto* sites = new QWidget(FSplitter);
    auto* sitesLayout = new QVBoxLayout(sites);
    sitesLayout->setContentsMargins(0, 0, 0, 0);
    sitesLayout->setSpacing(2);
    edtFilter = NewFilterBox(sites, "edtFilter", QStringLiteral("筛选站点：输入域名的一部分"));
    sitesLayout->addWidget(edtFilter);
    lvSearch = new TSiteListPanel(FVesk, *this, sites);
    sitesLayout->addWidget(lvSearch, 1);
    FSplitter->addWidget(sites);
    History = new THistoryPanel(FVesk, *FSplitter, *this);
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setStretchFactor(1, 0);
    FSplitter->setStretchFactor(2, 0);
    FSplitter->setSizes({200, kPaneHeight, kPaneHeight});
    layout->addWidget(FSplitter, 1);
    setCentralWidget(central);

    // The status bar: the run's progress on the left; version and home-page link on the right.
    lblProgress = new TRunStatus(FVesk, *statusBar());
    rzvrsnfsts1 = new QLabel(this);
    rzvrsnfsts1->setObjectName(QStringLiteral("rzvrsnfsts1"));
    rzvrsnfsts1->setMinimumWidth(130);
    rzvrsnfsts1->setText(QStringLiteral("版本：") + ProgramVersion());
    rzfldsts1 = new TLinkLabel(QStringLiteral("Tolmi：") + HomeUrl(), this);
    rzfldsts1->setObjectName(QStringLiteral("rzfldsts1"));
    rzfldsts1->setMinimumWidth(191);
    rzfldsts1->setCursor(Qt::PointingHandCursor);
    rzfldsts1->setStyleSheet(QStringLiteral("color: palette(link);"));
    // What the change arrows compare with (比较…).
    lblCompare = new QLabel(lvSearch->ComparisonCaption(), this);
    lblCompare->setObjectName(QStringLiteral("lblCompare"));
    statusBar()->addPermanentWidget(lblCompare);
    statusBar()->addPermanentWidget(rzvrsnfsts1);
    statusBar()->addPermanentWidget(rzfldsts1);
    statusBar()->setSizeGripEnabled(true);

    connect(rzbtbtn1, &QPushButton::clicked, this, [this] { rzbtbtn1Click(); });
    connect(rzbtbtn2, &QPushButton::clicked, this, [this] { rzbtbtn2Click(); });
    connect(rzbtbtn3, &QPushButton::clicked, this, [this] { rzbtbtn3Click(); });
    connect(btnAddWebSite, &QPushButton::clicked, this, [this] { btnAddWebSiteClick(); });
    connect(rzBtnExport, &QPushButton::clicked, this, [this] { rzBtnExportClick(); });
    connect(ck_SelectAll, &QCheckBox::clicked, this, [this] { ck_SelectAllClick(); });
    connect(lvSearch, &TSiteListPanel::SitesSelected, this, [this] {
        lvSearchClick();
        UpdateCommands();
    });
    connect(&lvSearch->Model(), &QAbstractItemModel::rowsInserted, this,
            [this] { UpdateCommands(); });
    connect(lvSearch, &TSiteListPanel::Stored, this, [this](int ASites, int AFigures) {
        lblProgress->setText(StoredText(ASites, AFigures));
    });
    connect(edtFilter, &QLineEdit::textChanged, lvSearch, &TSiteListPanel::SetFilter);
    connect(lvSearch, &TSiteListPanel::ComparisonChanged, this,
            [this] { lblCompare->setText(lvSearch->ComparisonCaption()); });
    // The chart of another metric, for the sites selected.
    connect(History, &THistoryPanel::MetricChosen, this, [this] { lvSearchClick(); });
    connect(rzfldsts1, &TLinkLabel::clicked, this, [this] { rzfldsts1Click(); });
}

void TFrmMain::CreateMenus() {
    // F5 starts a run (CreateShortcuts).
    lvSearch->actReload->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    addAction(lvSearch->actReload);
    connect(lvSearch->N11, &QAction::triggered, this, [this] { N11Click(); });
    connect(lvSearch->actRetryFailed, &QAction::triggered, this, [this] { actRetryFailedClick(); });
    connect(lvSearch->actRetrySite, &QAction::triggered, this, [this] {
        if (lvSearch->SelectedRow() >= 0)
            actRetryFailedClick(lvSearch->SelectedSite());
    });
    connect(lvSearch->actReparseToday, &QAction::triggered, this,
            [this] { actReparseTodayClick(); });
    connect(lvSearch->actViewAnswer, &QAction::triggered, this, [this] { actViewAnswerClick(); });
    connect(lvSearch->actTestDefinition, &QAction::triggered, this,
            [this] { actTestDefinitionClick(); });
    connect(lvSearch->N7, &QAction::triggered, this, [this] { N7Click(); });
    connect(lvSearch->actImportSites, &QAction::triggered, this, [this] { actImportSitesClick(); });
    actReport = new QAction(QStringLiteral("生成报告…"), this);
    actReport->setObjectName(QStringLiteral("actReport"));
    lvSearch->pmSearch->insertAction(lvSearch->N8, actReport);
    connect(actReport, &QAction::triggered, this, [this] { actReportClick(); });
    connect(lvSearch->actSettings, &QAction::triggered, this, [this] { actSettingsClick(); });
    lvSearch->actAbout->setShortcut(QKeySequence(Qt::Key_F1));
    addAction(lvSearch->actAbout);
    connect(lvSearch->actAbout, &QAction::triggered, this, [this] { actAboutClick(); });
    connect(lvSearch->actReload, &QAction::triggered, this, [this] {
        // A reload reads the list afresh: the figures not saved would go with it.
        if (SettleUnsavedResults(QStringLiteral("查询结果还没有保存。重新加载前要保存吗？")))
            LoadDataFiles();
    });
}

void TFrmMain::actSettingsClick() {
    Guarded(this, [this] {
        if (TSettingsDialog::Edit(FileNoCase(FProgramDir, "config.xml"),
                                  FileNoCase(FProgramDir, "proxies.txt"), this))
            lvSearch->actReload->trigger();
    });
}

void TFrmMain::actAboutClick() {
    TAboutDialog(Text(FProgramDir), this).exec();
}

void TFrmMain::FormCreate() {
    FBSearch = false;

    // The update check runs whatever the data files below say. The thread frees itself; its
    // end notification (on this thread) only forgets it, and only while the window exists.
    auto* update = new TCheckUpdateThread(5);
    update->SetDownLoadPath(FUpdateUrl);
    update->SetPublicKey(FUpdateKey);
    update->SetProgramPath(FProgramDir);
    // Ends the event loop without closing the windows first: a question asked then (the update
    // window's, or about unsaved results, which is asked before the restart instead) answered
    // late would keep this program's file busy past the started update's wait.
    update->SetOnTerminateApp([] { QCoreApplication::exit(0); });
    update->SetOnBeforeRestart([this] {
        return SettleUnsavedResults(QStringLiteral("查询结果还没有保存。重新启动前要保存吗？"));
    });
    update->SetOnTerminate([window = QPointer<TFrmMain>(this)](TBaseThread*) {
        if (window)
            window->FUpdate = nullptr;
    });
    FUpdate = update;
    update->Resume();

    LoadDataFiles();
}

void TFrmMain::LoadDataFiles() {
    LoadFiles();
    UpdateCommands();
}

void TFrmMain::LoadFiles() {
    // vesk.db, or the database that VESK_DATABASE or vesk.ini names (a team's PostgreSQL one).
    const std::string address = HistoryAddress(FProgramDir);
    const bool team = IsPostgresAddress(address);
    FMissing.clear();
    const QString noDatabase = QStringLiteral("没有数据库文件 %1").arg(Text(address));
    if (!team && !std::filesystem::exists(address)) {
        if (!AskYesNo(this,
                      QStringLiteral("找不到数据库文件 %1。站点的历史记录和查询结果都保存在这个"
                                     "文件中。\n\n要新建一个空的数据库吗？选“否”时，需要数据库"
                                     "的命令不可用；放入数据库文件后，用“重新加载”（Ctrl+R）"
                                     "再读一次。")
                          .arg(Text(address)))) {
            FMissing = noDatabase;
            return;
        }
        bool made = false;
        Guarded(this, [&] {
            CreateHistoryDatabase(address);
            made = true;
        });
        if (!made) {
            FMissing = noDatabase;
            return;
        }
    }
    if (!std::filesystem::exists(FileNoCase(FProgramDir, "Config.xml"))) {
        ShowErrorBox(this,
                     QStringLiteral("配置文件Config.xml不存在！放入程序文件夹 %1 后，用“重新加载”"
                                    "（Ctrl+R）再读一次。")
                         .arg(Text(FProgramDir)));
        FMissing = QStringLiteral("没有配置文件 Config.xml");
        return;
    }
    try {
        // A controller made for the other kind of database (vesk.ini changed) goes first.
        if (FVesk && team != (FStore != nullptr)) {
            FSharedRuns.reset();
            FVesk.reset();
            FStore.reset();
        }
        const bool reload = FVesk != nullptr;
        if (!FVesk) {
            if (team) {
                FStore = OpenHistoryStore(address, false, HistoryTimeZone(FProgramDir));
                FVesk = std::make_unique<TVeskFrame>(
                    History->lvRecord->Model(), *FStore, lvSearch->Model(), *ck_Baidu, *ck_Google,
                    *ck_PR, *ck_Alexa, *ck_Sogou, *History->dbcht1, *FDialogs, FProgramDir);
                FSharedRuns = std::make_unique<TSharedRunView>(address, FVesk, *lblProgress);
            } else {
                FVesk = std::make_unique<TVeskFrame>(
                    History->lvRecord->Model(), qry1, lvSearch->Model(), *ck_Baidu, *ck_Google,
                    *ck_PR, *ck_Alexa, *ck_Sogou, *History->dbcht1, *FDialogs, FProgramDir);
            }
            FVesk->Search().SetOnRunFinished([this](TSearchData*) {
                lblProgress->RunFinished();
                // The answer archive's trouble is told once; it never fails a query.
                if (const std::string error = FVesk->RunFinished(); !error.empty())
                    statusBar()->showMessage(CoreText(error), kArchiveNoteMs);
                NotifyAlerts();
                if (FScheduledRun)
                    ScheduledRunEnded();
            });
            FVesk->SetOnPositionChange([this](int ARow) { PositionChanged(ARow); });
        }
        // A reload stops the run first, so no worker reports while the list is read again.
        lblProgress->HoldRunProgress();
        FVesk->Stop();
        History->Clear();
        // A reload connects afresh: to the file as it is now, or to a team server that may have
        // restarted or moved meanwhile.
        try {
            if (!team) {
                con1.Close();
                con1.Open(address);
            } else if (reload) {
                FStore->Reconnect();
            }
        } catch (const std::exception& e) {
            FVesk->FailLoad(e.what());
            throw;
        }
        FVesk->LoadData();
        // The list read afresh is measured against the chosen period again.
        lvSearch->ApplyComparison();
    } catch (const std::exception& e) {
        // The files are mended by hand while the window stays open.
        ShowErrorBox(this, CoreText(e.what()) + kReloadHint);
    }
}

void TFrmMain::CreateShortcuts() {
    // Actions of the window, so that a command has more than one key and each works wherever
    // the focus is in the window; the button's tip names them.
    const auto bind = [this](QPushButton* AButton, QAction* AAction,
                             const QList<QKeySequence>& AKeys) {
        AAction->setShortcuts(AKeys);
        addAction(AAction);
        QStringList keys;
        for (const QKeySequence& key : AKeys)
            keys << key.toString(QKeySequence::NativeText);
        AButton->setProperty(kBaseTip,
                             QStringLiteral("%1 (%2)").arg(AButton->text(), keys.join(", ")));
        AButton->setToolTip(AButton->property(kBaseTip).toString());
    };
    const auto command = [&](const char* AName, QPushButton* AButton,
                             const QList<QKeySequence>& AKeys) {
        auto* action = new QAction(AButton->text(), this);
        action->setObjectName(QLatin1String(AName));
        connect(action, &QAction::triggered, AButton, &QPushButton::click);
        bind(AButton, action, AKeys);
    };
    command("actStart", rzbtbtn1, {QKeySequence(Qt::Key_F5)});
    command("actStop", rzbtbtn2,
            {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::SHIFT | Qt::Key_F5)});
    command("actSave", rzbtbtn3, {QKeySequence(Qt::CTRL | Qt::Key_S)});
    // The menu's "添加站点" is the button's command; the menu shows its keys too.
    bind(btnAddWebSite, lvSearch->N7,
         {QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::Key_Insert)});
    command("actExport", rzBtnExport, {QKeySequence(Qt::CTRL | Qt::Key_E)});
    lvSearch->actImportSites->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    addAction(lvSearch->actImportSites);
    // Del deletes a site only where the site list has the focus: elsewhere it edits text.
    lvSearch->N8->setShortcut(QKeySequence(Qt::Key_Delete));
    lvSearch->N8->setShortcutContext(Qt::WidgetShortcut);
    lvSearch->addAction(lvSearch->N8);
}

QString TFrmMain::SettingsFile() const {
    return Text(FProgramDir) + QLatin1String(kSettingsFileName);
}

void TFrmMain::RestoreSettings() {
    QSettings settings(SettingsFile(), QSettings::IniFormat);
    settings.beginGroup(kSettingsGroup);
    // Moves a window whose screen has gone back onto one that is there.
    restoreGeometry(settings.value(kGeometryKey).toByteArray());
    if (const QList<int> sizes = SizesOf(settings.value(kSplitterKey));
        sizes.size() == FSplitter->count())
        FSplitter->setSizes(sizes);
    lvSearch->SetColumnWidths(SizesOf(settings.value(kSiteColumnsKey)));
    History->lvRecord->SetColumnWidths(SizesOf(settings.value(kHistoryColumnsKey)));
    History->ChooseMetric(settings.value(kChartMetricKey).toString());
    lvSearch->SetComparePeriod(settings.value(kComparePeriodKey).toString());
    cbRunContent->setCurrentIndex(std::clamp(settings.value(kRunContentKey).toInt(), 0,
                                             cbRunContent->count() - 1));
    History->tabLower->setCurrentIndex(settings.value(kLowerTabKey).toInt());
}

void TFrmMain::SaveSettings() {
    QSettings settings(SettingsFile(), QSettings::IniFormat);
    settings.beginGroup(kSettingsGroup);
    settings.setValue(kGeometryKey, saveGeometry());
    settings.setValue(kSplitterKey, SizesText(FSplitter->sizes()));
    settings.setValue(kSiteColumnsKey, SizesText(lvSearch->ColumnWidths()));
    settings.setValue(kHistoryColumnsKey, SizesText(History->lvRecord->ColumnWidths()));
    settings.setValue(kChartMetricKey, Text(History->ChartLabel()));
    settings.setValue(kComparePeriodKey, lvSearch->ComparePeriod());
    settings.setValue(kRunContentKey, cbRunContent->currentIndex());
    settings.setValue(kLowerTabKey, History->tabLower->currentIndex());
}

bool TFrmMain::SettleUnsavedResults(const QString& AQuestion) {
    if (!FVesk || !FVesk->UnsavedResults())
        return true;
    switch (AskSaveDiscardCancel(this, AQuestion)) {
    case TSaveChoice::scSave: {
        // A save that fails keeps the program, and the results, for another try.
        bool saved = false;
        Guarded(this, [&] {
            FVesk->Save();
            saved = true;
        });
        return saved;
    }
    case TSaveChoice::scDiscard:
        return true;
    case TSaveChoice::scCancel:
        break;
    }
    return false;
}

void TFrmMain::closeEvent(QCloseEvent* Event) {
    if (FTray->isVisible() && !FQuitting) {
        hide();
        Event->ignore();
        return;
    }
    // A 取消 below keeps the window, whose next close goes to the tray again.
    FQuitting = false;
    if (!SettleUnsavedResults(QStringLiteral("查询结果还没有保存。关闭前要保存吗？"))) {
        Event->ignore();
        return;
    }
    // The program ends with this window, and the update window with it, without the question
    // it asks a user who breaks a download off: a 取消 there would keep a process whose main
    // window is gone.
    if (FUpdateView)
        FUpdateView->CloseView();
    QMainWindow::closeEvent(Event);
    emit Closed();
}

void TFrmMain::FormDestroy() {
    SaveSettings();
    // Stopping the pool below serves events; no refresh may read the controller as it goes.
    lblProgress->StopRefresh();
    // An update check still running ends with the program, as the process's end would end it;
    // first, so it writes no Update.txt after the one below is gone.
    if (FUpdate)
        FUpdate->Shutdown();
    std::error_code ignored;
    std::filesystem::remove(FProgramDir + "Update.txt", ignored);
    RemoveEarlierExports();
    // The shared-run view reads the controller: its looks end before the controller goes.
    FSharedRuns.reset();
    FVesk.reset();
}

void TFrmMain::rzbtbtn1Click() {
    if (!FVesk)
        return;
    FBSearch = true;
    StartRun([this] { StartChosenRun(cbRunContent->currentIndex()); });
}

void TFrmMain::rzbtbtn2Click() {
    if (!FVesk)
        return;
    lblProgress->HoldRunProgress();
    Guarded(this, [&] { FVesk->Stop(); });
}

void TFrmMain::rzbtbtn3Click() {
    if (!FVesk)
        return;
    if (!FBSearch) {
        ShowInformation(this, QStringLiteral("没有新的查询结果需要保存！"));
        return;
    }
    Guarded(this, [&] {
        if (AskOkCancel(this, QStringLiteral("确定保存结果"))) {
            const TSavedFigures saved = FVesk->Save();
            lblProgress->setText(StoredText(saved.Sites, saved.Figures, saved.Positions));
        }
    });
    // The selected sites' history and chart, with the rows just stored.
    lvSearchClick();
}

void TFrmMain::btnAddWebSiteClick() {
    if (FVesk)
        Guarded(this, [&] { FVesk->AddSite(); });
}

void TFrmMain::actImportSitesClick() {
    if (!FVesk)
        return;
    Guarded(this, [&] {
        // Refused before a file is chosen, not after.
        FVesk->RequireLoaded();
        QByteArray text;
        if (!AskFileToRead(this, QStringLiteral("导入站点"),
                           QStringLiteral("站点列表 (*.txt *.csv);;所有文件 (*)"), text)
                 .isEmpty())
            ShowInformation(this, ImportSummary(FVesk->ImportSites(text.toStdString())));
    });
}

void TFrmMain::rzBtnExportClick() {
    if (!AskOkCancel(this, QStringLiteral("确定要导出到Excel?")))
        return;
    try {
        ExportShownList();
    } catch (const std::exception&) {
        ShowPlain(this, QStringLiteral("导出出错！"));
    }
}

void TFrmMain::ck_SelectAllClick() {
    const bool checked = ck_SelectAll->isChecked();
    for (TEngineCheckBox* box : {ck_Baidu, ck_Google, ck_PR, ck_Alexa, ck_Sogou})
        box->setChecked(checked);
}

void TFrmMain::lvSearchClick() {
    History->ShowSites(lvSearch->SelectedSite(), lvSearch->SelectedSites());
    ShowKeywords();
}

void TFrmMain::N11Click() {
    if (FVesk && lvSearch->SelectedRow() >= 0)
        StartRun([&] {
            FVesk->RequireLoaded();
            FVesk->Search().TongjiWebsite(lvSearch->SelectedSite());
        });
}

void TFrmMain::actRetryFailedClick(const std::string& AWebSite) {
    if (!FVesk)
        return;
    // Its figures are new results, to be saved as after a full run.
    FBSearch = true;
    StartRun([&] {
        FVesk->RetryFailed(AWebSite);
        QueueFailedRanks(AWebSite.empty() ? std::vector<std::string>{} : std::vector{AWebSite});
    });
}

void TFrmMain::actReparseTodayClick() {
    if (!FVesk)
        return;
    Guarded(this, [&] {
        const std::vector<TReread> rereads =
            FVesk->Reparse(QDate::currentDate().toString(Qt::ISODate).toStdString());
        const auto changed = std::count_if(rereads.begin(), rereads.end(),
                                           [](const TReread& r) { return r.FigureChanged; });
        size_t read = 0;
        QString damaged;
        for (const TReread& reread : rereads) {
            if (reread.Damage.empty())
                ++read;
            else
                damaged += QLatin1Char('\n') + CoreText(reread.Damage);
        }
        // Its figures are new results, to be saved as after a run.
        if (read > 0)
            FBSearch = true;
        lblProgress->setText(
            QStringLiteral("重新解析了 %1 个页面，%2 个结果有变化").arg(read).arg(changed));
        // The metrics of a damaged answer keep their figures; the user learns which they are.
        if (!damaged.isEmpty())
            ShowErrorBox(this, QStringLiteral("这些页面已损坏，没有重新解析：") + damaged);
    });
}

void TFrmMain::N7Click() {
    btnAddWebSite->click();
}

void TFrmMain::rzfldsts1Click() {
    OpenUrl(HomeUrl() + QStringLiteral("?vesk"));
}

} // namespace vesk
