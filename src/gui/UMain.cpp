#include "gui/UMain.h"

#include "core/app/BuildSettings.h"
#include "core/app/Export.h"
#include "core/store/HistoryStore.h"
#include "core/app/Helpers.h"
#include "core/engine/PageMatch.h"
#include "core/frame/VeskFrame.h"
#include "core/update/UCheckUpdateThread.h"
#include "gui/AnswerView.h"
#include "gui/DefinitionEditor.h"
#include "gui/EngineCheckBox.h"
#include "gui/RunStatus.h"
#include "gui/StatusLink.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStringList>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>

namespace vesk {
namespace {

constexpr int kTopBarHeight = 43;
constexpr int kPaneHeight = 185;
constexpr int kSizingBar = 7;
// Often enough for the counts to look live, seldom enough to cost nothing beside the workers.
constexpr int kProgressRefreshMs = 500;
// How often the window looks at a team database's shared runs.
constexpr int kSharedRunLookMs = 2000;
// Long enough to be read when the user looks back at the finished run.
constexpr int kArchiveNoteMs = 60000;
// How long a notice of the run (every proxy of a host failed) stays in the status bar.
constexpr int kNoticeMs = 30000;

QString Text(const std::string& Value) {
    return QString::fromStdString(Value);
}

// Sizes as the settings file keeps them, readable and mendable by hand: "20, 45, 140".
QStringList SizesText(const QList<int>& ASizes) {
    QStringList texts;
    for (const int size : ASizes)
        texts << QString::number(size);
    return texts;
}

// The sizes of a settings value; empty when any of them is no positive number.
QList<int> SizesOf(const QVariant& AValue) {
    QList<int> sizes;
    for (const QString& text : AValue.toStringList()) {
        bool ok = false;
        const int size = text.trimmed().toInt(&ok);
        if (!ok || size <= 0)
            return {};
        sizes << size;
    }
    return sizes;
}

// The keys of the window's section of the settings file.
const QString kSettingsGroup = QStringLiteral("MainWindow");
const QString kGeometryKey = QStringLiteral("Geometry");
const QString kSplitterKey = QStringLiteral("Splitter");
const QString kSiteColumnsKey = QStringLiteral("SiteColumns");
const QString kHistoryColumnsKey = QStringLiteral("HistoryColumns");
const QString kChartMetricKey = QStringLiteral("ChartMetric");

// What an import did, in one message: the count added, then the lines that added nothing,
// the first few of each kind.
QString ImportSummary(const TImportResult& AResult) {
    constexpr size_t kShown = 5;
    QString text = QStringLiteral("已添加 %1 个站点。").arg(AResult.Added.size());
    const auto lines = [&](const std::vector<TImportLine>& ALines, const QString& AHeading) {
        if (ALines.empty())
            return;
        text += QStringLiteral("\n\n") + AHeading.arg(ALines.size());
        for (size_t i = 0; i < std::min(ALines.size(), kShown); ++i) {
            const TImportLine& line = ALines[i];
            text +=
                QStringLiteral("\n第 %1 行：%2").arg(QString::number(line.Number), Text(line.Text));
            if (!line.Reason.empty())
                text += QStringLiteral("（%1）").arg(Text(line.Reason));
        }
        if (ALines.size() > kShown)
            text += QStringLiteral("\n……");
    };
    lines(AResult.Duplicates, QStringLiteral("已在列表中的 %1 行："));
    lines(AResult.Invalid, QStringLiteral("不是域名的 %1 行："));
    return text;
}

} // namespace

template <typename F> void TFrmMain::Guarded(F&& Command) {
    try {
        Command();
    } catch (const std::exception& e) {
        ShowErrorBox(this, QString::fromStdString(e.what()));
    }
}

template <typename F> void TFrmMain::StartRun(F&& Command) {
    // A start may stop the run before, resetting its counts while hand-overs are served; no
    // refresh shows those in between.
    FProgressTimer->stop();
    Guarded(std::forward<F>(Command));
    if (FVesk && FVesk->Search().SearchThreadPool())
        ShowRunProgress();
}

TFrmMain::TFrmMain(std::string AProgramDir, std::string AUpdateUrl, std::string AUpdateKey,
                   QWidget* Parent)
    : QMainWindow(Parent), FProgramDir(std::move(AProgramDir)), FUpdateUrl(std::move(AUpdateUrl)),
      FUpdateKey(std::move(AUpdateKey)), FDialogs(std::make_unique<TQtDialogs>(this)), qry1(con1) {
    setWindowTitle(ApplicationTitle());
    CreateControls();
    CreateMenus();
    CreateShortcuts();
    resize(876, 594);
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate();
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
    lvSearch = new TReportList(SiteReportColumns(), FSplitter);
    lvSearch->setObjectName(QStringLiteral("lvSearch"));
    lvSearch->header()->setSectionsClickable(true);
    // Several sites can be selected to compare them in the chart; the commands of one site act
    // on the current one.
    lvSearch->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvRecord = new TReportList(SiteReportColumns(), FSplitter);
    lvRecord->setObjectName(QStringLiteral("lvRecord"));
    dbcht1 = new THistoryChart(FSplitter);
    dbcht1->setObjectName(QStringLiteral("dbcht1"));
    dbcht1->SetTitle("百度历史收录曲线图");
    FSplitter->addWidget(lvSearch);
    FSplitter->addWidget(lvRecord);
    FSplitter->addWidget(dbcht1);
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setStretchFactor(1, 0);
    FSplitter->setStretchFactor(2, 0);
    FSplitter->setSizes({200, kPaneHeight, kPaneHeight});
    layout->addWidget(FSplitter, 1);
    setCentralWidget(central);

    // The status bar: the run's progress on the left; version and home-page link on the right.
    lblProgress = new QLabel(this);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    statusBar()->addWidget(lblProgress, 1);
    FProgressTimer = new QTimer(this);
    FProgressTimer->setObjectName(QStringLiteral("tmrProgress"));
    FProgressTimer->setInterval(kProgressRefreshMs);
    connect(FProgressTimer, &QTimer::timeout, this, [this] { ShowRunProgress(); });
    rzvrsnfsts1 = new QLabel(this);
    rzvrsnfsts1->setObjectName(QStringLiteral("rzvrsnfsts1"));
    rzvrsnfsts1->setMinimumWidth(130);
    rzvrsnfsts1->setText(
        QStringLiteral("版本：") +
        Text(GetFileVersionStr(QCoreApplication::applicationFilePath().toStdString())));
    rzfldsts1 = new TLinkLabel(QStringLiteral("Tolmi：") + HomeUrl(), this);
    rzfldsts1->setObjectName(QStringLiteral("rzfldsts1"));
    rzfldsts1->setMinimumWidth(191);
    rzfldsts1->setCursor(Qt::PointingHandCursor);
    rzfldsts1->setStyleSheet(QStringLiteral("color: palette(link);"));
    statusBar()->addPermanentWidget(rzvrsnfsts1);
    statusBar()->addPermanentWidget(rzfldsts1);
    statusBar()->setSizeGripEnabled(true);

    FColumnTags.clear();
    for (const TListColumn& column : SiteListColumns())
        FColumnTags.push_back(column.SortKey.empty() ? 0 : 1);

    connect(rzbtbtn1, &QPushButton::clicked, this, [this] { rzbtbtn1Click(); });
    connect(rzbtbtn2, &QPushButton::clicked, this, [this] { rzbtbtn2Click(); });
    connect(rzbtbtn3, &QPushButton::clicked, this, [this] { rzbtbtn3Click(); });
    connect(btnAddWebSite, &QPushButton::clicked, this, [this] { btnAddWebSiteClick(); });
    connect(rzBtnExport, &QPushButton::clicked, this, [this] { rzBtnExportClick(); });
    for (TReportList* list : {lvSearch, lvRecord})
        connect(&list->Model(), &QAbstractItemModel::modelReset, this,
                [this, list] { FitFigureColumns(list); });
    connect(ck_SelectAll, &QCheckBox::clicked, this, [this] { ck_SelectAllClick(); });
    connect(lvSearch, &QTreeView::clicked, this, [this] { lvSearchClick(); });
    connect(lvSearch->header(), &QHeaderView::sectionClicked, this,
            [this](int Column) { lvSearchColumnClick(Column); });
    connect(lvSearch, &TReportList::MousePressed, this,
            [this](const QPoint& Pos) { lvSearchMouseDown(Pos); });
    connect(lvSearch, &TReportList::MouseMoved, this,
            [this](const QPoint& Pos) { lvSearchMouseMove(Pos); });
    connect(rzfldsts1, &TLinkLabel::clicked, this, [this] { rzfldsts1Click(); });
}

void TFrmMain::CreateMenus() {
    pmSearch = new QMenu(this);
    pmSearch->setObjectName(QStringLiteral("pmSearch"));
    auto item = [](QMenu* Menu, const char* Name, const QString& Caption) {
        QAction* action = Menu->addAction(Caption);
        action->setObjectName(QLatin1String(Name));
        return action;
    };
    N11 = item(pmSearch, "N11", QStringLiteral("开始统计"));
    // After a pass with failures, a second pass asks only the services that failed.
    actRetryFailed = item(pmSearch, "actRetryFailed", QStringLiteral("重试失败项"));
    // After a definition was repaired: today's figures from the answers already received.
    actReparseToday =
        item(pmSearch, "actReparseToday", QStringLiteral("重新解析今天的页面"));
    N2 = item(pmSearch, "N2", QStringLiteral("浏览"));
    // What the service answered for the metric under the mouse, as the archive kept it.
    actViewAnswer = item(pmSearch, "actViewAnswer", QStringLiteral("查看原始页面"));
    actTestDefinition = item(pmSearch, "actTestDefinition", QStringLiteral("测试定义…"));
    pmSearch->addSeparator();
    N4 = item(pmSearch, "N4", QStringLiteral("百度收录详细"));
    Google1 = item(pmSearch, "Google1", QStringLiteral("Google收录详细"));
    N5 = item(pmSearch, "N5", QStringLiteral("搜狗收录详细"));
    Alexa1 = item(pmSearch, "Alexa1", QStringLiteral("Alexa排名详细"));
    pmSearch->addSeparator();
    N7 = item(pmSearch, "N7", QStringLiteral("添加站点"));
    // The top bar has no room for another button at the window's first width.
    actImportSites = item(pmSearch, "actImportSites", QStringLiteral("导入站点…"));
    N8 = item(pmSearch, "N8", QStringLiteral("删除站点"));
    pmSearch->addSeparator();
    N17 = item(pmSearch, "N17", QStringLiteral("添加到历史记录"));
    pmSearch->addSeparator();
    // Reads config.xml, WebSite.xml and the history again, after they were mended.
    actReload = item(pmSearch, "actReload", QStringLiteral("重新加载"));
    // F5 starts a run (CreateShortcuts).
    actReload->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    addAction(actReload);
    connect(N11, &QAction::triggered, this, [this] { N11Click(); });
    connect(actRetryFailed, &QAction::triggered, this, [this] { actRetryFailedClick(); });
    connect(actReparseToday, &QAction::triggered, this, [this] { actReparseTodayClick(); });
    connect(actViewAnswer, &QAction::triggered, this, [this] { actViewAnswerClick(); });
    connect(actTestDefinition, &QAction::triggered, this, [this] { actTestDefinitionClick(); });
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    connect(N4, &QAction::triggered, this, [this] { DetailClick("baidu"); });
    connect(Google1, &QAction::triggered, this, [this] { DetailClick("google"); });
    connect(N5, &QAction::triggered, this, [this] { DetailClick("sogou"); });
    connect(Alexa1, &QAction::triggered, this, [this] { DetailClick("alexa"); });
    connect(N7, &QAction::triggered, this, [this] { N7Click(); });
    connect(actImportSites, &QAction::triggered, this, [this] { actImportSitesClick(); });
    connect(N8, &QAction::triggered, this, [this] { N8Click(); });
    connect(N17, &QAction::triggered, this, [this] { N17Click(); });
    connect(actReload, &QAction::triggered, this, [this] {
        // A reload reads the list afresh: the figures not saved would go with it.
        if (SettleUnsavedResults(QStringLiteral("查询结果还没有保存。重新加载前要保存吗？")))
            LoadDataFiles();
    });
    connect(pmSearch, &QMenu::aboutToShow, this, [this] { pmSearchPopup(); });
    connect(lvSearch, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& Pos) {
                FMenuColumn = lvSearch->header()->logicalIndexAt(Pos.x());
                pmSearch->popup(lvSearch->viewport()->mapToGlobal(Pos));
            });

    pmHistory = new QMenu(this);
    pmHistory->setObjectName(QStringLiteral("pmHistory"));
    N1 = item(pmHistory, "N1", QStringLiteral("删除这条历史记录"));
    connect(N1, &QAction::triggered, this, [this] { N1Click(); });
    connect(lvRecord, &QWidget::customContextMenuRequested, this, [this](const QPoint& Pos) {
        pmHistory->popup(lvRecord->viewport()->mapToGlobal(Pos));
    });

    // Each chart item keeps its metric key as its hint (status tip).
    pmChart = new QMenu(this);
    pmChart->setObjectName(QStringLiteral("pmChart"));
    auto metric = [&](const char* Name, const QString& Caption, const char* Key) {
        QAction* action = item(pmChart, Name, Caption);
        action->setStatusTip(QLatin1String(Key));
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, action] { N9Click(action); });
        return action;
    };
    N9 = metric("N9", QStringLiteral("百度历史收录查询"), "baidu");
    N10 = metric("N10", QStringLiteral("百度反向历史收录查询"), "baiduf");
    N12 = metric("N12", QStringLiteral("谷歌历史收录查询"), "google");
    N13 = metric("N13", QStringLiteral("谷歌反向历史收录查询"), "googlef");
    N14 = metric("N14", QStringLiteral("百度最近收录历史查询"), "baidulast");
    PR1 = metric("PR1", QStringLiteral("搜狗历史收录查询"), "sogou");
    N15 = metric("N15", QStringLiteral("搜狗反向历史收录查询"), "sogouf");
    actChartPR = metric("actChartPR", QStringLiteral("PR值历史查询"), "googlepr");
    actChartAlexa = metric("actChartAlexa", QStringLiteral("Alexa排名历史查询"), "alexa");
    pmChart->addSeparator();
    actSaveChart = item(pmChart, "actSaveChart", QStringLiteral("保存图片…"));
    // An empty chart is not worth a picture.
    actSaveChart->setEnabled(false);
    connect(dbcht1, &THistoryChart::PointsChanged, this,
            [this] { actSaveChart->setEnabled(dbcht1->PointCount() > 0); });
    connect(actSaveChart, &QAction::triggered, this, [this] { actSaveChartClick(); });
    connect(dbcht1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& Pos) { pmChart->popup(dbcht1->mapToGlobal(Pos)); });
}

void TFrmMain::FormCreate() {
    dbcht1->Clear();
    FBSearch = false;
    FChartLabel = "baidu";
    N9->setChecked(true);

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
    // vesk.db, or the database that VESK_DATABASE or vesk.ini names (a team's PostgreSQL one).
    const std::string address = HistoryAddress(FProgramDir);
    const bool team = IsPostgresAddress(address);
    if (!team && !std::filesystem::exists(address)) {
        ShowErrorBox(this, QStringLiteral("数据库文件vesk.db！"));
        return;
    }
    if (!std::filesystem::exists(FileNoCase(FProgramDir, "Config.xml"))) {
        ShowErrorBox(this, QStringLiteral("配置文件Config.xml不存在！"));
        return;
    }
    Guarded([&] {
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
                FVesk = std::make_unique<TVeskFrame>(lvRecord->Model(), *FStore,
                                                     lvSearch->Model(), *ck_Baidu, *ck_Google,
                                                     *ck_PR, *ck_Alexa, *ck_Sogou, *dbcht1,
                                                     *FDialogs, FProgramDir);
                FSharedRuns =
                    std::make_unique<TSharedRunMonitor>(address, kSharedRunLookMs, nullptr);
                connect(FSharedRuns.get(), &TSharedRunMonitor::Looked, this,
                        &TFrmMain::ShowSharedRun);
            } else {
                FVesk = std::make_unique<TVeskFrame>(lvRecord->Model(), qry1, lvSearch->Model(),
                                                     *ck_Baidu, *ck_Google, *ck_PR, *ck_Alexa,
                                                     *ck_Sogou, *dbcht1, *FDialogs, FProgramDir);
            }
            // The final counts show at once, not at the next tick. Only a run the status bar
            // follows: one that a stop ends is already shown as stopped.
            FVesk->Search().SetOnRunFinished([this](TSearchData*) {
                FitFigureColumns(lvSearch);
                if (FProgressTimer->isActive())
                    ShowRunProgress();
                // The answer archive's trouble is told once; it never fails a query.
                if (const std::string error = FVesk->RunFinished(); !error.empty())
                    statusBar()->showMessage(Text(error), kArchiveNoteMs);
            });
        }
        // A reload stops the run first, so no worker reports while the list is read again.
        HoldRunProgress();
        FVesk->Stop();
        lvRecord->Model().Clear();
        dbcht1->Clear();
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
    });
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
        AButton->setToolTip(QStringLiteral("%1 (%2)").arg(AButton->text(), keys.join(", ")));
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
    bind(btnAddWebSite, N7, {QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::Key_Insert)});
    command("actExport", rzBtnExport, {QKeySequence(Qt::CTRL | Qt::Key_E)});
    actImportSites->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    addAction(actImportSites);
    // Del deletes a site only where the site list has the focus: elsewhere it edits text.
    N8->setShortcut(QKeySequence(Qt::Key_Delete));
    N8->setShortcutContext(Qt::WidgetShortcut);
    lvSearch->addAction(N8);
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
    for (const auto& [list, key] :
         {std::pair{lvSearch, kSiteColumnsKey}, std::pair{lvRecord, kHistoryColumnsKey}}) {
        const QList<int> widths = SizesOf(settings.value(key));
        for (int c = 0; c < std::min<int>(widths.size(), list->model()->columnCount()); ++c)
            list->setColumnWidth(c, widths[c]);
    }
    const QString metric = settings.value(kChartMetricKey).toString();
    for (QAction* action : pmChart->actions())
        if (action->isCheckable() && action->statusTip() == metric)
            N9Click(action);
}

void TFrmMain::SaveSettings() {
    QSettings settings(SettingsFile(), QSettings::IniFormat);
    settings.beginGroup(kSettingsGroup);
    settings.setValue(kGeometryKey, saveGeometry());
    settings.setValue(kSplitterKey, SizesText(FSplitter->sizes()));
    for (const auto& [list, key] :
         {std::pair{lvSearch, kSiteColumnsKey}, std::pair{lvRecord, kHistoryColumnsKey}}) {
        QList<int> widths;
        for (int c = 0; c < list->model()->columnCount(); ++c)
            widths << list->columnWidth(c);
        settings.setValue(key, SizesText(widths));
    }
    settings.setValue(kChartMetricKey, Text(FChartLabel));
}

void TFrmMain::FitFigureColumns(TReportList* AList) {
    for (const TMetric& metric : Metrics())
        AList->resizeColumnToContents(metric.Column);
}

bool TFrmMain::SettleUnsavedResults(const QString& AQuestion) {
    if (!FVesk || !FVesk->UnsavedResults())
        return true;
    switch (AskSaveDiscardCancel(this, AQuestion)) {
    case TSaveChoice::scSave: {
        // A save that fails keeps the program, and the results, for another try.
        bool saved = false;
        Guarded([&] {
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
}

void TFrmMain::FormDestroy() {
    SaveSettings();
    // Stopping the pool below serves events; no refresh may read the controller as it goes.
    FProgressTimer->stop();
    // An update check still running ends with the program, as the process's end would end it;
    // first, so it writes no Update.txt after the one below is gone.
    if (FUpdate)
        FUpdate->Shutdown();
    std::error_code ignored;
    std::filesystem::remove(FProgramDir + "Update.txt", ignored);
    RemoveEarlierExports();
    FVesk.reset();
}

std::vector<std::string> TFrmMain::SelectedSites() const {
    std::vector<std::string> sites;
    for (const int row : lvSearch->SelectedRows())
        sites.push_back(lvSearch->Model().Cell(row, 2).toStdString());
    return sites;
}

std::string TFrmMain::SelectedSite() const {
    const int row = lvSearch->SelectedRow();
    return row < 0 ? std::string() : lvSearch->Model().Cell(row, 2).toStdString();
}

void TFrmMain::OpenUrl(const QString& Url) {
    // The desktop needs a scheme to pick a browser; an address without one is taken as the
    // user would type it ("www.example.com" is a web address).
    QDesktopServices::openUrl(QUrl::fromUserInput(Url));
}

void TFrmMain::rzbtbtn1Click() {
    if (!FVesk)
        return;
    FBSearch = true;
    StartRun([&] { FVesk->Start(); });
}

void TFrmMain::rzbtbtn2Click() {
    if (!FVesk)
        return;
    HoldRunProgress();
    Guarded([&] { FVesk->Stop(); });
}

void TFrmMain::ShowRunProgress() {
    if (!FVesk) {
        FProgressTimer->stop();
        return;
    }
    TSearchDataFrame& search = FVesk->Search();
    for (const TRunNotice& notice : search.TakeNotices())
        statusBar()->showMessage(NoticeText(notice, QDateTime::currentDateTime()), kNoticeMs);
    // Both read on this thread, where items are counted as ended, so they agree.
    const bool finished = search.IsRunFinished();
    QString text = RunProgressText(search.Progress(),
                                   finished ? TRunState::Finished : TRunState::Running,
                                   QDateTime::currentDateTime());
    QStringList suspects;
    if (finished) {
        FProgressTimer->stop();
        // A definition that read nothing for a whole run is named where the run's end shows;
        // the tip lists them all.
        for (const std::string& suspect : search.SuspectDefinitions())
            suspects << Text(suspect);
        if (!suspects.isEmpty())
            text += QStringLiteral(" · ") + suspects.first();
    }
    lblProgress->setText(text);
    lblProgress->setToolTip(suspects.join(QLatin1Char('\n')));
    if (finished)
        return;
    if (!FProgressTimer->isActive())
        FProgressTimer->start();
}

void TFrmMain::ShowSharedRun(const TSharedRunLook& ALook, const std::vector<TRunOutcome>& AEnded) {
    TSearchDataFrame& search = FVesk->Search();
    // An ended run's outcomes wait while the window's own run has the status bar and the
    // records; they are merged at the first look after it.
    FSharedOutcomes.insert(FSharedOutcomes.end(), AEnded.begin(), AEnded.end());
    if (search.SearchThreadPool() && !search.IsRunFinished())
        return;
    const bool merged = !FSharedOutcomes.empty();
    if (merged) {
        MergeOutcomes(search, FSharedOutcomes);
        FSharedOutcomes.clear();
        search.ShowlvItems();
        FitFigureColumns(lvSearch);
    }
    const bool open = ALook.Run != 0 && ALook.Progress.Done < ALook.Progress.Total;
    if (!open && !merged)
        return; // no run, or one that ended before the window saw it
    QString text = QStringLiteral("共享运行 · ") +
                   RunProgressText(ALook.Progress, open ? TRunState::Running : TRunState::Finished,
                                   QDateTime::currentDateTime());
    if (open)
        text += QStringLiteral(" · %1台机器").arg(ALook.Machines);
    lblProgress->setText(text);
    lblProgress->setToolTip({});
}

void TFrmMain::HoldRunProgress() {
    if (!FProgressTimer->isActive())
        return; // no run followed, or its final counts are shown already
    FProgressTimer->stop();
    lblProgress->setText(RunProgressText(FVesk->Search().Progress(), TRunState::Stopped,
                                         QDateTime::currentDateTime()));
}

void TFrmMain::rzbtbtn3Click() {
    if (!FVesk)
        return;
    if (!FBSearch) {
        ShowInformation(this, QStringLiteral("没有新的查询结果需要保存！"));
        return;
    }
    Guarded([&] {
        if (AskOkCancel(this, QStringLiteral("确定保存结果")))
            FVesk->Save();
        const std::string site = SelectedSite();
        if (lvSearch->SelectedRow() >= 0)
            FVesk->History().ShowItems(site);
    });
}

void TFrmMain::btnAddWebSiteClick() {
    if (FVesk)
        Guarded([&] { FVesk->AddSite(); });
}

void TFrmMain::actImportSitesClick() {
    if (!FVesk)
        return;
    Guarded([&] {
        // Refused before a file is chosen, not after.
        FVesk->RequireLoaded();
        const QString name =
            AskOpenFileName(this, QStringLiteral("导入站点"),
                            QStringLiteral("站点列表 (*.txt *.csv);;所有文件 (*)"));
        if (name.isEmpty())
            return;
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(
                QStringLiteral("不能读取 %1：%2").arg(name, file.errorString()).toStdString());
        ShowInformation(this, ImportSummary(FVesk->ImportSites(file.readAll().toStdString())));
    });
}

void TFrmMain::KeepExport(const QString& AFile) {
    const QString target =
        AskSaveFileName(this, QStringLiteral("保存导出的表格"),
                        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                            QStringLiteral("/Vesk.xlsx"),
                        QStringLiteral("Excel 工作簿 (*.xlsx)"));
    // The temporary folder goes with the next export or when the program closes.
    const QString kept =
        QStringLiteral("表格留在临时文件夹中（下次导出或关闭程序时删除）：\n") + AFile;
    if (target.isEmpty()) {
        ShowInformation(this, QStringLiteral("没有打开 .xlsx 文件的程序。") + kept);
        return;
    }
    std::error_code error;
    std::filesystem::copy_file(AFile.toStdString(), target.toStdString(),
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        ShowErrorBox(
            this, QStringLiteral("不能保存到 %1：%2\n").arg(target, Text(error.message())) + kept);
    else
        ShowInformation(this,
                        QStringLiteral("没有打开 .xlsx 文件的程序，表格已保存到：\n") + target);
}

void TFrmMain::rzBtnExportClick() {
    if (!AskOkCancel(this, QStringLiteral("确定要导出到Excel?")))
        return;
    try {
        std::vector<std::string> headers;
        const auto& columns = lvSearch->Model().Columns();
        for (size_t c = 1; c < columns.size(); ++c)
            headers.push_back(columns[c].Caption.toStdString());
        const std::string file = WriteXlsxToTempFolder(BuildExportGrid(lvSearch->Model(), headers));
        // The workbook opens in the desktop's spreadsheet program, for the user to look at and
        // save where they like.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(Text(file))))
            KeepExport(Text(file));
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
    if (!FVesk || lvSearch->SelectedRow() < 0)
        return;
    const std::string site = SelectedSite();
    Guarded([&] {
        FVesk->History().ShowItems(site);
        // The title of the last checked metric; the chart of one site puts it in front.
        QString title;
        for (QAction* action : pmChart->actions())
            if (action->isChecked())
                title = action->text();
        dbcht1->SetTitle(title.toStdString());
        FVesk->History().ShowSitesChart(SelectedSites(), FChartLabel);
    });
}

void TFrmMain::lvSearchColumnClick(int Column) {
    if (Column < 0 || Column >= static_cast<int>(FColumnTags.size()))
        return;
    int& tag = FColumnTags[Column];
    const std::string_view key = SiteListColumns()[Column].SortKey;
    if (FVesk)
        Guarded([&] {
            if (!key.empty()) {
                FVesk->Search().ListSort(std::string(key), tag);
                lvSearch->header()->setSortIndicatorShown(true);
                lvSearch->header()->setSortIndicator(Column, tag == 1 ? Qt::AscendingOrder
                                                                      : Qt::DescendingOrder);
            }
            FVesk->LoadNewRecord(FVesk->Search());
            FVesk->Search().ShowlvItems();
        });
    tag = tag == 1 ? -1 : 1;
}

int TFrmMain::RememberedSelectedRow() {
    const int row = lvSearch->SelectedRow();
    if (row < 0)
        return -1;
    if (row != FSearchTag) {
        FSearchTag = row;
        return -1;
    }
    return row;
}

void TFrmMain::lvSearchMouseDown(const QPoint& Pos) {
    const int row = RememberedSelectedRow();
    if (row < 0 || !lvSearch->CellRect(row, 2).contains(Pos))
        return;
    const QString site = Text(SelectedSite());
    OpenUrl(site.left(3).toLower() == QStringLiteral("www") ? site : QStringLiteral("www.") + site);
}

void TFrmMain::lvSearchMouseMove(const QPoint& Pos) {
    const int row = RememberedSelectedRow();
    if (row < 0)
        return;
    if (lvSearch->CellRect(row, 2).contains(Pos))
        lvSearch->viewport()->setCursor(Qt::PointingHandCursor);
    else
        lvSearch->viewport()->unsetCursor();
}

void TFrmMain::pmSearchPopup() {
    const bool onMetric = lvSearch->SelectedRow() >= 0 && MenuMetric();
    actViewAnswer->setEnabled(onMetric);
    actTestDefinition->setEnabled(onMetric);
    if (lvSearch->SelectedRow() < 0)
        return;
    const QString site = Text(SelectedSite());
    N11->setText(QStringLiteral("开始统计") + site);
    N2->setText(QStringLiteral("浏览") + site);
}

void TFrmMain::N11Click() {
    if (FVesk && lvSearch->SelectedRow() >= 0)
        StartRun([&] {
            FVesk->RequireLoaded();
            FVesk->Search().TongjiWebsite(SelectedSite());
        });
}

void TFrmMain::actRetryFailedClick() {
    if (!FVesk)
        return;
    // Its figures are new results, to be saved as after a full run.
    FBSearch = true;
    StartRun([&] { FVesk->RetryFailed(); });
}

void TFrmMain::actReparseTodayClick() {
    if (!FVesk)
        return;
    Guarded([&] {
        const std::vector<TReread> rereads =
            FVesk->Reparse(QDate::currentDate().toString(Qt::ISODate).toStdString());
        const auto changed = std::count_if(rereads.begin(), rereads.end(),
                                           [](const TReread& r) { return r.Changed(); });
        size_t read = 0;
        QString damaged;
        for (const TReread& reread : rereads) {
            if (reread.Damage.empty())
                ++read;
            else
                damaged += QLatin1Char('\n') + Text(reread.Damage);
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

const TMetric* TFrmMain::MenuMetric() const {
    for (const TMetric& metric : Metrics())
        if (metric.Column == FMenuColumn)
            return &metric;
    return nullptr;
}

void TFrmMain::actViewAnswerClick() {
    if (const TMetric* metric = MenuMetric(); metric && lvSearch->SelectedRow() >= 0)
        ViewAnswer(SelectedSite(), std::string(metric->Key));
}

void TFrmMain::actTestDefinitionClick() {
    if (const TMetric* metric = MenuMetric(); metric && lvSearch->SelectedRow() >= 0)
        TestDefinition(SelectedSite(), std::string(metric->Key));
}

std::optional<TArchivedAnswer> TFrmMain::LatestAnswer(const std::string& ASite,
                                                      const std::string& AKey) {
    TAnswerArchive& archive = FVesk->Archive();
    archive.Flush();
    std::int64_t latest = 0;
    for (const TArchivedAnswer& answer : archive.List(ASite, {}))
        if (answer.Definition == AKey)
            latest = answer.ID;
    return latest > 0 ? archive.Get(latest) : std::nullopt;
}

void TFrmMain::TestDefinition(const std::string& ASite, const std::string& AKey) {
    if (!FVesk)
        return;
    Guarded([&] {
        TConfig& config = FVesk->Search().Config();
        const TConfigParam* definition = config.GetItem(config.IndexOf(AKey));
        if (!definition) {
            lblProgress->setText(QStringLiteral("config.xml 中没有 %1 的定义").arg(Text(AKey)));
            return;
        }
        const std::optional<TArchivedAnswer> answer = LatestAnswer(ASite, AKey);
        const QString facts =
            answer ? QStringLiteral("%1 的页面，%2，状态 %3")
                         .arg(Text(ASite), Text(answer->FinalUrl))
                         .arg(answer->Status)
                   : QStringLiteral("没有保存 %1 的 %2 原始页面").arg(Text(ASite), Text(AKey));
        if (FDefinitionEditor)
            FDefinitionEditor->deleteLater();
        FDefinitionEditor = new TDefinitionEditor(
            this, FileNoCase(FProgramDir, "config.xml"), AKey, ASite, definition->Url(),
            definition->Ex(), definition->Block(), definition->Zero(),
            answer ? DecodePage(answer->Body, answer->ContentType) : std::string(),
            answer ? answer->FinalUrl : std::string(), facts);
        // The next queries use the definition as saved.
        connect(FDefinitionEditor, &TDefinitionEditor::Saved, this, [this] {
            Guarded([&] {
                FVesk->Search().Config().Clear();
                FVesk->LoadFromConfig(FileNoCase(FProgramDir, "config.xml"));
            });
        });
        FDefinitionEditor->show();
    });
}

void TFrmMain::ViewAnswer(const std::string& ASite, const std::string& AKey) {
    if (!FVesk)
        return;
    Guarded([&] {
        const std::optional<TArchivedAnswer> answer = LatestAnswer(ASite, AKey);
        if (!answer) {
            lblProgress->setText(QStringLiteral("没有保存 %1 的 %2 原始页面")
                                     .arg(Text(ASite), Text(AKey)));
            return;
        }
        const std::string page = DecodePage(answer->Body, answer->ContentType);
        // The part the definition reads, as it reads now: the block page's mark or the figure.
        TMatchSpan mark;
        TConfig& config = FVesk->Search().Config();
        if (const TConfigParam* definition = config.GetItem(config.IndexOf(AKey))) {
            try {
                mark = CompileExpressions(definition->Ex(), definition->Block(),
                                          definition->Zero())
                           .Read(page, answer->FinalUrl)
                           .Mark();
            } catch (const std::exception&) {
                // A faulty expression highlights nothing; the page is still shown.
            }
        }
        const QString outcome =
            answer->Outcome == "failed" ? QStringLiteral("失败：") + Text(answer->Reason)
            : answer->Outcome == "read" ? QStringLiteral("读到 %1").arg(answer->Figure)
                                        : QStringLiteral("页面上没有数字：0");
        if (!FAnswerView)
            FAnswerView = new TAnswerView(this);
        FAnswerView->Show(Text(ASite + " · " + AKey),
                          {QStringLiteral("地址：") + Text(answer->Url),
                           QStringLiteral("最终地址：") + Text(answer->FinalUrl),
                           QStringLiteral("状态：%1").arg(answer->Status),
                           QStringLiteral("时间：") +
                               QDateTime::fromMSecsSinceEpoch(
                                   answer->Time.time_since_epoch().count())
                                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                           QStringLiteral("结果：") + outcome},
                          page, mark);
    });
}

void TFrmMain::N2Click() {
    if (lvSearch->SelectedRow() >= 0)
        OpenUrl(QStringLiteral("http://%1").arg(Text(SelectedSite())));
}

void TFrmMain::DetailClick(const std::string& AEngine) {
    if (!FVesk || lvSearch->SelectedRow() < 0)
        return;
    Guarded([&] {
        TConfig& config = FVesk->Search().Config();
        const int index = config.IndexOf(AEngine);
        if (index >= 0)
            OpenUrl(Text(FormatUrl(config.GetItem(index)->Url(), SelectedSite())));
    });
}

void TFrmMain::N7Click() {
    btnAddWebSite->click();
}

void TFrmMain::N8Click() {
    if (!FVesk || lvSearch->SelectedRow() < 0)
        return;
    const std::string site = SelectedSite();
    Guarded([&] {
        const int rows = FVesk->History().StoredRowCount(site);
        if (!AskYesNo(this, QStringLiteral("删除站点“%1”和它的 %2 条历史记录？删除后不能恢复。")
                                .arg(Text(site), QString::number(rows))))
            return;
        FVesk->DeleteSite(site);
    });
}

void TFrmMain::N17Click() {
    if (!FVesk || lvSearch->SelectedRow() < 0)
        return;
    Guarded([&] {
        const int index = FVesk->Search().IndexOf(SelectedSite());
        if (index != -1)
            FVesk->SaveHistory(index);
    });
}

void TFrmMain::N1Click() {
    const int row = lvRecord->SelectedRow();
    if (FVesk && row >= 0)
        Guarded([&] { FVesk->History().DeleteRecord(row); });
}

void TFrmMain::N9Click(QAction* Item) {
    for (QAction* action : pmChart->actions())
        action->setChecked(false);
    Item->setChecked(true);
    FChartLabel = Item->statusTip().toStdString();
    lvSearchClick();
}

void TFrmMain::actSaveChartClick() {
    const QString file = AskSaveFileName(this, QStringLiteral("保存图片"),
                                         Text(dbcht1->Title()) + QStringLiteral(".png"),
                                         QStringLiteral("PNG 图片 (*.png)"));
    if (!file.isEmpty() && !dbcht1->SaveImage(file))
        ShowErrorBox(this, QStringLiteral("图片保存失败：") + file);
}

void TFrmMain::rzfldsts1Click() {
    OpenUrl(HomeUrl() + QStringLiteral("?vesk"));
}

} // namespace vesk
