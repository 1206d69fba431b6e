#pragma once
// The keyword view (关键词排名): the keywords of the sites selected in the site list, a row each,
// with a site column when several sites are selected; then for each engine that ranks them the
// keyword's position with its change arrow (up is better), its best position, the address found
// and when it was last checked. Rows read the controller's positions (TVeskFrame::Positions)
// where they are, so a rank query's end repaints one row, whatever the number of keywords.

#include "core/app/Export.h"
#include "gui/PositionChart.h"

#include <QAbstractTableModel>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;
class QTreeView;

namespace vesk {

class TVeskFrame;
struct TKeywordPosition;

// What a position cell shows: "3↑+5" (as the site list shows a change), "3", "50名外", "失败"
// or "未查询" before the keyword was first ranked on the engine.
QString PositionText(const TKeywordPosition& APosition);

class TKeywordModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The columns an engine has: position, best, address, last checked.
    static constexpr int kEngineColumns = 4;

    explicit TKeywordModel(const std::unique_ptr<TVeskFrame>& AVesk, QObject* Parent = nullptr);

    // The rows of the keywords of ASites, as the controller holds them now, narrowed to the
    // filter and in the chosen order.
    void Fill(const std::vector<std::string>& ASites);
    // Keeps only keywords holding AText (letter case aside); every one when it is empty.
    void SetFilter(const QString& AText);
    // The controller's row APosition (an index of Positions) has changed: its cells repaint.
    void PositionChanged(int APosition);

    // The site and the keyword (as kept) of a row.
    const std::string& Site(int ARow) const;
    const std::string& Keyword(int ARow) const;
    // The engine of a column, or empty for the site and keyword columns.
    std::string Engine(int AColumn) const;
    // The controller's row of a cell, nullptr for the site and keyword columns and where the
    // keyword is not ranked on the column's engine.
    const TKeywordPosition* Position(int ARow, int AColumn) const;
    // The columns before the first engine's: the keyword's, with the site's before it when the
    // rows come from several sites.
    int KeywordColumn() const { return FSiteColumn ? 1 : 0; }
    // The view for a spreadsheet: positions and best as numbers, their changes in columns of
    // their own, not-in-top-N and failed as text, the full address and the time checked.
    TExportGrid ExportGrid() const;

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    void sort(int AColumn, Qt::SortOrder AOrder = Qt::AscendingOrder) override;

private:
    struct TRow {
        std::string Site;
        std::string Keyword;
        QString Text; // the keyword, for the filter
        // For each engine, the controller's row, or -1.
        std::vector<int> Positions;
    };
    // Builds FRows from FAll, the filter and the order, and the map back.
    void Arrange();
    QString Cell(const TRow& ARow, int AColumn) const;
    const TKeywordPosition* Position(const TRow& ARow, int AColumn) const;

    const std::unique_ptr<TVeskFrame>& FVesk;
    std::vector<TRow> FAll;
    std::vector<TRow> FRows;
    // The view's row of each controller's row, -1 for one not shown.
    std::vector<int> FRowOf;
    std::vector<std::string> FEngines;
    bool FSiteColumn = false;
    QString FFilter;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};

class TKeywordPanel : public QWidget {
    Q_OBJECT
public:
    TKeywordPanel(const std::unique_ptr<TVeskFrame>& AVesk, QWidget* Parent = nullptr);

    TKeywordModel& Model() { return *FModel; }
    const TKeywordModel& Model() const { return *FModel; }
    // Shows the keywords of ASites (Fill), keeping the rows of the keywords selected selected.
    void ShowSites(const std::vector<std::string>& ASites);
    // The sites shown.
    const std::vector<std::string>& Sites() const { return FSites; }
    // Fills the view again for the same sites, after keywords changed.
    void Refill() { ShowSites(FSites); }
    // The rows selected, in view order.
    std::vector<int> SelectedRows() const;
    // The cell the pop-up menu was opened on, when it is a position cell of a keyword.
    const std::optional<TPositionLine>& MenuCell() const { return FMenuCell; }

    QLineEdit* edtKeywordFilter;
    QTreeView* lvKeywords;
    QMenu* pmKeywords;
    QAction* actAddKeywords;
    QAction* actImportKeywords;
    QAction* actDeleteKeywords;
    QAction* actKeywordEngines;
    QAction* actQueryRanks;
    QAction* actRetryFailedRanks;
    // On a position cell (MenuCell): the result pages read, the sites ranked above, the rank
    // definition's workbench and the keyword's positions over time.
    QAction* actViewResultPage;
    QAction* actCompetitors;
    QAction* actTestRankDefinition;
    QAction* actPositionChart;

signals:
    // The rows selected have changed: the commands' states follow.
    void KeywordsSelected();

private:
    // Widens each column whose texts in rows AFirst to ALast do not fit; a refill fits every
    // column but the last, which takes the width the others leave, to what the rows in view hold.
    void FitColumns(int AFirst, int ALast);

    const std::unique_ptr<TVeskFrame>& FVesk;
    TKeywordModel* FModel;
    std::vector<std::string> FSites;
    std::optional<TPositionLine> FMenuCell;
};

} // namespace vesk
