// The main window's commands enabled as the data, the list and its selection allow.

#include "gui/UMain.h"

#include "core/frame/VeskFrame.h"
#include "gui/KeywordPanel.h"
#include "gui/SiteListPanel.h"

#include <QAction>
#include <QPushButton>
#include <initializer_list>
#include <utility>

namespace vesk {

// Sets each command's enabled state and tooltip from an ordered list of reasons. The first reason
// that holds disables the command and is added to its base tip. Passing no true reason enables the
// command with its plain tip.
void TFrmMain::UpdateCommands() {
    const bool rows = lvSearch->Model().RowCount() > 0;
    const bool selected = lvSearch->SelectedRow() >= 0;
    const QString noSites = QStringLiteral("列表中没有站点");
    const QString noSelection = QStringLiteral("没有选中站点");
    // A disabled command says in its tip why it cannot act, the first reason that holds.
    const auto state = [&](QObject* ACommand,
                           std::initializer_list<std::pair<bool, QString>> AWhy) {
        QString why;
        for (const auto& [fails, reason] : AWhy)
            if (fails) {
                why = reason;
                break;
            }
        // The tip without any reason is kept in the kBaseTip property, so repeated calls rebuild
        // the text instead of stacking reasons. For example, a tip "导出" with no rows becomes
        // "导出\n不可用：列表中没有站点".
        const QString tip = ACommand->property(kBaseTip).toString();
        const QString shown = why.isEmpty()   ? tip
                              : tip.isEmpty() ? QStringLiteral("不可用：") + why
                                              : tip + QStringLiteral("\n不可用：") + why;
        // An object that is neither a QPushButton nor a QAction is left untouched.
        if (auto* button = qobject_cast<QPushButton*>(ACommand)) {
            button->setEnabled(why.isEmpty());
            button->setToolTip(shown);
        } else if (auto* action = qobject_cast<QAction*>(ACommand)) {
            action->setEnabled(why.isEmpty());
            action->setToolTip(shown);
        }
    };
    // noData holds while FVesk is null, and FMissing gives its text.
    const std::pair<bool, QString> noData{!FVesk, FMissing};
    // This holds only when FVesk exists, so it never repeats noData; it covers data whose load
    // reported an error.
    const std::pair<bool, QString> notLoaded{
        FVesk && !FVesk->LoadError().empty(),
        QStringLiteral("数据没有载入（改正后请用“重新加载”（Ctrl+R）再读一次）")};
    // 设置… loads what it saved into the window's data.
    for (QObject* command :
         std::initializer_list<QObject*>{rzbtbtn2, rzbtbtn3, btnAddWebSite, lvSearch->N7,
                                         lvSearch->actImportSites, lvSearch->actSettings})
        state(command, {noData});
    state(rzbtbtn1, {noData, notLoaded, {!rows, noSites}});
    // Export needs rows only, not loaded data.
    state(rzBtnExport, {{!rows, noSites}});
    for (QAction* command : {lvSearch->actRetryFailed, lvSearch->actReparseToday, actReport})
        state(command, {noData, notLoaded, {!rows, noSites}});
    for (QAction* command : {lvSearch->N11, lvSearch->actRetrySite, lvSearch->N4, lvSearch->Google1,
                             lvSearch->N5, lvSearch->Alexa1, lvSearch->N8, lvSearch->N17})
        state(command, {noData, {!selected, noSelection}});
    state(lvSearch->N2, {{!selected, noSelection}});
    // Keywords are added to the current site; the others act on the keywords shown.
    for (QAction* command : {Keywords->actAddKeywords, Keywords->actImportKeywords})
        state(command, {noData, notLoaded, {!selected, noSelection}});
    const bool keywords = Keywords->Model().rowCount() > 0;
    // Deleting keywords and choosing their engines need selected keywords. Querying and retrying
    // act on every shown keyword, so they need only a non-empty list.
    const std::pair<bool, QString> noKeyword{Keywords->SelectedRows().empty(),
                                             QStringLiteral("没有选中关键词")};
    for (QAction* command : {Keywords->actDeleteKeywords, Keywords->actKeywordEngines})
        state(command, {noData, notLoaded, noKeyword});
    for (QAction* command : {Keywords->actQueryRanks, Keywords->actRetryFailedRanks})
        state(command, {noData, notLoaded, {!keywords, QStringLiteral("没有显示关键词")}});
}

} // namespace vesk
