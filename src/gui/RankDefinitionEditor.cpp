/*
 * Sets up the definition workbench for a rank definition and tries its fields on a saved result
 * page. The public constructor fetches the keyword's latest archived pages and hands the first
 * shown one, with its first place, to the private constructor, which adds one field per rank
 * attribute. Evaluate turns the fields back into a definition, checks it, reads the page with it
 * and lists the results, highlighting the site's first; Write saves that same definition.
 */
#include "gui/RankDefinitionEditor.h"

#include "core/frame/KeywordPages.h"
#include "core/rank/ResultList.h"
#include "core/store/PositionStore.h"
#include "gui/MessageBoxes.h"
#include "gui/PositionChart.h"
#include "gui/ResultPageView.h"

#include <QLineEdit>
#include <QTreeWidget>

namespace vesk {

namespace {

// The captions of a rank element's attributes, in the words of the window.
const std::map<std::string, QString>& Captions() {
    // Every attribute RankAttributes returns needs a caption here: the constructor uses at(),
    // which raises std::out_of_range on a name missing from this map.
    static const std::map<std::string, QString> captions = {
        {"url", QStringLiteral("地址模板：")},
        {"charset", QStringLiteral("字符集：")},
        {"perpage", QStringLiteral("每页结果数：")},
        {"depth", QStringLiteral("页数：")},
        {"results", QStringLiteral("结果块表达式：")},
        {"end", QStringLiteral("列表结束表达式：")},
        {"target", QStringLiteral("目标地址表达式：")},
        {"shown", QStringLiteral("显示地址表达式：")},
        {"redirect", QStringLiteral("跳转地址表达式：")},
        {"skip", QStringLiteral("跳过表达式：")},
        {"block", QStringLiteral("拦截表达式：")},
        {"empty", QStringLiteral("无结果表达式：")},
        {"rem", QStringLiteral("备注：")},
    };
    return captions;
}

} // namespace

TRankDefinitionEditor::TRankDefinitionEditor(QWidget* Parent, std::string AConfigFile,
                                             const TRankDefinition& ADefinition,
                                             const TKeyword& AKeyword, TAnswerArchive& AArchive)
    : TRankDefinitionEditor(Parent, std::move(AConfigFile), ADefinition, AKeyword, [&] {
          // The lambda runs before delegation, so the archive is read once and only the chosen
          // page is moved into TTriedPage; with no pages the answer is empty and FirstPlace stays
          // 1.
          TKeywordPages pages = LatestKeywordPages(AArchive, ADefinition, AKeyword.Site,
                                                   AKeyword.Text, AKeyword.Match);
          if (pages.Pages.empty())
              return TTriedPage{};
          TReadResultPage& page = pages.Pages[pages.FirstShown()];
          return TTriedPage{std::move(page.Answer), page.FirstPlace};
      }()) {}

TRankDefinitionEditor::TRankDefinitionEditor(QWidget* Parent, std::string AConfigFile,
                                             const TRankDefinition& ADefinition,
                                             const TKeyword& AKeyword, TTriedPage APage)
    : TDefinitionWorkbench(
          Parent, std::move(AConfigFile), EngineCaption(ADefinition.Name) + QStringLiteral("排名"),
          AKeyword.Site, APage.Answer,
          QStringLiteral("没有保存 %1 “%2” %3 的结果页面")
              .arg(QString::fromStdString(AKeyword.Site), QString::fromStdString(AKeyword.Text),
                   EngineCaption(ADefinition.Name))),
      FEngine(ADefinition.Name), FMatch(AKeyword.Match), FFirstPlace(APage.FirstPlace) {
    for (const auto& [name, value] : RankAttributes(ADefinition)) {
        QString object = QString::fromStdString(name);
        // The object name is "edt" plus the attribute with its first letter in upper case:
        // "results" gives edtResults.
        object[0] = object[0].toUpper();
        FFields[name] =
            AddField(("edt" + object).toLatin1().constData(), Captions().at(name), value);
    }
    lvResults = NewResultList(this);
    Finish(lvResults);
}

QLineEdit* TRankDefinitionEditor::Field(const std::string& AAttribute) const {
    return FFields.at(AAttribute);
}

TRankDefinition TRankDefinitionEditor::Definition() const {
    std::vector<std::pair<std::string, std::string>> attributes;
    // Fields are walked in the map's order, by attribute name, not in the order RankAttributes
    // gave them.
    for (const auto& [name, field] : FFields)
        attributes.emplace_back(name, field->text().toStdString());
    return RankDefinitionOf(FEngine, attributes);
}

void TRankDefinitionEditor::Evaluate() {
    // The list is cleared first so that every early return below leaves it empty, with only the
    // outcome text shown.
    lvResults->clear();
    TRankDefinition definition;
    try {
        definition = Definition();
    } catch (const std::exception& e) {
        return ShowOutcome(QStringLiteral("定义错误：") + CoreText(e.what()));
    }
    if (const std::vector<std::string> faults = RankDefinitionFaults(definition); !faults.empty()) {
        QStringList texts;
        for (const std::string& fault : faults)
            texts << CoreText(fault);
        return ShowOutcome(QStringLiteral("定义错误：") + texts.join(QStringLiteral("；")));
    }
    // FPage and FFailure come from the workbench; with neither there is nothing to read, and a
    // recorded failure is shown as it is, the page not being read again.
    if (FPage.empty() && !FFailure)
        return ShowOutcome(QStringLiteral("没有保存的页面可试"));
    // The run read nothing in such a page, and neither does the workbench.
    if (FFailure)
        return ShowOutcome(QStringLiteral("失败：") + CoreText(*FFailure));
    TResultList list;
    try {
        list = TResultReader(definition).Read(FPage, FFinalUrl);
    } catch (const std::exception& e) {
        return ShowOutcome(QStringLiteral("失败：") + CoreText(e.what()));
    }
    // FillResultList returns the row of the site's first result, negative when none matches; the
    // place shown adds FFirstPlace, so row 0 of a page starting at 11 reads as place 11.
    const int mine = FillResultList(*lvResults, list.Results, FFirstPlace, FMatch);
    // Any list kind other than rlRead shows only the list's own text, even though rows may have
    // been filled.
    if (list.Kind != TResultList::rlRead)
        return ShowOutcome(ResultListText(list));
    if (mine < 0)
        return ShowOutcome(ResultListText(list) + QStringLiteral("，本站不在其中"));
    lvResults->setCurrentItem(lvResults->topLevelItem(mine));
    ShowOutcome(ResultListText(list) + QStringLiteral("，本站第 %1 名").arg(FFirstPlace + mine),
                list.Results[static_cast<size_t>(mine)].Block);
}

// Definition may raise std::invalid_argument; Write lets it reach the caller, nothing being saved
// then.
void TRankDefinitionEditor::Write(const std::string& AConfigFile) {
    SaveRankDefinition(AConfigFile, Definition());
}

} // namespace vesk
