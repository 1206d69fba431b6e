/*
 * Builds the two lower panes of the main window and keeps the chart's metric in step across three
 * places: the checked item of the chart menu, the current entry of the box above the chart, and
 * FChartLabel. CreateMenus makes the menu items and the box entries from one list, linked by the
 * metric key each holds. N9Click is where all three are set together before MetricChosen is
 * emitted. ShowSites fills the list and the chart through the controller, and Clear empties both,
 * leaving a title built from the checked item.
 */
#include "gui/HistoryPanel.h"

#include "core/frame/VeskFrame.h"
#include "gui/MenuItem.h"
#include "gui/MessageBoxes.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vesk {

THistoryPanel::THistoryPanel(const std::unique_ptr<TVeskFrame>& AVesk, QSplitter& APanes,
                             QWidget& AWindow)
    : QObject(&AWindow), FVesk(AVesk), FWindow(AWindow) {
    tabLower = new QTabWidget(&APanes);
    tabLower->setObjectName(QStringLiteral("tabLower"));
    tabLower->setDocumentMode(true);
    lvRecord = new TReportList(SiteReportColumns(), tabLower);
    lvRecord->setObjectName(QStringLiteral("lvRecord"));
    tabLower->addTab(lvRecord, QStringLiteral("历史记录"));
    // The chart's pane: the metric's choice above the chart.
    auto* pane = new QWidget(&APanes);
    pane->setObjectName(QStringLiteral("pnlChart"));
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(2);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 0, 4, 0);
    cbChartMetric = new QComboBox(pane);
    cbChartMetric->setObjectName(QStringLiteral("cbChartMetric"));
    auto* label = new QLabel(QStringLiteral("曲线指标："), pane);
    label->setBuddy(cbChartMetric);
    bar->addWidget(label);
    bar->addWidget(cbChartMetric);
    bar->addStretch(1);
    layout->addLayout(bar);
    dbcht1 = new THistoryChart(pane);
    dbcht1->setObjectName(QStringLiteral("dbcht1"));
    layout->addWidget(dbcht1, 1);
    APanes.addWidget(tabLower);
    APanes.addWidget(pane);
    // The menus come after the chart and the box exist, since building them fills the box and adds
    // the chart's save item. N9 is checked directly rather than through N9Click, so no
    // MetricChosen is emitted while building, and FChartLabel already starts as N9's key.
    CreateMenus();
    N9->setChecked(true);
    Clear();
}

void THistoryPanel::CreateMenus() {
    pmHistory = new QMenu(&FWindow);
    pmHistory->setObjectName(QStringLiteral("pmHistory"));
    N1 = MenuItem(pmHistory, "N1", QStringLiteral("删除这条历史记录"));
    connect(N1, &QAction::triggered, this, [this] { N1Click(); });
    // An item view reports this position in its viewport's coordinates, so the viewport maps it to
    // the screen.
    connect(lvRecord, &QWidget::customContextMenuRequested, this, [this](const QPoint& Pos) {
        pmHistory->popup(lvRecord->viewport()->mapToGlobal(Pos));
    });

    // Each chart item keeps its metric key as its hint (status tip).
    pmChart = new QMenu(&FWindow);
    pmChart->setObjectName(QStringLiteral("pmChart"));
    auto metric = [&](const char* Name, const QString& Caption, const char* Key) {
        QAction* action = MenuItem(pmChart, Name, Caption);
        action->setStatusTip(QLatin1String(Key));
        action->setCheckable(true);
        // Triggering a checkable item flips its own check first; N9Click then unchecks every item
        // and checks this one, so picking the item already checked leaves it checked.
        connect(action, &QAction::triggered, this, [this, action] { N9Click(action); });
        // The box gets the entries in menu order, with the same caption and the key as data, which
        // lets N9Click find an item's entry with findData.
        cbChartMetric->addItem(Caption, QLatin1String(Key));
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
    // The separator and the save item are not checkable, so ChooseMetric never picks them.
    actSaveChart = AddSaveImageItem(*pmChart, *dbcht1, FWindow);
    connect(dbcht1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& Pos) { pmChart->popup(dbcht1->mapToGlobal(Pos)); });
    // activated comes only from the user's choice, not from N9Click's setCurrentIndex, so the two
    // never call each other in a loop.
    connect(cbChartMetric, &QComboBox::activated, this,
            [this](int Index) { ChooseMetric(cbChartMetric->itemData(Index).toString()); });
}

QAction* THistoryPanel::ChartItem() const {
    for (QAction* action : pmChart->actions())
        if (action->isChecked())
            return action;
    // With no item checked, the first metric stands in.
    return N9;
}

QString THistoryPanel::EmptyTitle() const {
    // "百度历史收录查询" draws "百度历史收录曲线图".
    QString title = ChartItem()->text();
    if (title.endsWith(QStringLiteral("查询")))
        title.chop(2);
    return title + QStringLiteral("曲线图");
}

void THistoryPanel::ShowSites(const std::string& ASite, const std::vector<std::string>& ASites) {
    // An empty site list clears both panes even with a controller, rather than drawing an empty
    // chart.
    if (!FVesk || ASites.empty()) {
        Clear();
        return;
    }
    Guarded(&FWindow, [&] {
        FVesk->History().ShowItems(ASite);
        // The title of the checked metric; the chart of one site puts the site in front.
        dbcht1->SetTitle(ChartItem()->text().toStdString());
        FVesk->History().ShowSitesChart(ASites, FChartLabel);
    });
}

void THistoryPanel::ChooseMetric(const QString& AKey) {
    // Matching is by the status tip, where CreateMenus keeps each key.
    for (QAction* action : pmChart->actions())
        if (action->isCheckable() && action->statusTip() == AKey)
            N9Click(action);
}

void THistoryPanel::Clear() {
    lvRecord->Model().Clear();
    dbcht1->Clear();
    dbcht1->SetTitle(EmptyTitle().toStdString());
}

void THistoryPanel::N1Click() {
    const int row = lvRecord->SelectedRow();
    // A negative row means none is selected, and then nothing is deleted.
    if (FVesk && row >= 0)
        Guarded(&FWindow, [&] { FVesk->History().DeleteRecord(row); });
}

void THistoryPanel::N9Click(QAction* Item) {
    for (QAction* action : pmChart->actions())
        action->setChecked(false);
    Item->setChecked(true);
    FChartLabel = Item->statusTip().toStdString();
    // Every checkable item's key was added to the box, so findData finds its entry here.
    cbChartMetric->setCurrentIndex(cbChartMetric->findData(Item->statusTip()));
    // Emitted even when the item picked was already the chart's, so listeners hear of every pick.
    emit MetricChosen();
}

} // namespace vesk
