#pragma once
// The site list of the main window (lvSearch): a site a row with its latest figures. A click on
// a column caption sorts the list by it, the next click the other way; the domain of the
// selected row is a link to the site. Several sites can be selected to compare them in the
// chart; the commands of one site act on the current one, 删除站点 on every selected one. A
// sort keeps the selected sites selected. Its pop-up menu (pmSearch) holds the
// commands on the selected site, and the window's commands that the list offers as well.

#include "gui/ReportList.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace vesk {

class TVeskFrame;
struct TMetric;

class TSiteListPanel : public TReportList {
    Q_OBJECT
public:
    // AVesk: the window's data controller, which a reload replaces; null while none is loaded.
    // AWindow holds the pop-up menu and is the parent of the messages.
    TSiteListPanel(const std::unique_ptr<TVeskFrame>& AVesk, QWidget& AWindow,
                   QWidget* Parent = nullptr);

    // The domain of the selected site, or empty without a selection.
    std::string SelectedSite() const;
    // The domains of every selected site, in list order; the chart compares them.
    std::vector<std::string> SelectedSites() const;
    // The metric of the column under the mouse when the pop-up menu opened; nullptr for another.
    const TMetric* MenuMetric() const;
    // The list for a spreadsheet, as vesk-cli exports it (TVeskFrame::ExportSites) with the
    // list's captions: every metric in the list's order, each with its change ("百度收录变化");
    // the header alone while no data is loaded.
    TExportGrid ExportGrid() const;
    // Opens ExportGrid as a workbook (OpenWorkbook).
    void ExportWorkbook();
    // The period the change arrows compare with, as vesk-cli's --compare takes it: "7d", "30d"
    // or a date "YYYY-MM-DD"; empty for the stored figures a run finds. Setting it measures the
    // loaded list against it at once (CompareList), and so does ApplyComparison after a load.
    // A period that is not one of these is taken as empty.
    void SetComparePeriod(const QString& APeriod);
    const QString& ComparePeriod() const { return FComparePeriod; }
    void ApplyComparison();
    // The period in words (ComparisonText), for the status bar.
    QString ComparisonCaption() const;
    // 比较…: asks for the period (TCompareDialog) and sets it; nothing while no list is loaded.
    void actCompareClick();
    // Shows only the rows whose domain holds AText, letter case aside (every row for an empty
    // text), as the filter box above the list asks while it is typed. Rows are hidden, not
    // removed: a refill, a sort and a new row keep to the filter, and a hidden row leaves the
    // selection, so that the commands and the chart act on the rows shown.
    void SetFilter(const QString& AText);

    QMenu* pmSearch;
    // The window's commands: N11, actRetryFailed, actRetrySite, actReparseToday, actViewAnswer,
    // actTestDefinition, N7, actImportSites, actReload, actSettings and actAbout.
    QAction* N11;
    // The failed metrics of every site, and of the selected site alone (shown with a selection).
    QAction* actRetryFailed;
    QAction* actRetrySite;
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
    QAction* actCompare;
    QAction* actSettings;
    // 帮助 → 关于/帮助 (F1).
    QAction* actAbout;

    void lvSearchColumnClick(int Column);
    void lvSearchMouseDown(const QPoint& Pos);
    void lvSearchMouseMove(const QPoint& Pos);
    void pmSearchPopup();
    void N2Click();
    void DetailClick(const std::string& AEngine);
    void N8Click();
    void N17Click();

signals:
    // The selected sites, or the current one, may have changed: the history is to follow.
    void SitesSelected();
    // 添加到历史记录 stored AFigures figures of ASites sites.
    void Stored(int ASites, int AFigures);
    // The change arrows compare with another period (ComparePeriod).
    void ComparisonChanged();

private:
    // Selects the rows of ASites, ACurrent's the current one.
    void SelectSites(std::vector<std::string> ASites, const std::string& ACurrent);
    void CreateMenu();
    // The selected row when it was already the selected row at the last press or move;
    // otherwise remembers the new selection (FSearchTag) and gives -1.
    int RememberedSelectedRow();
    // Hides or shows each row from AFirst on as the filter says; a row hidden leaves the
    // selection.
    void FilterRows(int AFirst);

    const std::unique_ptr<TVeskFrame>& FVesk;
    QWidget& FWindow;
    // lvSearch.Tag: the last row seen selected, -1 before any.
    int FSearchTag = -1;
    // The column under the mouse when the pop-up menu opened; -1 none.
    int FMenuColumn = -1;
    // The Tag of each column: the sort direction of its next click.
    std::vector<int> FColumnTags;
    QString FComparePeriod;
    QString FFilter;
    // The day FComparePeriod stood for when it was applied; empty for the stored figures.
    std::string FCompareDay;
};

} // namespace vesk
