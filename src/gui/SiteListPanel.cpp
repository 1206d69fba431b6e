/*
 * Shows the sites of the loaded controller's search as rows, with the domain in column 2. Header
 * clicks, mouse presses and moves, menu commands and selection changes become calls on FVesk or
 * signals to the window. FVesk is a reference to the window's own pointer, so a reload that
 * replaces the controller is seen here at once, and every command checks it for null first. The
 * controller refills the model (ShowlvItems, DeleteSites). Each reset or insertion reapplies
 * FFilter, and each selection change emits SitesSelected, so sorts and deletions block the panel's
 * signals and emit once themselves.
 */
#include "gui/SiteListPanel.h"

#include "core/engine/Config.h"
#include "core/engine/PageMatch.h"
#include "core/frame/Comparison.h"
#include "core/frame/VeskFrame.h"
#include "gui/CompareDialog.h"
#include "gui/MenuItem.h"
#include "gui/MessageBoxes.h"
#include "gui/StatusLink.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QSignalBlocker>
#include <algorithm>

#include <algorithm>

namespace vesk {

// AVesk is kept by reference, so the window's unique_ptr must outlive the panel; it may hold null.
TSiteListPanel::TSiteListPanel(const std::unique_ptr<TVeskFrame>& AVesk, QWidget& AWindow,
                               QWidget* Parent)
    : TReportList(SiteReportColumns(), Parent), FVesk(AVesk), FWindow(AWindow) {
    setObjectName(QStringLiteral("lvSearch"));
    header()->setSectionsClickable(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // One tag per list column: 1 for a sortable column, whose first click sorts ascending, 0 for a
    // column without a sort key.
    for (const TListColumn& column : SiteListColumns())
        FColumnTags.push_back(column.SortKey.empty() ? 0 : 1);
    connect(header(), &QHeaderView::sectionClicked, this,
            [this](int Column) { lvSearchColumnClick(Column); });
    connect(this, &TReportList::MousePressed, this,
            [this](const QPoint& Pos) { lvSearchMouseDown(Pos); });
    connect(this, &TReportList::MouseMoved, this,
            [this](const QPoint& Pos) { lvSearchMouseMove(Pos); });
    // Whatever changed the selection: a click of any button, a key, or a refill or deletion of
    // rows (which drops their selection without a word of the selection model).
    const auto selected = [this] { emit SitesSelected(); };
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, selected);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, selected);
    connect(&Model(), &QAbstractItemModel::modelReset, this, selected);
    connect(&Model(), &QAbstractItemModel::rowsRemoved, this, selected);
    // Rows are hidden one by one instead of refilling the list at each key: a refill of 10,000
    // sites takes tens of milliseconds. A refill shows every row again.
    connect(&Model(), &QAbstractItemModel::modelReset, this, [this] {
        // With an empty filter every row is meant to show, and a reset already shows them all.
        if (!FFilter.isEmpty())
            FilterRows(0);
    });
    connect(&Model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int AFirst, int) {
                // Rechecks from the first new row to the end; rows whose state is already right
                // are skipped inside FilterRows.
                if (!FFilter.isEmpty())
                    FilterRows(AFirst);
            });
    CreateMenu();
}

// Metrics are taken by pointer and ordered by their list column, so the spreadsheet follows the
// list's column order whatever order Metrics() gives. The same pointers go to ExportSites with
// FCompareDay, so changes are measured against the same day as the list.
TExportGrid TSiteListPanel::ExportGrid() const {
    const auto& captions = SiteListColumns();
    std::vector<const TMetric*> metrics;
    for (const TMetric& metric : Metrics())
        metrics.push_back(&metric);
    std::sort(metrics.begin(), metrics.end(),
              [](const TMetric* A, const TMetric* B) { return A->Column < B->Column; });
    std::vector<TExportMetric> columns;
    for (const TMetric* metric : metrics) {
        // Column indexes SiteListColumns(), so every metric's Column must lie within it; a metric
        // without a change gets an empty second caption.
        const std::string caption(captions[static_cast<size_t>(metric->Column)].Caption);
        columns.push_back({caption, metric->HasChange() ? caption + "变化" : std::string()});
    }
    // Columns 1 to 3 of the list give the leading captions; without a controller no site rows are
    // produced.
    return SiteExportGrid(
        {std::string(captions[1].Caption), std::string(captions[2].Caption),
         std::string(captions[3].Caption)},
        columns, FVesk ? FVesk->ExportSites(metrics, FCompareDay) : std::vector<TExportSite>{});
}

void TSiteListPanel::ExportWorkbook() {
    OpenWorkbook(*window(), ExportGrid());
}

void TSiteListPanel::SetComparePeriod(const QString& APeriod) {
    // CompareDay yields nothing for a text it cannot read, and such a period is stored as empty,
    // which means the stored figures.
    FComparePeriod = CompareDay(APeriod.toStdString(), Now()) ? APeriod : QString();
    ApplyComparison();
}

void TSiteListPanel::ApplyComparison() {
    // A period of days back counts from today, whenever it is applied.
    const std::string day = CompareDay(FComparePeriod.toStdString(), Now()).value_or("");
    // A list just loaded compares with the stored figures already.
    if ((!day.empty() || !FCompareDay.empty()) && FVesk && FVesk->LoadError().empty())
        Guarded(&FWindow, [&] { CompareList(*FVesk, day); }); // the columns widen as rows change
    // Recorded whether or not CompareList ran; the next call uses it to decide whether the list
    // must be brought back to the stored figures.
    FCompareDay = day;
    emit ComparisonChanged();
}

QString TSiteListPanel::ComparisonCaption() const {
    return ComparisonText(FComparePeriod, FCompareDay);
}

void TSiteListPanel::actCompareClick() {
    // Without a list there is nothing to compare.
    if (!FVesk || !FVesk->LoadError().empty())
        return;
    TCompareDialog dialog(FComparePeriod, &FWindow);
    // A cancelled dialog leaves the period and the list as they were.
    if (dialog.exec() == QDialog::Accepted)
        SetComparePeriod(dialog.Period());
}

void TSiteListPanel::SetFilter(const QString& AText) {
    // Trimmed, so a text of spaces alone counts as no filter; the whole list is rechecked, since
    // any row may change state.
    FFilter = AText.trimmed();
    FilterRows(0);
}

// Collects the rows it hides while they were selected and deselects them in one call, so
// selectionChanged, and with it SitesSelected, fires once rather than once per row. Rows whose
// hidden state already matches are left alone, which keeps a typed key cheap on a long list.
// Example: filter "shop" hides "news.com" but keeps "MyShop.cn", since the match ignores case.
void TSiteListPanel::FilterRows(int AFirst) {
    QItemSelection left;
    for (int row = AFirst; row < Model().RowCount(); ++row) {
        const bool hide =
            !FFilter.isEmpty() && !Model().Cell(row, 2).contains(FFilter, Qt::CaseInsensitive);
        if (hide == isRowHidden(row, {}))
            continue;
        setRowHidden(row, {}, hide);
        if (hide && selectionModel()->isRowSelected(row, {}))
            left.select(Model().index(row, 0), Model().index(row, Model().columnCount() - 1));
    }
    if (!left.isEmpty())
        selectionModel()->select(left, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void TSiteListPanel::CreateMenu() {
    // The menu is parented to the window, which owns and deletes it.
    pmSearch = new QMenu(&FWindow);
    pmSearch->setObjectName(QStringLiteral("pmSearch"));
    N11 = MenuItem(pmSearch, "N11", QStringLiteral("开始统计"));
    // After a pass with failures, a second pass asks only the services that failed.
    actRetryFailed = MenuItem(pmSearch, "actRetryFailed", QStringLiteral("重试失败项"));
    // Offered beside it while a site is selected.
    actRetrySite = MenuItem(pmSearch, "actRetrySite", QStringLiteral("重试失败项：此站点"));
    actRetrySite->setVisible(false);
    // After a definition was repaired: today's figures from the answers already received.
    actReparseToday = MenuItem(pmSearch, "actReparseToday", QStringLiteral("重新解析今天的页面"));
    N2 = MenuItem(pmSearch, "N2", QStringLiteral("浏览"));
    // What the service answered for the metric under the mouse, as the archive kept it.
    actViewAnswer = MenuItem(pmSearch, "actViewAnswer", QStringLiteral("查看原始页面"));
    actTestDefinition = MenuItem(pmSearch, "actTestDefinition", QStringLiteral("测试定义…"));
    pmSearch->addSeparator();
    N4 = MenuItem(pmSearch, "N4", QStringLiteral("百度收录详细"));
    Google1 = MenuItem(pmSearch, "Google1", QStringLiteral("Google收录详细"));
    N5 = MenuItem(pmSearch, "N5", QStringLiteral("搜狗收录详细"));
    Alexa1 = MenuItem(pmSearch, "Alexa1", QStringLiteral("Alexa排名详细"));
    pmSearch->addSeparator();
    N7 = MenuItem(pmSearch, "N7", QStringLiteral("添加站点"));
    // The top bar has no room for another button at the window's first width.
    actImportSites = MenuItem(pmSearch, "actImportSites", QStringLiteral("导入站点…"));
    N8 = MenuItem(pmSearch, "N8", QStringLiteral("删除站点"));
    pmSearch->addSeparator();
    N17 = MenuItem(pmSearch, "N17", QStringLiteral("添加到历史记录"));
    // What the change arrows compare with.
    actCompare = MenuItem(pmSearch, "actCompare", QStringLiteral("比较…"));
    pmSearch->addSeparator();
    // Reads config.xml, WebSite.xml and the history again, after they were mended.
    actReload = MenuItem(pmSearch, "actReload", QStringLiteral("重新加载"));
    // What would otherwise mean editing config.xml and proxies.txt by hand.
    actSettings = MenuItem(pmSearch, "actSettings", QStringLiteral("设置…"));
    QMenu* help = pmSearch->addMenu(QStringLiteral("帮助"));
    help->setObjectName(QStringLiteral("pmHelp"));
    actAbout = MenuItem(help, "actAbout", QStringLiteral("关于/帮助"));
    // Only the commands on the list itself are connected here; the window's commands are not
    // connected in this file.
    connect(N2, &QAction::triggered, this, [this] { N2Click(); });
    connect(N4, &QAction::triggered, this, [this] { DetailClick("baidu"); });
    connect(Google1, &QAction::triggered, this, [this] { DetailClick("google"); });
    connect(N5, &QAction::triggered, this, [this] { DetailClick("sogou"); });
    connect(Alexa1, &QAction::triggered, this, [this] { DetailClick("alexa"); });
    connect(N8, &QAction::triggered, this, [this] { N8Click(); });
    connect(N17, &QAction::triggered, this, [this] { N17Click(); });
    connect(actCompare, &QAction::triggered, this, [this] { actCompareClick(); });
    connect(pmSearch, &QMenu::aboutToShow, this, [this] { pmSearchPopup(); });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& Pos) {
        // The column is recorded before popup, because popup emits aboutToShow and pmSearchPopup
        // reads it through MenuMetric.
        FMenuColumn = header()->logicalIndexAt(Pos.x());
        pmSearch->popup(viewport()->mapToGlobal(Pos));
    });
}

std::vector<std::string> TSiteListPanel::SelectedSites() const {
    std::vector<std::string> sites;
    for (const int row : SelectedRows())
        sites.push_back(Model().Cell(row, 2).toStdString());
    return sites;
}

std::string TSiteListPanel::SelectedSite() const {
    const int row = SelectedRow();
    return row < 0 ? std::string() : Model().Cell(row, 2).toStdString();
}

// A linear search by list column; -1, or a column no metric shows, gives nullptr.
const TMetric* TSiteListPanel::MenuMetric() const {
    for (const TMetric& metric : Metrics())
        if (metric.Column == FMenuColumn)
            return &metric;
    return nullptr;
}

void TSiteListPanel::lvSearchColumnClick(int Column) {
    if (Column < 0 || Column >= static_cast<int>(FColumnTags.size()))
        return;
    int& tag = FColumnTags[Column];
    const std::string_view key = SiteListColumns()[Column].SortKey;
    // The refill drops the selection; the same sites are selected again in their new rows.
    const std::vector<std::string> sites = SelectedSites();
    const std::string current = SelectedSite();
    // A column without a sort key is not sorted but still refills the list and reselects its
    // sites.
    if (FVesk)
        Guarded(&FWindow, [&] {
            if (!key.empty()) {
                FVesk->Search().ListSort(std::string(key), tag);
                header()->setSortIndicatorShown(true);
                header()->setSortIndicator(Column,
                                           tag == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
            }
            // The history follows once, when the sites are selected again.
            const QSignalBlocker quiet(this);
            FVesk->LoadNewRecord(FVesk->Search());
            FVesk->Search().ShowlvItems();
            SelectSites(sites, current);
        });
    // The direction flips after every click, whether or not a controller was loaded. A tag of 1
    // sorts ascending and becomes -1, which sorts descending and becomes 1; a column tagged 0
    // becomes 1.
    tag = tag == 1 ? -1 : 1;
    // Emitted once here because the panel's signals were blocked during the refill.
    emit SitesSelected();
}

void TSiteListPanel::SelectSites(std::vector<std::string> ASites, const std::string& ACurrent) {
    // ASites is a copy, sorted so each row's domain is found by binary search rather than by
    // scanning every selected site.
    std::sort(ASites.begin(), ASites.end());
    QItemSelection selection;
    QModelIndex current;
    for (int row = 0; row < Model().RowCount(); ++row) {
        const std::string site = Model().Cell(row, 2).toStdString();
        if (!std::binary_search(ASites.begin(), ASites.end(), site))
            continue;
        selection.select(Model().index(row, 0), Model().index(row, Model().columnCount() - 1));
        if (site == ACurrent)
            current = Model().index(row, 0);
    }
    // The current index is set with NoUpdate first so that it does not alter the selection;
    // ClearAndSelect then replaces the whole selection. An ACurrent not in the list leaves no
    // current row.
    selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// The first press or move after the selection changed only records the new row and gives -1, so
// the link acts from the next event on. Example: with FSearchTag 3 and row 5 selected, the first
// call stores 5 and gives -1, and the following ones give 5.
int TSiteListPanel::RememberedSelectedRow() {
    const int row = SelectedRow();
    if (row < 0)
        return -1;
    if (row != FSearchTag) {
        FSearchTag = row;
        return -1;
    }
    return row;
}

void TSiteListPanel::lvSearchMouseDown(const QPoint& Pos) {
    const int row = RememberedSelectedRow();
    if (row < 0 || !CellRect(row, 2).contains(Pos))
        return;
    const QString site = QString::fromStdString(SelectedSite());
    OpenUrl(site.left(3).toLower() == QStringLiteral("www") ? site : QStringLiteral("www.") + site);
}

void TSiteListPanel::lvSearchMouseMove(const QPoint& Pos) {
    const int row = RememberedSelectedRow();
    if (row < 0)
        return;
    // The hand shows only over the domain cell of the remembered row; anywhere else the viewport's
    // own cursor returns.
    if (CellRect(row, 2).contains(Pos))
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}

void TSiteListPanel::pmSearchPopup() {
    // Both metric commands need a selected site and a metric column under the mouse.
    const bool onMetric = SelectedRow() >= 0 && MenuMetric();
    actViewAnswer->setEnabled(onMetric);
    actTestDefinition->setEnabled(onMetric);
    actRetrySite->setVisible(SelectedRow() >= 0);
    actRetryFailed->setText(SelectedRow() < 0 ? QStringLiteral("重试失败项")
                                              : QStringLiteral("重试失败项：全部站点"));
    if (SelectedRow() < 0)
        return;
    const QString site = QString::fromStdString(SelectedSite());
    N11->setText(QStringLiteral("开始统计") + site);
    N2->setText(QStringLiteral("浏览") + site);
    actRetrySite->setText(QStringLiteral("重试失败项：") + site);
}

void TSiteListPanel::N2Click() {
    if (SelectedRow() >= 0)
        OpenUrl(QStringLiteral("http://%1").arg(QString::fromStdString(SelectedSite())));
}

void TSiteListPanel::DetailClick(const std::string& AEngine) {
    if (!FVesk || SelectedRow() < 0)
        return;
    // The engine is looked up by name in the search's configuration. An engine missing from it
    // does nothing; otherwise FormatUrl fills its address template with the selected domain.
    Guarded(&FWindow, [&] {
        TConfig& config = FVesk->Search().Config();
        const int index = config.IndexOf(AEngine);
        if (index >= 0)
            OpenUrl(
                QString::fromStdString(FormatUrl(config.GetItem(index)->Url(), SelectedSite())));
    });
}

void TSiteListPanel::N8Click() {
    if (!FVesk || SelectedRow() < 0)
        return;
    const std::vector<std::string> sites = SelectedSites();
    Guarded(&FWindow, [&] {
        // The question counts the stored history rows of every selected site, so the user sees how
        // much will be deleted.
        int rows = 0;
        for (const std::string& site : sites)
            rows += FVesk->History().StoredRowCount(site);
        const QString question =
            sites.size() == 1
                ? QStringLiteral("删除站点“%1”和它的 %2 条历史记录？删除后不能恢复。")
                      .arg(QString::fromStdString(sites.front()), QString::number(rows))
                : QStringLiteral("删除选中的 %1 个站点和它们的 %2 条历史记录？删除后不能恢复。")
                      .arg(QString::number(sites.size()), QString::number(rows));
        if (!AskYesNo(&FWindow, question))
            return;
        // The history follows once, when every row has gone.
        const QSignalBlocker quiet(this);
        FVesk->DeleteSites(sites);
    });
    // The return inside the lambda leaves only the lambda, so this is emitted after a refusal too;
    // during the deletion the panel's signals were blocked, so the refill did not emit once per
    // row.
    emit SitesSelected();
}

void TSiteListPanel::N17Click() {
    if (!FVesk || SelectedRow() < 0)
        return;
    Guarded(&FWindow, [&] {
        // The current domain's index in the search; a site no longer there does nothing.
        const int index = FVesk->Search().IndexOf(SelectedSite());
        if (index == -1)
            return;
        // Stored is emitted only when SaveHistory saved something.
        if (const std::optional<TSavedFigures> saved = FVesk->SaveHistory(index))
            emit Stored(saved->Sites, saved->Figures);
    });
}

} // namespace vesk
