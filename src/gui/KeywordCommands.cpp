// The main window's keyword view and its commands: adding, importing and deleting keywords,
// their engines, and the rank queries of the keywords shown.

#include "gui/UMain.h"

#include "core/app/Helpers.h"
#include "core/frame/VeskFrame.h"
#include "gui/CompetitorsDialog.h"
#include "gui/EngineCheckBox.h"
#include "gui/KeywordPanel.h"
#include "gui/QtText.h"
#include "gui/RankDefinitionEditor.h"
#include "gui/ResultPageView.h"
#include "gui/RunContent.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <set>
#include <utility>

namespace vesk {
namespace {

// What adding keywords did: the count added, then each keyword skipped and why.
QString AddingSummary(const std::string& ASite, const TKeywordAdding& AAdding) {
    // The first line names the site and the count added; when something was skipped, each entry of
    // Skipped follows on its own line, passed through CoreText.
    QString text = QStringLiteral("已为 %1 添加 %2 个关键词。")
                       .arg(Text(ASite))
                       .arg(AAdding.Added.size());
    if (AAdding.Skipped.empty())
        return text;
    text += QStringLiteral("\n\n没有添加的 %1 个：").arg(AAdding.Skipped.size());
    for (const std::string& skipped : AAdding.Skipped)
        text += QLatin1Char('\n') + CoreText(skipped);
    return text;
}

// The most lines the lower pane's chart draws: a chart of more says nothing, and each line is a
// read of the store.
constexpr size_t kMostChartLines = 24;

bool Failed(const TKeywordPosition& ARow) {
    // A row not yet ranked has no outcome and so is not failed; only a query that ended in failure
    // counts.
    return ARow.Outcome && ARow.Outcome->Kind == TRankOutcome::roFailed;
}

// The engines a keyword is ranked on, chosen with a box each; none or all chosen is every engine
// with a rank definition, those defined later too.
class TEngineDialog : public QDialog {
public:
    // One box per engine in AEngines, checked where the engine is in AChosen; each box's object
    // name is its engine key.
    TEngineDialog(const QString& AKeyword, const std::vector<std::string>& AEngines,
                  const std::vector<std::string>& AChosen, QWidget* Parent)
        : QDialog(Parent), FEngines(AEngines) {
        setObjectName(QStringLiteral("dlgKeywordEngines"));
        setWindowTitle(QStringLiteral("选择引擎"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(
            QStringLiteral("在这些引擎上查询“%1”的排名（都不选即所有引擎）：").arg(AKeyword), this));
        for (const std::string& engine : AEngines) {
            auto* box = new QCheckBox(EngineCaption(engine), this);
            box->setObjectName(Text(engine));
            box->setChecked(std::find(AChosen.begin(), AChosen.end(), engine) != AChosen.end());
            layout->addWidget(box);
            FBoxes.push_back(box);
        }
        auto* buttons =
            new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
    }

    std::vector<std::string> Chosen() const {
        std::vector<std::string> chosen;
        for (size_t i = 0; i < FBoxes.size(); ++i)
            if (FBoxes[i]->isChecked())
                chosen.push_back(FEngines[i]);
        // All boxes checked is returned as empty, the same as none: with three engines all checked
        // the result is {}, with two of three it is those two in AEngines' order.
        return chosen.size() == FEngines.size() ? std::vector<std::string>{} : chosen;
    }

private:
    // FEngines and FBoxes share indexes: box i is for engine i.
    std::vector<std::string> FEngines;
    std::vector<QCheckBox*> FBoxes;
};

} // namespace

void TFrmMain::CreateKeywordView() {
    // The keyword view becomes the tab after the history list in the history panel's tab widget,
    // so History must already exist.
    Keywords = new TKeywordPanel(FVesk, History->tabLower);
    History->tabLower->addTab(Keywords, QStringLiteral("关键词排名"));
    // The run's content beside the engine boxes that choose its figures.
    QWidget* bar = ck_Alexa->parentWidget();
    cbRunContent = new QComboBox(bar);
    cbRunContent->setObjectName(QStringLiteral("cbRunContent"));
    cbRunContent->addItems(RunContentCaptions());
    cbRunContent->setToolTip(
        QStringLiteral("开始统计查询什么：勾选引擎的网站收录，关键词的排名，或两者"));
    // The bar holding ck_Alexa must be laid out by a QHBoxLayout; the run-content box goes right
    // after ck_Alexa.
    auto* layout = qobject_cast<QHBoxLayout*>(bar->layout());
    layout->insertWidget(layout->indexOf(ck_Alexa) + 1, cbRunContent);

    // Keys of the whole window, but deleting, which acts where the keyword view has the focus.
    const auto command = [this](QAction* AAction, const QKeySequence& AKey, void (TFrmMain::*AClick)()) {
        AAction->setShortcut(AKey);
        // Only Delete is a widget shortcut on the keyword list, so pressing it in another view
        // deletes no keywords; the other keys are added to the window and act wherever its focus
        // is.
        const bool view = AKey == QKeySequence(Qt::Key_Delete);
        AAction->setShortcutContext(view ? Qt::WidgetShortcut : Qt::WindowShortcut);
        if (view)
            Keywords->lvKeywords->addAction(AAction);
        else
            addAction(AAction);
        // The caption with its key is kept in the kBaseTip property as well as shown as the tool
        // tip.
        AAction->setProperty(kBaseTip, QStringLiteral("%1 (%2)").arg(
                                           AAction->text(), AKey.toString(QKeySequence::NativeText)));
        AAction->setToolTip(AAction->property(kBaseTip).toString());
        connect(AAction, &QAction::triggered, this, [this, AClick] { (this->*AClick)(); });
    };
    command(Keywords->actAddKeywords, QKeySequence(Qt::CTRL | Qt::Key_K),
            &TFrmMain::actAddKeywordsClick);
    command(Keywords->actImportKeywords, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K),
            &TFrmMain::actImportKeywordsClick);
    command(Keywords->actDeleteKeywords, QKeySequence(Qt::Key_Delete),
            &TFrmMain::actDeleteKeywordsClick);
    command(Keywords->actKeywordEngines, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
            &TFrmMain::actKeywordEnginesClick);
    command(Keywords->actQueryRanks, QKeySequence(Qt::Key_F6), &TFrmMain::actQueryRanksClick);
    command(Keywords->actRetryFailedRanks, QKeySequence(Qt::SHIFT | Qt::Key_F6),
            &TFrmMain::actRetryFailedRanksClick);
    // Cell commands get no key: they act on the cell the menu was opened on, which only the menu
    // sets.
    const auto cellCommand = [this](QAction* AAction, void (TFrmMain::*AClick)()) {
        connect(AAction, &QAction::triggered, this, [this, AClick] { (this->*AClick)(); });
    };
    cellCommand(Keywords->actViewResultPage, &TFrmMain::actViewResultPageClick);
    cellCommand(Keywords->actCompetitors, &TFrmMain::actCompetitorsClick);
    cellCommand(Keywords->actTestRankDefinition, &TFrmMain::actTestRankDefinitionClick);
    cellCommand(Keywords->actPositionChart, &TFrmMain::actPositionChartClick);
    // A new selection changes which commands apply and which lines the keyword chart draws.
    connect(Keywords, &TKeywordPanel::KeywordsSelected, this, [this] {
        UpdateCommands();
        ShowChart();
    });
    // Switching tabs swaps the chart between the sites' metric and the keywords' positions.
    connect(History->tabLower, &QTabWidget::currentChanged, this, [this] { ShowChart(); });
}

void TFrmMain::ShowChart() {
    const bool positions = History->tabLower->currentWidget() == Keywords;
    // The metric chosen is the figure chart's; it comes back with the history list.
    History->cbChartMetric->setEnabled(!positions);
    // The history tab, or no controller, draws the sites' metric chart as the history panel would.
    if (!positions || !FVesk) {
        History->ShowSites(lvSearch->SelectedSite(), lvSearch->SelectedSites());
        return;
    }
    THistoryChart& chart = *History->dbcht1;
    if (Keywords->SelectedRows().empty()) {
        chart.Clear();
        chart.SetTitle("选中关键词，查看它们的排名曲线");
        return;
    }
    // Lines past the cap are dropped and counted in the title: with 30 lines chosen the chart
    // draws the first 24, and its title ends with a note naming 30 and 24.
    std::vector<TPositionLine> lines = ChosenPositionLines();
    const size_t chosen = lines.size();
    lines.resize(std::min(chosen, kMostChartLines));
    Guarded(this, [&] {
        ShowPositionChart(chart, FVesk->History().Store().Positions(), lines);
        if (chosen > lines.size())
            chart.SetTitle(chart.Title() +
                           QStringLiteral("（%1 条中的前 %2 条）").arg(chosen).arg(lines.size())
                               .toStdString());
    });
}

// With no row selected, the one line is the cell the menu was opened on, if any, so the chart
// command works from a right-click alone. Otherwise each controller row whose site and keyword
// match a selected row exactly gives a line for its engine, in the controller's order.
std::vector<TPositionLine> TFrmMain::ChosenPositionLines() const {
    std::vector<TPositionLine> lines;
    const TKeywordModel& model = Keywords->Model();
    const std::vector<int> rows = Keywords->SelectedRows();
    if (rows.empty()) {
        if (Keywords->MenuCell())
            lines.push_back(*Keywords->MenuCell());
        return lines;
    }
    std::set<std::pair<std::string, std::string>> chosen;
    for (const int row : rows)
        chosen.emplace(model.Site(row), model.Keyword(row));
    for (const TKeywordPosition& position : FVesk->Positions().Rows())
        if (chosen.contains({position.Keyword.Site, position.Keyword.Text}))
            lines.push_back({position.Keyword.Site, position.Keyword.Text, position.Engine});
    return lines;
}

std::optional<TKeyword> TFrmMain::MenuKeyword() const {
    // The menu cell's site is matched with SameText and its keyword exactly; the first match wins,
    // and none is found once the keyword was removed after the menu opened.
    const std::optional<TPositionLine>& cell = Keywords->MenuCell();
    if (!FVesk || !cell)
        return std::nullopt;
    for (const TKeywordPosition& row : FVesk->Positions().Rows())
        if (SameText(row.Keyword.Site, cell->Site) && row.Keyword.Text == cell->Keyword)
            return row.Keyword;
    return std::nullopt;
}

void TFrmMain::actViewResultPageClick() {
    const std::optional<TKeyword> keyword = MenuKeyword();
    if (!keyword)
        return;
    // MenuCell holds a value here, since MenuKeyword found a keyword from it.
    const std::string engine = Keywords->MenuCell()->Engine;
    Guarded(this, [&] {
        // The view is made once, with the window as parent, and reused for later pages.
        if (!FResultPageView)
            FResultPageView = new TResultPageView(this);
        FVesk->Archive().Flush();
        FResultPageView->Show(FVesk->Archive(), FVesk->Search().Config(), *keyword, engine);
    });
}

void TFrmMain::actCompetitorsClick() {
    const std::optional<TKeyword> keyword = MenuKeyword();
    if (!keyword)
        return;
    const std::string engine = Keywords->MenuCell()->Engine;
    Guarded(this, [&] {
        if (!FCompetitors)
            FCompetitors = new TCompetitorsDialog(this);
        FCompetitors->Show(FVesk->History().Store().Positions(), *keyword, engine);
    });
}

void TFrmMain::actTestRankDefinitionClick() {
    const std::optional<TKeyword> keyword = MenuKeyword();
    if (!keyword)
        return;
    const std::string engine = Keywords->MenuCell()->Engine;
    Guarded(this, [&] {
        // As for a figure definition: the open workbench is settled first.
        if (FWorkbench && !FWorkbench->close())
            return;
        const TRankDefinition* definition = FVesk->Search().Config().FindRank(engine);
        // An engine without a rank definition in config.xml opens nothing and says so in the
        // progress label.
        if (!definition) {
            lblProgress->setText(
                QStringLiteral("config.xml 中没有 %1 的排名定义").arg(Text(engine)));
            return;
        }
        FVesk->Archive().Flush();
        OpenWorkbench(new TRankDefinitionEditor(this, FileNoCase(FProgramDir, "config.xml"),
                                                *definition, *keyword, FVesk->Archive()));
    });
}

TRankDefinitionEditor* TFrmMain::RankDefinitionEditor() const {
    // Null when no workbench is open or the open one is of another kind.
    return qobject_cast<TRankDefinitionEditor*>(FWorkbench);
}

void TFrmMain::actPositionChartClick() {
    // Without a controller there are no lines, and no lines means no window.
    const std::vector<TPositionLine> lines = FVesk ? ChosenPositionLines() : std::vector<TPositionLine>{};
    if (lines.empty())
        return;
    Guarded(this, [&] {
        if (!FPositionChart)
            FPositionChart = new TPositionChartWindow(this);
        FPositionChart->Show(FVesk->History().Store().Positions(), lines);
    });
}

void TFrmMain::ShowKeywords() {
    Keywords->ShowSites(lvSearch->SelectedSites());
    // The chart is redrawn only while the keyword tab shows; the history tab's chart is left as it
    // is.
    if (History->tabLower->currentWidget() == Keywords)
        ShowChart();
}

void TFrmMain::PositionChanged(int ARow) {
    // ARow is an index into the controller's position rows; the model maps it to the shown row, if
    // any.
    Keywords->Model().PositionChanged(ARow);
}

void TFrmMain::StartChosenRun(int AContent) {
    // Positions alone end the run before, as a start of the figures does.
    if (AContent == rcRanks)
        FVesk->Stop();
    else
        FVesk->Start();
    // The note is set only for a run of ranks alone that queued no keyword.
    if (AContent != rcFigures && FVesk->QueueRanks() == 0 && AContent == rcRanks)
        lblProgress->setText(QStringLiteral("列表中的站点没有关键词"));
}

void TFrmMain::QueueFailedRanks(const std::vector<std::string>& ASites) {
    FVesk->QueueChosenRanks([&](const TKeywordPosition& ARow) {
        // An empty ASites means every site; otherwise a row's site must match one of them by
        // SameText.
        return Failed(ARow) &&
               (ASites.empty() || std::any_of(ASites.begin(), ASites.end(), [&](const auto& ASite) {
                    return SameText(ASite, ARow.Keyword.Site);
                }));
    });
}

void TFrmMain::ExportShownList() {
    // The export follows the visible tab: the keyword grid as shown, or the site list.
    if (History->tabLower->currentWidget() == Keywords)
        OpenWorkbook(*this, Keywords->Model().ExportGrid());
    else
        lvSearch->ExportWorkbook();
}

void TFrmMain::actAddKeywordsClick() {
    const std::string site = lvSearch->SelectedSite();
    // Keywords are added to one site, the selected one; with none selected nothing happens.
    if (!FVesk || site.empty())
        return;
    Guarded(this, [&] {
        FVesk->RequireLoaded();
        QInputDialog dialog(this);
        dialog.setWindowTitle(QStringLiteral("添加关键词"));
        dialog.setLabelText(QStringLiteral("为 %1 添加关键词，每行一个：").arg(Text(site)));
        dialog.setOption(QInputDialog::UsePlainTextEditForTextInput);
        if (dialog.exec() != QDialog::Accepted)
            return;
        std::vector<std::string> texts;
        // The text is split on newlines; lines blank after trimming are dropped, and the others go
        // on untrimmed.
        for (const QString& line : dialog.textValue().split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                texts.push_back(line.toStdString());
        const TKeywordAdding adding = FVesk->AddKeywords(site, texts);
        Keywords->Refill();
        // Only an adding that skipped something interrupts with a warning; otherwise the summary
        // goes to the progress label.
        if (adding.Skipped.empty())
            lblProgress->setText(AddingSummary(site, adding));
        else
            ShowWarningBox(this, AddingSummary(site, adding));
    });
}

void TFrmMain::actImportKeywordsClick() {
    const std::string site = lvSearch->SelectedSite();
    if (!FVesk || site.empty())
        return;
    Guarded(this, [&] {
        FVesk->RequireLoaded();
        QByteArray contents;
        const QString name =
            AskFileToRead(this, QStringLiteral("导入关键词"),
                          QStringLiteral("关键词列表 (*.txt *.csv);;所有文件 (*)"), contents);
        // An empty name means the user cancelled; contents is only read otherwise.
        if (name.isEmpty())
            return;
        std::vector<std::string> texts;
        // A name ending in csv, in any case, reads the file as CSV; the line numbers returned are
        // not used here.
        for (auto& [number, text] :
             KeywordFileLines(contents.toStdString(),
                              QFileInfo(name).suffix().compare(QStringLiteral("csv"),
                                                               Qt::CaseInsensitive) == 0))
            texts.push_back(std::move(text));
        const TKeywordAdding adding = FVesk->AddKeywords(site, texts);
        Keywords->Refill();
        ShowInformation(this, AddingSummary(site, adding));
    });
}

void TFrmMain::actDeleteKeywordsClick() {
    const std::vector<int> rows = Keywords->SelectedRows();
    if (!FVesk || rows.empty())
        return;
    const TKeywordModel& model = Keywords->Model();
    Guarded(this, [&] {
        // The stored rank records of all selected keywords are counted before asking, so the
        // question can say how many will be lost.
        size_t stored = 0;
        for (const int row : rows)
            stored += FVesk->History()
                          .Store()
                          .Positions()
                          .KeywordHistory(model.Site(row), model.Keyword(row))
                          .size();
        const QString question =
            rows.size() == 1
                ? QStringLiteral("删除关键词“%1”和它的 %2 条排名记录？删除后不能恢复。")
                      .arg(Text(model.Keyword(rows.front())))
                      .arg(stored)
                : QStringLiteral("删除选中的 %1 个关键词和它们的 %2 条排名记录？删除后不能恢复。")
                      .arg(rows.size())
                      .arg(stored);
        if (!AskYesNo(this, question))
            return;
        // The site and keyword pairs are copied out of the model before any removal, so the
        // removals never read the model while the controller changes under it.
        std::vector<std::pair<std::string, std::string>> removed;
        for (const int row : rows)
            removed.emplace_back(model.Site(row), model.Keyword(row));
        for (const auto& [site, keyword] : removed)
            FVesk->RemoveKeyword(site, keyword);
    });
    // Refill runs after Guarded returns, whether or not anything was removed.
    Keywords->Refill();
}

void TFrmMain::actKeywordEnginesClick() {
    const std::vector<int> rows = Keywords->SelectedRows();
    if (!FVesk || rows.empty())
        return;
    const TKeywordModel& model = Keywords->Model();
    Guarded(this, [&] {
        FVesk->RequireLoaded();
        std::vector<std::pair<std::string, std::string>> keywords;
        for (const int row : rows)
            keywords.emplace_back(model.Site(row), model.Keyword(row));
        // The boxes start as the first keyword's engines.
        std::vector<std::string> chosen;
        for (const TKeywordPosition& position : FVesk->Positions().Rows())
            if (position.Keyword.Site == keywords.front().first &&
                position.Keyword.Text == keywords.front().second) {
                // If the first keyword has no row, chosen stays empty and every box starts
                // unchecked.
                chosen = position.Keyword.Engines;
                break;
            }
        const QString named = keywords.size() == 1
                                  ? Text(keywords.front().second)
                                  : QStringLiteral("选中的 %1 个关键词").arg(keywords.size());
        TEngineDialog dialog(named, FVesk->RankEngines(), chosen, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
        // The one choice replaces the engines of every selected keyword alike; an empty choice
        // means every engine.
        for (const auto& [site, keyword] : keywords)
            FVesk->ChangeKeywordEngines(site, keyword, dialog.Chosen());
    });
    Keywords->Refill();
}

void TFrmMain::actQueryRanksClick() {
    // An empty list, even one emptied by the filter, queries nothing.
    if (!FVesk || Keywords->Model().rowCount() == 0)
        return;
    const TKeywordModel& model = Keywords->Model();
    std::vector<int> rows = Keywords->SelectedRows();
    // With no row selected, every row shown after the filter is queried.
    if (rows.empty())
        for (int row = 0; row < model.rowCount(); ++row)
            rows.push_back(row);
    std::set<std::pair<std::string, std::string>> chosen;
    for (const int row : rows)
        chosen.emplace(model.Site(row), model.Keyword(row));
    FBSearch = true;
    StartRun([&] {
        FVesk->QueueChosenRanks([&](const TKeywordPosition& ARow) {
            // Rows are matched by exact site and keyword, so every engine row of a chosen keyword
            // is queued.
            return chosen.contains({ARow.Keyword.Site, ARow.Keyword.Text});
        });
    });
}

void TFrmMain::actRetryFailedRanksClick() {
    // Failures are retried for every site the keyword view shows, not just for the selected rows.
    if (!FVesk || Keywords->Sites().empty())
        return;
    FBSearch = true;
    StartRun([this] { QueueFailedRanks(Keywords->Sites()); });
}

} // namespace vesk
