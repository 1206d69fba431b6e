/*
 * Builds the dialog that shows a keyword's archived result pages as plain text beside the results
 * read from each page, along with the helpers that phrase what a page read and what rank was
 * found. Show looks up the engine's rank definition, loads the latest pages into FPages, fills the
 * page chooser and shows the starting page. ShowPage then fills the facts label, the text and the
 * result list for one page, and highlights the matched result's block. The list's
 * currentItemChanged handler and ShowPage both call MarkSpan with the shown page's text and a
 * result's Block, so cbPage's current index must name the page that is shown.
 */
#include "gui/ResultPageView.h"

#include "core/engine/Config.h"
#include "core/store/PositionStore.h"
#include "gui/AnswerView.h"
#include "gui/MessageBoxes.h"
#include "gui/PositionChart.h"
#include "gui/QtText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vesk {

namespace {

} // namespace

// Each list kind gets its own line; rlFailed breaks out of the switch to the shared failure text
// after it, which is also what any kind the switch does not name gets.
QString ResultListText(const TResultList& AList) {
    switch (AList.Kind) {
    case TResultList::rlRead:
        return QStringLiteral("读到 %1 个结果").arg(AList.Results.size());
    case TResultList::rlNoResults:
        return QStringLiteral("没有结果");
    case TResultList::rlBlocked:
        // The reason names the block itself ("被拦截：<address>").
        return CoreText(AList.Reason);
    case TResultList::rlFailed:
        break;
    }
    return QStringLiteral("失败：") + CoreText(AList.Reason);
}

namespace {

// Same shape as ResultListText: with Position 3, a found rank reads "排名：第 3 名（address）"; with
// Depth 50, not found reads "排名：50名外"; roFailed ends at the failure line.
QString OutcomeText(const TRankOutcome& AOutcome) {
    switch (AOutcome.Kind) {
    case TRankOutcome::roFound:
        return QStringLiteral("排名：第 %1 名（%2）")
            .arg(AOutcome.Position)
            .arg(Text(AOutcome.Url));
    case TRankOutcome::roNotFound:
        return QStringLiteral("排名：%1名外").arg(AOutcome.Depth);
    case TRankOutcome::roFailed:
        break;
    }
    return QStringLiteral("失败：") + CoreText(AOutcome.Reason);
}

} // namespace

QTreeWidget* NewResultList(QWidget* AParent) {
    auto* list = new QTreeWidget(AParent);
    list->setObjectName(QStringLiteral("lvResults"));
    list->setRootIsDecorated(false);
    // The third column has no caption and holds "本站" only on the site's rows.
    list->setHeaderLabels({QStringLiteral("名次"), QStringLiteral("网址"), QString()});
    list->header()->setStretchLastSection(false);
    // Only the address column stretches, so the place and marker columns keep their widths when
    // the list is resized.
    list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    return list;
}

// Copies column 0's font with bold set onto every column, so the whole row reads as the site's.
void MarkOwnRow(QTreeWidgetItem& AItem) {
    QFont bold = AItem.font(0);
    bold.setBold(true);
    for (int column = 0; column < AItem.columnCount(); ++column)
        AItem.setFont(column, bold);
}

// Clears and rebuilds the list, adding one row per result in AResults order, so a row's index is
// also its result's index; the highlight handler relies on this. With AFirstPlace 11, rows read
// places 11, 12 and so on.
int FillResultList(QTreeWidget& AList, const std::vector<TRankResult>& AResults, int AFirstPlace,
                   const TSiteMatch& AMatch) {
    AList.clear();
    int first = -1;
    for (size_t i = 0; i < AResults.size(); ++i) {
        const TRankResult& result = AResults[i];
        const bool mine = AMatch.Matches(result);
        auto* item =
            new QTreeWidgetItem(&AList, {QString::number(AFirstPlace + static_cast<int>(i)),
                                         result.Url.empty() ? Text(result.Host) : Text(result.Url),
                                         mine ? QStringLiteral("本站") : QString()});
        if (mine) {
            MarkOwnRow(*item);
            // Only the first matching row is returned; later matches are still shown in bold.
            first = first < 0 ? static_cast<int>(i) : first;
        }
    }
    return first;
}

TResultPageView::TResultPageView(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("dlgResultPage"));
    resize(980, 600);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    lblOutcome = new QLabel(this);
    lblOutcome->setObjectName(QStringLiteral("lblOutcome"));
    // An address from an engine is shown as it is, never as markup.
    lblOutcome->setTextFormat(Qt::PlainText);
    cbPage = new QComboBox(this);
    cbPage->setObjectName(QStringLiteral("cbPage"));
    top->addWidget(lblOutcome, 1);
    top->addWidget(cbPage);
    layout->addLayout(top);
    lblFacts = new QLabel(this);
    lblFacts->setObjectName(QStringLiteral("lblFacts"));
    lblFacts->setTextFormat(Qt::PlainText);
    lblFacts->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lblFacts);
    auto* panes = new QSplitter(Qt::Horizontal, this);
    txtPage = new QPlainTextEdit(panes);
    txtPage->setObjectName(QStringLiteral("txtPage"));
    txtPage->setReadOnly(true);
    auto* side = new QWidget(panes);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    lvResults = NewResultList(side);
    lblSkipped = new QLabel(side);
    lblSkipped->setObjectName(QStringLiteral("lblSkipped"));
    sideLayout->addWidget(lvResults, 1);
    sideLayout->addWidget(lblSkipped);
    panes->addWidget(txtPage);
    panes->addWidget(side);
    // The text pane gets three parts of any extra width for every two parts the result side gets.
    panes->setStretchFactor(0, 3);
    panes->setStretchFactor(1, 2);
    layout->addWidget(panes, 1);
    // activated fires only on the user's choice, not on setCurrentIndex, so Show and ShowPage can
    // set the index without showing the page twice.
    connect(cbPage, &QComboBox::activated, this, [this](int AIndex) { ShowPage(AIndex); });
    // The chosen result's block is highlighted in the page.
    connect(lvResults, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* AItem) {
        const int page = cbPage->currentIndex();
        // A null item, as when the list is cleared, or an empty chooser (index -1) leaves the
        // highlight as it is.
        if (!AItem || page < 0)
            return;
        const TReadResultPage& shown = FPages.Pages[static_cast<size_t>(page)];
        MarkSpan(
            *txtPage, shown.Text,
            shown.List.Results[static_cast<size_t>(lvResults->indexOfTopLevelItem(AItem))].Block);
    });
}

bool TResultPageView::Show(TAnswerArchive& AArchive, const TConfig& AConfig,
                           const TKeyword& AKeyword, const std::string& AEngine) {
    const QString name = QStringLiteral("%1 “%2” %3")
                             .arg(Text(AKeyword.Site), Text(AKeyword.Text), EngineCaption(AEngine));
    const TRankDefinition* definition = AConfig.FindRank(AEngine);
    // Without a definition, or below without pages, the user is told and the dialog keeps its
    // previous pages.
    if (!definition) {
        ShowInformation(this, QStringLiteral("config.xml 中没有 %1 的排名定义").arg(Text(AEngine)));
        return false;
    }
    TKeywordPages pages =
        LatestKeywordPages(AArchive, *definition, AKeyword.Site, AKeyword.Text, AKeyword.Match);
    if (pages.Pages.empty()) {
        ShowInformation(this, QStringLiteral("没有保存 %1 的结果页面").arg(name));
        return false;
    }
    // FPages and FMatch are replaced only once there is something to show.
    FPages = std::move(pages);
    FMatch = AKeyword.Match;
    setWindowTitle(name + QStringLiteral(" · 结果页面"));
    lblOutcome->setText(OutcomeText(FPages.Outcome));
    cbPage->clear();
    for (const TReadResultPage& page : FPages.Pages)
        cbPage->addItem(QStringLiteral("第 %1 页").arg(page.Answer.Page));
    // With a single page, the chooser is disabled.
    cbPage->setEnabled(FPages.Pages.size() > 1);
    const auto shown = static_cast<int>(FPages.FirstShown());
    // The index is set before ShowPage, and activated does not fire for it.
    cbPage->setCurrentIndex(shown);
    ShowPage(shown);
    // raise and activateWindow bring forward a dialog that was already open behind other windows.
    QDialog::show();
    raise();
    activateWindow();
    return true;
}

void TResultPageView::ShowPage(int AIndex) {
    // AIndex must index FPages.Pages.
    const TReadResultPage& page = FPages.Pages[static_cast<size_t>(AIndex)];
    cbPage->setCurrentIndex(AIndex);
    lblFacts->setText(AnswerFacts(page.Answer, ResultListText(page.List)));
    // The current item is set below, once the page's text is there to highlight in.
    const QSignalBlocker quiet(lvResults);
    txtPage->setPlainText(Text(page.Text));
    FillResultList(*lvResults, page.List.Results, page.FirstPlace, FMatch);
    // The result the position was read from; the site may have more on the page.
    QTreeWidgetItem* matched = FPages.Match && FPages.Match->first == static_cast<size_t>(AIndex)
                                   ? lvResults->topLevelItem(static_cast<int>(FPages.Match->second))
                                   : nullptr;
    lblSkipped->setText(page.List.Skipped > 0
                            ? QStringLiteral("另有 %1 个非自然结果未计入").arg(page.List.Skipped)
                            : QString());
    // A null item leaves the list without a current row when the match lies on another page.
    lvResults->setCurrentItem(matched);
    MarkSpan(*txtPage, page.Text,
             matched ? page.List.Results[FPages.Match->second].Block : TMatchSpan{});
}

} // namespace vesk
