#pragma once
// 查看原始页面 of a keyword's position: the result pages its latest query read on one engine, as
// archived, shown as plain text beside the list of results read from the page (their places
// counted over the pages, the site's own marked). The result the position was read from is
// highlighted and scrolled into view; choosing another result in the list highlights its block
// instead. A page that failed its query shows the run's reason.

#include "core/frame/KeywordPages.h"

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace vesk {

class TConfig;
struct TKeyword;

// What a result page read: "读到 10 个结果", "没有结果", the block, or the failure.
QString ResultListText(const TResultList& AList);

// A list for the results read from a result page: place, address, and "本站" for the site's.
QTreeWidget* NewResultList(QWidget* AParent);
// Fills AList with AResults, their places from AFirstPlace on, those AMatch takes as the site's
// marked. The row of the site's first result, or -1.
int FillResultList(QTreeWidget& AList, const std::vector<TRankResult>& AResults, int AFirstPlace,
                   const TSiteMatch& AMatch);
// Shows a row of a list as the site's own: in bold.
void MarkOwnRow(QTreeWidgetItem& AItem);

class TResultPageView : public QDialog {
    Q_OBJECT
public:
    explicit TResultPageView(QWidget* Parent);

    // The pages of AKeyword's latest query on AEngine in AArchive, read with AConfig's rank
    // definition of the engine; the page of the site's result is shown, else page 1. False, and
    // the user told why, when there is no definition or no page to show. Raises
    // std::runtime_error when the archive cannot be read.
    bool Show(TAnswerArchive& AArchive, const TConfig& AConfig, const TKeyword& AKeyword,
              const std::string& AEngine);
    // Shows page AIndex of the pages (from 0), as its item in cbPage does.
    void ShowPage(int AIndex);

    // What the pages say: the position, not in the top N, or the failure.
    QLabel* lblOutcome;
    QComboBox* cbPage;
    // The shown page's request and what was read in it.
    QLabel* lblFacts;
    QPlainTextEdit* txtPage;
    // Place, address, and "本站" for the site's results.
    QTreeWidget* lvResults;
    // How many result blocks the page held that are no organic result.
    QLabel* lblSkipped;

private:
    TKeywordPages FPages;
    TSiteMatch FMatch;
};

} // namespace vesk
