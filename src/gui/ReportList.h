#pragma once
// The report lists of the main window (site list and history list): a model that implements the
// core's TListView, shown by a tree view without branches. Rows live in the model, so a list of
// 10,000 sites fills and scrolls quickly; rewriting one row repaints that row only.

#include "core/app/Export.h"
#include "core/ui/ListView.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <QTreeView>
#include <string>
#include <vector>

namespace vesk {

// A column: its caption and initial width in pixels.
struct TReportColumn {
    QString Caption;
    int Width;
};

// The columns of the site list and the history list: captions and widths of SiteListColumns.
std::vector<TReportColumn> SiteReportColumns();

class TReportModel : public QAbstractTableModel, public TListView {
    Q_OBJECT
public:
    explicit TReportModel(std::vector<TReportColumn> Columns, QObject* Parent = nullptr);

    // TListView
    void BeginUpdate() override;
    void EndUpdate() override;
    void Clear() override;
    int RowCount() const override;
    int AddRow(const std::string& Caption, int ImageIndex,
               const std::vector<std::string>& SubItems) override;
    void InsertRow(int Index, const std::string& Caption, int ImageIndex,
                   const std::vector<std::string>& SubItems) override;
    std::string RowCaption(int Row) const override;
    std::vector<std::string> RowSubItems(int Row) const override;
    void SetRow(int Row, const std::string& Caption, int ImageIndex,
                const std::vector<std::string>& SubItems) override;
    void SetRowHints(int Row, const std::vector<std::string>& Hints) override;
    void DeleteRow(int Row) override;

    // Hint (tool tip) of a cell of column 1 or more; "" when it has none.
    QString Hint(int Row, int Column) const;
    // Text of a cell as the list shows it: column 0 is the caption, column k > 0 sub-item k - 1
    // ("" when the row has fewer sub-items).
    QString Cell(int Row, int Column) const;
    int ImageIndex(int Row) const;
    const std::vector<TReportColumn>& Columns() const { return FColumns; }

    // QAbstractTableModel
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
    struct TRow {
        QString Caption;
        int ImageIndex = 0;
        QStringList SubItems;
        QStringList Hints;
    };
    static TRow MakeRow(const std::string& Caption, int ImageIndex,
                        const std::vector<std::string>& SubItems);
    static QStringList Texts(const std::vector<std::string>& Texts);
    void CheckRow(int Row, int Count) const;

    std::vector<TReportColumn> FColumns;
    std::vector<TRow> FRows;
    // While positive, changes are gathered into one model reset.
    int FUpdateDepth = 0;
};

// Writes AGrid as a workbook and opens it in the desktop's spreadsheet program, for the user to
// look at and save where they like; where no program opens it, offers to keep it where the user
// chooses, asking over AWindow. Raises what writing it raises.
void OpenWorkbook(QWidget& AWindow, const TExportGrid& AGrid);

// The list widget: read-only, whole-row selection, one selected row at a time unless its owner
// allows more, state pictures in column 0. Figure columns grow to their texts as rows are filled
// or rewritten; the last column takes the width the others leave.
class TReportList : public QTreeView {
    Q_OBJECT
public:
    explicit TReportList(std::vector<TReportColumn> Columns, QWidget* Parent = nullptr);

    TReportModel& Model() { return FModel; }
    const TReportModel& Model() const { return FModel; }
    // The selected row, or -1; of several, the current one when it is selected.
    int SelectedRow() const;
    // Every selected row, in ascending order.
    std::vector<int> SelectedRows() const;
    void SelectRow(int Row);
    // The rectangle of a cell in viewport coordinates; empty outside the list.
    QRect CellRect(int Row, int Column) const;
    // The width the columns take side by side, as the list's frame needs it without a
    // horizontal scroll bar.
    int ColumnsWidth() const;
    // The widths of all columns, in order, as the window keeps them between starts.
    QList<int> ColumnWidths() const;
    // Widths of the first columns, in order; columns beyond AWidths keep theirs, and so does
    // the last one, which takes the width the others leave.
    void SetColumnWidths(const QList<int>& AWidths);

signals:
    // Any mouse button pressed, or the pointer moved, in the list (viewport coordinates); sent
    // after the list has handled the event, so a press has already selected its row.
    void MousePressed(const QPoint& Pos);
    void MouseMoved(const QPoint& Pos);

protected:
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;

private:
    // Widens each figure column whose caption or text in rows AFirst to ALast does not fit; a
    // column never narrows on its own, so nothing jumps under the mouse while a run rewrites
    // rows with shorter texts.
    void FitFigureColumns(int AFirst, int ALast);

    TReportModel FModel;
};

} // namespace vesk
