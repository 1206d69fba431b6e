/*
 * Provides a table model of rows, each a caption, a state picture index, sub-item texts and
 * tool-tip hints, and a tree view that shows it as a flat, single-selection list. Between
 * BeginUpdate and EndUpdate every change of the model goes into one reset; outside them each
 * change emits its own insert, remove or data-changed signal. The view scales its column widths to
 * the font, widens the figure columns as rows arrive or change, passes on mouse presses and moves,
 * and counts only visible rows as selected. OpenWorkbook writes an export to a temporary xlsx and
 * opens it, or offers to keep it elsewhere.
 */
#include "gui/ReportList.h"

#include "gui/MessageBoxes.h"
#include "gui/StateIcons.h"

#include "core/app/Export.h"
#include "core/engine/DataBase.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace vesk {

std::vector<TReportColumn> SiteReportColumns() {
    std::vector<TReportColumn> columns;
    for (const TListColumn& column : SiteListColumns())
        columns.push_back({QString::fromUtf8(column.Caption.data(),
                                             static_cast<qsizetype>(column.Caption.size())),
                           column.Width});
    return columns;
}

TReportModel::TReportModel(std::vector<TReportColumn> Columns, QObject* Parent)
    : QAbstractTableModel(Parent), FColumns(std::move(Columns)) {}

void TReportModel::BeginUpdate() {
    // Updates nest: only the outermost BeginUpdate starts the reset and only its matching
    // EndUpdate ends it, so Begin, Begin, End, End gives a single reset.
    if (FUpdateDepth++ == 0)
        beginResetModel();
}

void TReportModel::EndUpdate() {
    // An EndUpdate without a BeginUpdate does nothing, so the depth never goes below zero.
    if (FUpdateDepth > 0 && --FUpdateDepth == 0)
        endResetModel();
}

void TReportModel::Clear() {
    // Inside an update the reset already under way covers the clearing, so starting another here
    // would nest resets.
    if (FUpdateDepth > 0) {
        FRows.clear();
        return;
    }
    beginResetModel();
    FRows.clear();
    endResetModel();
}

int TReportModel::RowCount() const {
    return static_cast<int>(FRows.size());
}

int TReportModel::AddRow(const std::string& Caption, int ImageIndex,
                         const std::vector<std::string>& SubItems) {
    const int row = RowCount();
    InsertRow(row, Caption, ImageIndex, SubItems);
    return row;
}

void TReportModel::InsertRow(int Index, const std::string& Caption, int ImageIndex,
                             const std::vector<std::string>& SubItems) {
    // Index may equal RowCount, which appends; any other index outside the rows raises
    // std::out_of_range before the model changes.
    CheckRow(Index, RowCount() + 1);
    if (FUpdateDepth == 0)
        beginInsertRows({}, Index, Index);
    FRows.insert(FRows.begin() + Index, MakeRow(Caption, ImageIndex, SubItems));
    if (FUpdateDepth == 0)
        endInsertRows();
}

std::string TReportModel::RowCaption(int Row) const {
    CheckRow(Row, RowCount());
    return FRows[Row].Caption.toStdString();
}

void TReportModel::SetRow(int Row, const std::string& Caption, int ImageIndex,
                          const std::vector<std::string>& SubItems) {
    CheckRow(Row, RowCount());
    // MakeRow starts the row without hints, so SetRow also drops the hints the row had.
    FRows[Row] = MakeRow(Caption, ImageIndex, SubItems);
    if (FUpdateDepth == 0)
        emit dataChanged(index(Row, 0), index(Row, columnCount() - 1));
}

void TReportModel::SetRowHints(int Row, const std::vector<std::string>& Hints) {
    CheckRow(Row, RowCount());
    // Hints are the reasons of failed queries, worded by the core.
    QStringList& hints = FRows[Row].Hints;
    // Hint i belongs to column i + 1; an empty hint stays empty, so that cell gets no tip.
    hints.clear();
    for (const std::string& hint : Hints)
        hints << (hint.empty() ? QString() : CoreText(hint));
    // Only the tool-tip role of columns 1 onward is reported changed, as column 0's tip comes from
    // the caption.
    if (FUpdateDepth == 0)
        emit dataChanged(index(Row, 1), index(Row, columnCount() - 1), {Qt::ToolTipRole});
}

QString TReportModel::Hint(int Row, int Column) const {
    // Out-of-range rows and column 0 give no hint rather than raising, as data() asks for every
    // cell.
    if (Row < 0 || Row >= RowCount() || Column < 1)
        return {};
    const QStringList& hints = FRows[Row].Hints;
    return Column - 1 < hints.size() ? hints[Column - 1] : QString();
}

void TReportModel::DeleteRow(int Row) {
    CheckRow(Row, RowCount());
    if (FUpdateDepth == 0)
        beginRemoveRows({}, Row, Row);
    FRows.erase(FRows.begin() + Row);
    if (FUpdateDepth == 0)
        endRemoveRows();
}

QString TReportModel::Cell(int Row, int Column) const {
    if (Row < 0 || Row >= RowCount() || Column < 0)
        return {};
    const TRow& row = FRows[Row];
    if (Column == 0)
        return row.Caption;
    // A row with fewer sub-items than columns shows the missing ones as empty text.
    return Column - 1 < row.SubItems.size() ? row.SubItems[Column - 1] : QString();
}

int TReportModel::ImageIndex(int Row) const {
    CheckRow(Row, RowCount());
    return FRows[Row].ImageIndex;
}

std::vector<std::string> TReportModel::RowSubItems(int Row) const {
    CheckRow(Row, RowCount());
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(FRows[Row].SubItems.size()));
    for (const QString& text : FRows[Row].SubItems)
        texts.push_back(text.toStdString());
    return texts;
}

int TReportModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : RowCount();
}

int TReportModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TReportModel::data(const QModelIndex& Index, int Role) const {
    // isValid already excludes negative rows; the row bound covers an index kept from before rows
    // were removed.
    if (!Index.isValid() || Index.row() >= RowCount())
        return {};
    const TRow& row = FRows[Index.row()];
    const int column = Index.column();
    switch (Role) {
    case Qt::DisplayRole:
        // Column 0 is as narrow as its picture; the caption stays off screen, as a tip.
        return column == 0 ? QVariant() : QVariant(Cell(Index.row(), column));
    case Qt::ToolTipRole:
        if (column == 0)
            return row.ImageIndex == qsStopped ? row.Caption + QStringLiteral("：已停止，未查询")
                                               : row.Caption;
        if (const QString hint = Hint(Index.row(), column); !hint.isEmpty())
            return hint;
        return {};
    case Qt::DecorationRole:
        return column == 0 ? QVariant(StateIcon(row.ImageIndex)) : QVariant();
    default:
        return {};
    }
}

QVariant TReportModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    // Only horizontal headers have captions; a section beyond the columns gives nothing.
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= columnCount())
        return {};
    if (Role == Qt::DisplayRole)
        return FColumns[Section].Caption;
    return {};
}

TReportModel::TRow TReportModel::MakeRow(const std::string& Caption, int ImageIndex,
                                         const std::vector<std::string>& SubItems) {
    return {QString::fromStdString(Caption), ImageIndex, Texts(SubItems), {}};
}

QStringList TReportModel::Texts(const std::vector<std::string>& Texts) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(Texts.size()));
    for (const std::string& text : Texts)
        list.push_back(QString::fromStdString(text));
    return list;
}

void TReportModel::CheckRow(int Row, int Count) const {
    // Count is the exclusive bound: RowCount for an existing row, RowCount + 1 for an insertion
    // point.
    if (Row < 0 || Row >= Count)
        throw std::out_of_range("list row " + std::to_string(Row) + " out of range");
}

TReportList::TReportList(std::vector<TReportColumn> Columns, QWidget* Parent)
    : QTreeView(Parent), FModel(std::move(Columns)) {
    // The model is a member of the view, so it lives exactly as long as the view.
    setModel(&FModel);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIndentation(0);
    setIconSize(QSize(16, 16));
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMouseTracking(true);
    QHeaderView* head = header();
    // A maximised window's width goes to the list, not to a blank strip beside it.
    head->setStretchLastSection(true);
    head->setSectionsMovable(false);
    head->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Narrow enough for the picture column.
    head->setMinimumSectionSize(16);
    // The widths are meant for a font whose average character is 5 pixels wide (8 pt Tahoma);
    // a wider UI font widens the text columns alike, so dates and figures still fit.
    const double scale = std::max(1.0, fontMetrics().averageCharWidth() / 5.0);
    for (int c = 0; c < static_cast<int>(FModel.Columns().size()); ++c) {
        const int width = FModel.Columns()[c].Width;
        setColumnWidth(c, c == 0 ? width : static_cast<int>(width * scale + 0.5));
    }
    // After a reset every row is measured, after inserts or changes only the rows concerned;
    // FitFigureColumns only widens, so a text that gets shorter leaves its column as wide as it
    // was.
    connect(&FModel, &QAbstractItemModel::modelReset, this,
            [this] { FitFigureColumns(0, FModel.RowCount() - 1); });
    connect(&FModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int AFirst, int ALast) { FitFigureColumns(AFirst, ALast); });
    connect(&FModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& ATopLeft, const QModelIndex& ABottomRight) {
                FitFigureColumns(ATopLeft.row(), ABottomRight.row());
            });
}

int TReportList::SelectedRow() const {
    // The current row counts only when it is both selected and visible; otherwise the lowest
    // visible selected row, or -1 when there is none.
    if (const QModelIndex current = currentIndex();
        current.isValid() && selectionModel()->isRowSelected(current.row()) &&
        !isRowHidden(current.row(), {}))
        return current.row();
    const std::vector<int> rows = SelectedRows();
    return rows.empty() ? -1 : rows.front();
}

std::vector<int> TReportList::SelectedRows() const {
    std::vector<int> rows;
    // Select-all takes the rows a filter hides too.
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (!isRowHidden(index.row(), {}))
            rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TReportList::SelectRow(int Row) {
    // An out-of-range row, -1 included, clears the selection instead of raising.
    if (Row < 0 || Row >= FModel.RowCount()) {
        clearSelection();
        return;
    }
    const QModelIndex index = FModel.index(Row, 0);
    // ClearAndSelect with Rows makes the row the only selection and the current one, which
    // SelectedRow then returns.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
    scrollTo(index);
}

void TReportList::mousePressEvent(QMouseEvent* Event) {
    // The base handler runs first, so the selection has already moved when listeners of
    // MousePressed look at it.
    QTreeView::mousePressEvent(Event);
    emit MousePressed(Event->position().toPoint());
}

void TReportList::mouseMoveEvent(QMouseEvent* Event) {
    QTreeView::mouseMoveEvent(Event);
    emit MouseMoved(Event->position().toPoint());
}

QRect TReportList::CellRect(int Row, int Column) const {
    return visualRect(FModel.index(Row, Column));
}

void TReportList::FitFigureColumns(int AFirst, int ALast) {
    const QFontMetrics metrics(font());
    // Figures are digits, commas, signs and arrows, which the font sets side by side without
    // kerning: the sum of the characters' advances finds the widest text of a list of 10,000
    // sites without laying out each text.
    QHash<QChar, int> advances;
    // Each character's advance is measured once and kept, so a long list costs only as many
    // measurements as there are distinct characters.
    const auto advance = [&](const QString& AText) {
        int width = 0;
        for (const QChar c : AText) {
            auto found = advances.constFind(c);
            if (found == advances.constEnd())
                found = advances.insert(c, metrics.horizontalAdvance(c));
            width += *found;
        }
        return width;
    };
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (const TMetric& metric : Metrics()) {
        const int column = metric.Column;
        // The widest text; the delegate then measures it with what it draws around it.
        int widest = -1;
        int widestRow = -1;
        // The range is clipped to the model: a negative AFirst starts at 0, and ALast of -1 after
        // an empty model's reset skips the loop.
        for (int row = std::max(AFirst, 0); row <= ALast && row < FModel.RowCount(); ++row)
            if (const int width = advance(FModel.Cell(row, column)); width > widest) {
                widest = width;
                widestRow = row;
            }
        // The header's own size hint is the floor, so the caption always fits; only the widest
        // row's cell is measured by its delegate, padding and all.
        int needed = header()->sectionSizeHint(column);
        if (widestRow >= 0) {
            const QModelIndex index = FModel.index(widestRow, column);
            needed = std::max(needed, itemDelegateForIndex(index)->sizeHint(option, index).width());
        }
        if (needed > columnWidth(column))
            setColumnWidth(column, needed);
    }
}

int TReportList::ColumnsWidth() const {
    // The header's full length, both frame edges and the width of a scroll bar give the width the
    // list takes to show every column.
    return header()->length() + 2 * frameWidth() +
           style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

QList<int> TReportList::ColumnWidths() const {
    QList<int> widths;
    for (int c = 0; c < FModel.columnCount(); ++c)
        widths << columnWidth(c);
    return widths;
}

void TReportList::SetColumnWidths(const QList<int>& AWidths) {
    // The last column's width was what the others left in the window as it was then.
    for (int c = 0; c < std::min<int>(AWidths.size(), FModel.columnCount() - 1); ++c)
        setColumnWidth(c, AWidths[c]);
}

namespace {

// The export opened nowhere: offers to keep it where the user chooses.
void KeepExport(QWidget* AWindow, const QString& AFile) {
    const QString target =
        AskSaveFileName(AWindow, QStringLiteral("保存导出的表格"),
                        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                            QStringLiteral("/Vesk.xlsx"),
                        QStringLiteral("Excel 工作簿 (*.xlsx)"));
    // The temporary folder goes with the next export or when the program closes.
    const QString kept =
        QStringLiteral("表格留在临时文件夹中（下次导出或关闭程序时删除）：\n") + AFile;
    // When the user cancels the save dialog, the message says where the table stays.
    if (target.isEmpty()) {
        ShowInformation(AWindow, QStringLiteral("没有打开 .xlsx 文件的程序。") + kept);
        return;
    }
    std::error_code error;
    // An existing target is replaced; the error_code overload reports failure instead of throwing,
    // so its message can go into the box together with where the table stays.
    std::filesystem::copy_file(AFile.toStdString(), target.toStdString(),
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        ShowErrorBox(AWindow, QStringLiteral("不能保存到 %1：%2\n")
                                       .arg(target, QString::fromStdString(error.message())) +
                                   kept);
    else
        ShowInformation(AWindow,
                        QStringLiteral("没有打开 .xlsx 文件的程序，表格已保存到：\n") + target);
}

} // namespace

void OpenWorkbook(QWidget& AWindow, const TExportGrid& AGrid) {
    const QString file = QString::fromStdString(WriteXlsxToTempFolder(AGrid));
    // When openUrl returns false, as when no program takes .xlsx files, KeepExport offers to save
    // a copy.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        KeepExport(&AWindow, file);
}

} // namespace vesk
