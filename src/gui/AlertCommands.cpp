// The main window's alerts: 报警规则…, and the notice of what a run's end matched.

#include "gui/UMain.h"

#include "core/app/Helpers.h"
#include "core/frame/Alerts.h"
#include "core/frame/VeskFrame.h"
#include "gui/AlertNotices.h"
#include "gui/AlertRulesDialog.h"
#include "gui/DesktopNotifier.h"
#include "gui/KeywordPanel.h"
#include "gui/QtText.h"
#include "gui/SingleInstance.h"

#include <QTabWidget>
#include <QTreeView>
#include <stdexcept>

namespace vesk {

// Only opens the editor on the program folder; RunAlerts reads the rules back from there each
// time.
void TFrmMain::actAlertRulesClick() {
    TAlertRulesDialog::Edit(FProgramDir, this);
}

// Matches the stored rules against the site list's figures and the keyword positions; with no
// rules it returns before touching the list or the store. Site alerts come before rank alerts.
std::vector<TAlert> TFrmMain::RunAlerts() {
    const std::vector<TAlertRule> rules = StoredAlertRules(FProgramDir);
    if (rules.empty())
        return {};
    std::vector<TSiteFigures> sites;
    TSearchDataFrame& list = FVesk->Search();
    {
        // The lock is held only while the figures are copied, so matching runs without it; null
        // items are skipped.
        auto lock = list.Locked();
        for (int i = 0; i < list.Count(); ++i)
            if (const TSearchDataItemPtr record = list.GetItem(i))
                sites.push_back(FiguresOf(*record));
    }
    std::vector<TAlert> alerts = MatchAlerts(sites, rules);
    std::vector<TAlert> ranks =
        MatchRankAlerts(FVesk->Positions().Rows(), rules, FVesk->History().Store());
    alerts.insert(alerts.end(), ranks.begin(), ranks.end());
    return alerts;
}

void TFrmMain::NotifyAlerts() {
    std::vector<TAlert> alerts;
    try {
        alerts = RunAlerts();
    } catch (const std::exception& e) {
        // A rule written into vesk.ini by hand, or a store that failed to answer.
        FNotifier->Notify(QStringLiteral("报警规则没有检查"), CoreText(e.what()),
                          [this] { BringToFront(*this); });
        return;
    }
    if (alerts.empty())
        return;
    // The first alert is copied into the click callback, so it outlives this vector.
    FNotifier->Notify(AlertSummary(alerts), AlertBody(alerts),
                      [this, first = alerts.front()] { ShowAlertRow(first); });
}

void TFrmMain::ShowAlertRow(const TAlert& AAlert) {
    BringToFront(*this);
    for (int row = 0; row < lvSearch->Model().RowCount(); ++row)
        if (SameText(lvSearch->Model().Cell(row, 2).toStdString(), AAlert.Site))
            lvSearch->SelectRow(row);
    // An alert with a Metric concerns site figures and shows the first lower tab; one without
    // moves to the keyword panel.
    if (AAlert.Metric) {
        History->tabLower->setCurrentIndex(0);
        return;
    }
    History->tabLower->setCurrentWidget(Keywords);
    const TKeywordModel& model = Keywords->Model();
    for (int row = 0; row < model.rowCount(); ++row)
        if (SameText(model.Site(row), AAlert.Site) && model.Keyword(row) == AAlert.Keyword) {
            // The first row matching both site and keyword gets its keyword cell made current, and
            // the search stops.
            Keywords->lvKeywords->setCurrentIndex(model.index(row, model.KeywordColumn()));
            return;
        }
}

} // namespace vesk
