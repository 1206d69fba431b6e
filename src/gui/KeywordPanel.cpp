/*
 * Shows the rank positions of the chosen sites' keywords as a table, one row per site and keyword
 * and a group of columns per engine. Rows keep indexes into the controller's position rows rather
 * than copies, so each cell reads the current result. Fill builds FAll; Arrange filters and sorts
 * it into FRows and rebuilds FRowOf, which leads a changed position back to its shown row. The
 * panel puts a filter box over a tree view of the model, keeps the selection by site and keyword
 * across refills, and records the right-clicked cell for the menu's cell commands.
 */
#include "gui/KeywordPanel.h"

#include "core/app/Helpers.h"
#include "core/engine/DataBase.h"
#include "core/frame/VeskFrame.h"
#include "gui/FilterBox.h"
#include "gui/MenuItem.h"
#include "gui/MessageBoxes.h"
#include "gui/QtText.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <set>
#include <tuple>
#include <utility>

namespace vesk {
namespace {

// An address as long as this shows whole; a longer one keeps its start and end.
constexpr int kShortAddress = 48;

// The order of an engine's columns, which the captions in headerData, Cell and the sort all
// follow.
enum TEngineColumn { ecPosition, ecBest, ecAddress, ecChecked };

// The address without its scheme, its middle left out when it is long; full in the tip.
QString ShortAddress(const std::string& AUrl) {
    QString address = Text(AUrl);
    for (const QString& scheme : {QStringLiteral("https://"), QStringLiteral("http://")})
        if (address.startsWith(scheme))
            address.remove(0, scheme.size());
    // The shortened form is 48 characters: a 60-character address keeps its first 24 and last 23,
    // with the ellipsis between.
    if (address.size() > kShortAddress)
        address = address.left(kShortAddress / 2) + QStringLiteral("…") +
                  address.right(kShortAddress / 2 - 1);
    return address;
}

const std::string& FoundUrl(const TKeywordPosition& APosition) {
    // The empty string is static so the reference returned outlives the call.
    static const std::string none;
    return APosition.Outcome && APosition.Outcome->Kind == TRankOutcome::roFound
               ? APosition.Outcome->Url
               : none;
}

// A position sorts before a place beyond the pages read, which sorts before a failure, and a
// keyword not ranked yet comes last; deeper pages read without the site sort after shallower.
long long PositionKey(const TKeywordPosition* APosition) {
    // Worked keys: found at 7 gives 7, not found with a depth of 50 gives 1,000,050, a failure
    // 3,000,000, and no outcome 4,000,000, so ascending order puts them in that sequence.
    constexpr long long kBeyond = 1'000'000;
    if (!APosition || !APosition->Outcome)
        return 4 * kBeyond;
    const TRankOutcome& outcome = *APosition->Outcome;
    switch (outcome.Kind) {
    case TRankOutcome::roFound:
        return outcome.Position;
    case TRankOutcome::roNotFound:
        return kBeyond + outcome.Depth;
    case TRankOutcome::roFailed:
        break;
    }
    return 3 * kBeyond;
}

} // namespace

QString PositionText(const TKeywordPosition& APosition) {
    if (!APosition.Outcome)
        return QStringLiteral("未查询");
    const TRankOutcome& outcome = *APosition.Outcome;
    switch (outcome.Kind) {
    case TRankOutcome::roFound:
        // The change is shown through ArrowText only when there is one; otherwise the bare number.
        return Text(APosition.Change ? ArrowText(outcome.Position, *APosition.Change,
                                                 *APosition.Change >= 0, true)
                                     : std::to_string(outcome.Position));
    case TRankOutcome::roNotFound:
        return QStringLiteral("%1名外").arg(outcome.Depth);
    case TRankOutcome::roFailed:
        break;
    }
    return QString::fromUtf8(kFailedText.data(), static_cast<qsizetype>(kFailedText.size()));
}

TKeywordModel::TKeywordModel(const std::unique_ptr<TVeskFrame>& AVesk, QObject* Parent)
    : QAbstractTableModel(Parent), FVesk(AVesk) {}

void TKeywordModel::Fill(const std::vector<std::string>& ASites) {
    beginResetModel();
    FAll.clear();
    FEngines.clear();
    // The site column appears only when more than one site is shown.
    FSiteColumn = ASites.size() > 1;
    if (FVesk && !ASites.empty()) {
        std::set<std::string> sites;
        // Sites match the controller's rows without regard to ASCII case.
        for (const std::string& site : ASites)
            sites.insert(LowerAscii(site));
        const std::vector<TKeywordPosition>& positions = FVesk->Positions().Rows();
        // Only the engines some keyword shown is ranked on have columns, in config.xml's order.
        std::vector<std::string> engines = FVesk->RankEngines();
        std::vector<bool> used(engines.size(), false);
        // The controller keeps a keyword's engines side by side.
        for (size_t i = 0; i < positions.size(); ++i) {
            const TKeywordPosition& position = positions[i];
            if (!sites.contains(LowerAscii(position.Keyword.Site)))
                continue;
            // A row starts whenever the site or keyword differs from the row before, compared
            // exactly, so a keyword's engines must come one after another to share one row; every
            // slot starts as -1, no position.
            if (FAll.empty() || FAll.back().Site != position.Keyword.Site ||
                FAll.back().Keyword != position.Keyword.Text)
                FAll.push_back({position.Keyword.Site, position.Keyword.Text,
                                Text(position.Keyword.Text),
                                std::vector<int>(engines.size(), -1)});
            const auto engine = std::find(engines.begin(), engines.end(), position.Engine);
            // A position on an engine not in RankEngines still made its keyword's row but fills no
            // column.
            if (engine == engines.end())
                continue;
            const size_t e = static_cast<size_t>(engine - engines.begin());
            // i is the index Position later reads back from the controller's rows.
            FAll.back().Positions[e] = static_cast<int>(i);
            used[e] = true;
        }
        // Unused engines' slots are dropped from each row: with engines a, b, c and only a and c
        // used, [3, -1, 9] becomes [3, 9] and FEngines becomes a, c, so slot e is the e-th column
        // group.
        for (TRow& row : FAll) {
            size_t kept = 0;
            for (size_t e = 0; e < engines.size(); ++e)
                if (used[e])
                    row.Positions[kept++] = row.Positions[e];
            row.Positions.resize(kept);
        }
        for (size_t e = 0; e < engines.size(); ++e)
            if (used[e])
                FEngines.push_back(engines[e]);
    }
    Arrange();
    endResetModel();
}

void TKeywordModel::SetFilter(const QString& AText) {
    beginResetModel();
    FFilter = AText.trimmed();
    Arrange();
    endResetModel();
}

void TKeywordModel::sort(int AColumn, Qt::SortOrder AOrder) {
    beginResetModel();
    FSortColumn = AColumn;
    FSortOrder = AOrder;
    Arrange();
    endResetModel();
}

void TKeywordModel::Arrange() {
    FRows.clear();
    for (const TRow& row : FAll)
        if (FFilter.isEmpty() || row.Text.contains(FFilter, Qt::CaseInsensitive))
            FRows.push_back(row);
    // A negative FSortColumn keeps FAll's order, the order Fill built; a column gone after a
    // refill with fewer engines does the same.
    if (FSortColumn >= 0 && FSortColumn < columnCount()) {
        const int column = FSortColumn;
        const int first = KeywordColumn() + 1;
        const auto less = [&](const TRow& A, const TRow& B) {
            // Ties on keyword fall back to site, and ties on site to keyword.
            if (column < first)
                return column == KeywordColumn() ? std::tie(A.Keyword, A.Site) <
                                                       std::tie(B.Keyword, B.Site)
                                                 : std::tie(A.Site, A.Keyword) <
                                                       std::tie(B.Site, B.Keyword);
            const TKeywordPosition* a = Position(A, column);
            const TKeywordPosition* b = Position(B, column);
            switch ((column - first) % kEngineColumns) {
            case ecPosition:
                return PositionKey(a) < PositionKey(b);
            case ecBest: {
                constexpr int kNone = std::numeric_limits<int>::max();
                // A missing best sorts as the largest int, after every real one in ascending
                // order.
                return (a && a->Best ? *a->Best : kNone) < (b && b->Best ? *b->Best : kNone);
            }
            case ecAddress: {
                static const std::string none;
                // A row without a found address compares as the empty string, before every
                // address.
                return (a ? FoundUrl(*a) : none) < (b ? FoundUrl(*b) : none);
            }
            default:
                // A cell never ranked compares with a default TDateTime.
                return (a && a->Outcome ? a->Time : TDateTime{}) <
                       (b && b->Outcome ? b->Time : TDateTime{});
            }
        };
        // Descending swaps the arguments rather than negating less, so equal rows keep their FAll
        // order in both directions.
        if (FSortOrder == Qt::AscendingOrder)
            std::stable_sort(FRows.begin(), FRows.end(), less);
        else
            std::stable_sort(FRows.begin(), FRows.end(),
                             [&](const TRow& A, const TRow& B) { return less(B, A); });
    }
    // FRowOf has a slot per controller row; -1 marks one not shown, whether of another site,
    // filtered out, or on an engine without a column.
    FRowOf.assign(FVesk ? FVesk->Positions().Rows().size() : 0, -1);
    for (size_t r = 0; r < FRows.size(); ++r)
        for (const int position : FRows[r].Positions)
            if (position >= 0 && static_cast<size_t>(position) < FRowOf.size())
                FRowOf[static_cast<size_t>(position)] = static_cast<int>(r);
}

void TKeywordModel::PositionChanged(int APosition) {
    if (APosition < 0 || static_cast<size_t>(APosition) >= FRowOf.size())
        return;
    if (const int row = FRowOf[static_cast<size_t>(APosition)]; row >= 0)
        emit dataChanged(index(row, KeywordColumn() + 1), index(row, columnCount() - 1));
}

const std::string& TKeywordModel::Site(int ARow) const {
    // at throws for a row out of range, as Keyword does too.
    return FRows.at(static_cast<size_t>(ARow)).Site;
}

const std::string& TKeywordModel::Keyword(int ARow) const {
    return FRows.at(static_cast<size_t>(ARow)).Keyword;
}

std::string TKeywordModel::Engine(int AColumn) const {
    // Columns after KeywordColumn come kEngineColumns at a time, so column KeywordColumn() + 1 + 2
    // * kEngineColumns starts the third engine; site and keyword columns give an empty key.
    const int engine = (AColumn - KeywordColumn() - 1) / kEngineColumns;
    if (AColumn <= KeywordColumn() || engine >= static_cast<int>(FEngines.size()))
        return {};
    return FEngines[static_cast<size_t>(engine)];
}

const TKeywordPosition* TKeywordModel::Position(const TRow& ARow, int AColumn) const {
    if (!FVesk || AColumn <= KeywordColumn())
        return nullptr;
    const size_t engine = static_cast<size_t>((AColumn - KeywordColumn() - 1) / kEngineColumns);
    // A slot of -1 means the keyword has no row for that engine.
    if (engine >= ARow.Positions.size() || ARow.Positions[engine] < 0)
        return nullptr;
    const std::vector<TKeywordPosition>& positions = FVesk->Positions().Rows();
    const size_t index = static_cast<size_t>(ARow.Positions[engine]);
    // The index is checked against the controller's rows as they are now, giving null if they
    // shrank since Fill.
    return index < positions.size() ? &positions[index] : nullptr;
}

const TKeywordPosition* TKeywordModel::Position(int ARow, int AColumn) const {
    if (ARow < 0 || ARow >= rowCount())
        return nullptr;
    return Position(FRows[static_cast<size_t>(ARow)], AColumn);
}

QString TKeywordModel::Cell(const TRow& ARow, int AColumn) const {
    if (AColumn < KeywordColumn())
        return Text(ARow.Site);
    if (AColumn == KeywordColumn())
        return ARow.Text;
    const TKeywordPosition* position = Position(ARow, AColumn);
    if (!position)
        return {};
    switch ((AColumn - KeywordColumn() - 1) % kEngineColumns) {
    case ecPosition:
        return PositionText(*position);
    case ecBest:
        return position->Best ? QString::number(*position->Best) : QString();
    case ecAddress:
        return ShortAddress(FoundUrl(*position));
    default:
        // A checked time is shown only once the keyword has an outcome.
        return position->Outcome ? Text(DateText(position->Time)) : QString();
    }
}

int TKeywordModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TKeywordModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid()
               ? 0
               : KeywordColumn() + 1 + kEngineColumns * static_cast<int>(FEngines.size());
}

QVariant TKeywordModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= rowCount())
        return {};
    const TRow& row = FRows[static_cast<size_t>(Index.row())];
    if (Role == Qt::DisplayRole)
        return Cell(row, Index.column());
    // Apart from display, only tool tips are given: the failure's reason on a position cell and
    // the full address on an address cell.
    if (Role != Qt::ToolTipRole)
        return {};
    const TKeywordPosition* position = Position(row, Index.column());
    if (!position || !position->Outcome)
        return {};
    const int part = (Index.column() - KeywordColumn() - 1) % kEngineColumns;
    if (part == ecPosition && position->Outcome->Kind == TRankOutcome::roFailed)
        return CoreText(position->Outcome->Reason);
    if (part == ecAddress && !FoundUrl(*position).empty())
        return Text(FoundUrl(*position));
    return {};
}

QVariant TKeywordModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 ||
        Section >= columnCount())
        return {};
    if (Section < KeywordColumn())
        return QStringLiteral("站点");
    if (Section == KeywordColumn())
        return QStringLiteral("关键词");
    static const char* const kParts[] = {"排名", "最佳", "网址", "检查时间"};
    // An engine column's caption is the engine's caption followed by the part's, in
    // TEngineColumn's order.
    return EngineCaption(Engine(Section)) +
           QString::fromUtf8(kParts[(Section - KeywordColumn() - 1) % kEngineColumns]);
}

// The export has five columns per engine, with the change as a column of its own, against four in
// the view; it writes FRows, so the filter and sort shown apply.
TExportGrid TKeywordModel::ExportGrid() const {
    std::vector<std::string> header;
    if (FSiteColumn)
        header.push_back("站点");
    header.push_back("关键词");
    for (const std::string& engine : FEngines) {
        const std::string caption = EngineCaption(engine).toStdString();
        for (const char* part : {"排名", "排名变化", "最佳", "网址", "检查时间"})
            header.push_back(caption + part);
    }
    TExportGrid grid{header};
    for (const TRow& row : FRows) {
        std::vector<std::string> cells;
        if (FSiteColumn)
            cells.push_back(row.Site);
        cells.push_back(row.Keyword);
        for (size_t e = 0; e < FEngines.size(); ++e) {
            // The engine's first column, which Position maps back to the engine.
            const int column = KeywordColumn() + 1 + static_cast<int>(e) * kEngineColumns;
            const TKeywordPosition* position = Position(row, column);
            if (!position || !position->Outcome) {
                // Five empty cells keep the columns of the following engines in line.
                cells.insert(cells.end(), 5, std::string());
                continue;
            }
            const TRankOutcome& outcome = *position->Outcome;
            // A found rank is exported as the bare number, without the arrow PositionText would
            // add; other outcomes use PositionText's words.
            cells.push_back(outcome.Kind == TRankOutcome::roFound
                                ? std::to_string(outcome.Position)
                                : PositionText(*position).toStdString());
            cells.push_back(position->Change ? std::to_string(*position->Change) : std::string());
            cells.push_back(position->Best ? std::to_string(*position->Best) : std::string());
            cells.push_back(FoundUrl(*position));
            cells.push_back(DateText(position->Time));
        }
        grid.push_back(std::move(cells));
    }
    return grid;
}

TKeywordPanel::TKeywordPanel(const std::unique_ptr<TVeskFrame>& AVesk, QWidget* Parent)
    : QWidget(Parent), FVesk(AVesk), FModel(new TKeywordModel(AVesk, this)) {
    setObjectName(QStringLiteral("pnlKeywords"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(2);
    edtKeywordFilter =
        NewFilterBox(this, "edtKeywordFilter", QStringLiteral("筛选关键词：输入关键词的一部分"));
    layout->addWidget(edtKeywordFilter);
    lvKeywords = new QTreeView(this);
    lvKeywords->setObjectName(QStringLiteral("lvKeywords"));
    lvKeywords->setModel(FModel);
    lvKeywords->setRootIsDecorated(false);
    lvKeywords->setItemsExpandable(false);
    lvKeywords->setUniformRowHeights(true);
    lvKeywords->setAllColumnsShowFocus(true);
    lvKeywords->setAlternatingRowColors(true);
    lvKeywords->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvKeywords->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvKeywords->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvKeywords->setContextMenuPolicy(Qt::CustomContextMenu);
    // Unsorted until a caption is clicked: the keywords in the order they were added.
    lvKeywords->header()->setSortIndicator(-1, Qt::AscendingOrder);
    lvKeywords->setSortingEnabled(true);
    lvKeywords->header()->setStretchLastSection(true);
    layout->addWidget(lvKeywords, 1);
    connect(edtKeywordFilter, &QLineEdit::textChanged, FModel, &TKeywordModel::SetFilter);
    const auto selected = [this] { emit KeywordsSelected(); };
    connect(lvKeywords->selectionModel(), &QItemSelectionModel::selectionChanged, this, selected);
    // A reset clears the view's selection without reporting it, so listeners hear of it here as a
    // change of selection.
    connect(FModel, &QAbstractItemModel::modelReset, this, selected);
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
        // The last column stretches to the width left, so it is not fitted.
        for (int column = 0; column + 1 < FModel->columnCount(); ++column)
            lvKeywords->resizeColumnToContents(column);
    });
    // A changed row can only widen columns; they never narrow until the next reset.
    connect(FModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& ATopLeft, const QModelIndex& ABottomRight) {
                FitColumns(ATopLeft.row(), ABottomRight.row());
            });

    pmKeywords = new QMenu(this);
    pmKeywords->setObjectName(QStringLiteral("pmKeywords"));
    pmKeywords->setToolTipsVisible(true);
    actQueryRanks = MenuItem(pmKeywords, "actQueryRanks", QStringLiteral("查询排名"));
    actRetryFailedRanks =
        MenuItem(pmKeywords, "actRetryFailedRanks", QStringLiteral("重试失败项"));
    pmKeywords->addSeparator();
    actViewResultPage = MenuItem(pmKeywords, "actViewResultPage", QStringLiteral("查看原始页面"));
    actCompetitors = MenuItem(pmKeywords, "actCompetitors", QStringLiteral("竞争对手"));
    actPositionChart = MenuItem(pmKeywords, "actPositionChart", QStringLiteral("排名曲线"));
    actTestRankDefinition =
        MenuItem(pmKeywords, "actTestRankDefinition", QStringLiteral("测试定义…"));
    pmKeywords->addSeparator();
    actAddKeywords = MenuItem(pmKeywords, "actAddKeywords", QStringLiteral("添加关键词…"));
    actImportKeywords = MenuItem(pmKeywords, "actImportKeywords", QStringLiteral("导入关键词…"));
    actKeywordEngines = MenuItem(pmKeywords, "actKeywordEngines", QStringLiteral("选择引擎…"));
    actDeleteKeywords = MenuItem(pmKeywords, "actDeleteKeywords", QStringLiteral("删除关键词"));
    connect(lvKeywords, &QWidget::customContextMenuRequested, this, [this](const QPoint& Pos) {
        const QModelIndex index = lvKeywords->indexAt(Pos);
        // The cell is cleared at each right-click and set only on an engine cell with a position;
        // outside any row the index is invalid, its row is -1, and Position gives null.
        FMenuCell.reset();
        if (const TKeywordPosition* position = FModel->Position(index.row(), index.column()))
            FMenuCell = TPositionLine{position->Keyword.Site, position->Keyword.Text,
                                      position->Engine};
        // Only the cell commands depend on the cell; the others keep their state.
        for (QAction* action :
             {actViewResultPage, actCompetitors, actPositionChart, actTestRankDefinition})
            action->setEnabled(FMenuCell.has_value());
        pmKeywords->popup(lvKeywords->viewport()->mapToGlobal(Pos));
    });
}

void TKeywordPanel::ShowSites(const std::vector<std::string>& ASites) {
    // The selection is kept by site and keyword, since row numbers change with the refill.
    std::set<std::pair<std::string, std::string>> chosen;
    for (const int row : SelectedRows())
        chosen.emplace(FModel->Site(row), FModel->Keyword(row));
    FSites = ASites;
    {
        // The blocker silences only this panel's signals, so the KeywordsSelected the reset and
        // the reselection would raise is sent once, afterwards; the model's own signals still
        // reach the column fitting.
        const QSignalBlocker quiet(this);
        FModel->Fill(ASites);
        QItemSelection selection;
        for (int row = 0; row < FModel->rowCount(); ++row)
            if (chosen.contains({FModel->Site(row), FModel->Keyword(row)}))
                selection.select(FModel->index(row, 0),
                                 FModel->index(row, FModel->columnCount() - 1));
        // An empty selection, as when no chosen keyword is still shown, clears the view's
        // selection.
        lvKeywords->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    emit KeywordsSelected();
}

void TKeywordPanel::FitColumns(int AFirst, int ALast) {
    // The text's advance and the margin the style keeps on either side of it: a query's end
    // rewrites a row at a time, and laying out each cell as the delegate measures it would cost
    // more than repainting the row.
    const QFontMetrics metrics(lvKeywords->font());
    // Twice the style's focus-frame margin plus a pixel, one for each side of the text.
    const int margins =
        2 * (lvKeywords->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lvKeywords) + 1);
    for (int row = AFirst; row <= ALast; ++row)
        for (int column = FModel->KeywordColumn() + 1; column + 1 < FModel->columnCount(); ++column) {
            const int needed =
                metrics.horizontalAdvance(
                    FModel->data(FModel->index(row, column), Qt::DisplayRole).toString()) +
                margins;
            if (needed > lvKeywords->columnWidth(column))
                lvKeywords->setColumnWidth(column, needed);
        }
}

std::vector<int> TKeywordPanel::SelectedRows() const {
    std::vector<int> rows;
    // selectedRows lists rows whose every column is selected, which whole-row selection gives;
    // sorting puts the topmost first.
    for (const QModelIndex& index : lvKeywords->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace vesk
