/*
 * Lists the top hosts of a keyword's rank history on one engine, as CompareCompetitors pairs the
 * latest reading with the previous one. Each row shows a host's place now and before and how it
 * moved. The keyword's own match rule picks out the site's hosts, which are tagged and marked.
 * Show refills the reused dialog and shows it modeless. With no reading at all, it informs the
 * user and returns false.
 */
#include "gui/CompetitorsDialog.h"

#include "core/frame/Competitors.h"
#include "gui/MessageBoxes.h"
#include "gui/PositionChart.h"
#include "gui/ResultPageView.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vesk {

namespace {

// A host absent from a reading shows "-" for that reading's place.
QString Place(const std::optional<int>& APlace) {
    return APlace ? QString::number(*APlace) : QStringLiteral("-");
}

// Up is better: from 5th to 2nd is ↑3.
QString Moved(const TCompetitor& AHost, bool AEarlierDay) {
    // With no earlier day, the column stays empty. With no place before, the host is new; with no
    // place now, it has left. Otherwise the sign of Before minus Now picks the arrow, so 3rd to
    // 7th gives up = -4, which shows "↓4", and an unchanged place shows nothing.
    if (!AEarlierDay)
        return {};
    if (!AHost.Before)
        return QStringLiteral("新");
    if (!AHost.Now)
        return QStringLiteral("出");
    const int up = *AHost.Before - *AHost.Now;
    return up > 0   ? QStringLiteral("↑%1").arg(up)
           : up < 0 ? QStringLiteral("↓%1").arg(-up)
                    : QString();
}

} // namespace

TCompetitorsDialog::TCompetitorsDialog(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("dlgCompetitors"));
    resize(560, 420);
    auto* layout = new QVBoxLayout(this);
    lblDays = new QLabel(this);
    lblDays->setObjectName(QStringLiteral("lblDays"));
    lvHosts = new QTreeWidget(this);
    lvHosts->setObjectName(QStringLiteral("lvHosts"));
    lvHosts->setRootIsDecorated(false);
    lvHosts->setHeaderLabels({QStringLiteral("网站"), QStringLiteral("现在"),
                              QStringLiteral("之前"), QStringLiteral("变化"), QString()});
    // Only the host column stretches; the narrow columns and the 本站 tag keep their own width.
    lvHosts->header()->setStretchLastSection(false);
    lvHosts->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(lblDays);
    layout->addWidget(lvHosts, 1);
}

bool TCompetitorsDialog::Show(TPositionStore& AStore, const TKeyword& AKeyword,
                              const std::string& AEngine) {
    const QString name = QStringLiteral("%1 “%2” %3")
                             .arg(QString::fromStdString(AKeyword.Site),
                                  QString::fromStdString(AKeyword.Text), EngineCaption(AEngine));
    const std::optional<TCompetitors> competitors =
        CompareCompetitors(AStore.KeywordHistory(AKeyword.Site, AKeyword.Text, AEngine));
    if (!competitors) {
        ShowInformation(this, QStringLiteral("还没有 %1 的排名结果").arg(name));
        return false;
    }
    setWindowTitle(name + QStringLiteral(" · 竞争对手"));
    // Without a previous reading, the 之前 label says so, and Moved leaves every row blank.
    const bool earlier = competitors->Previous.has_value();
    lblDays->setText(QStringLiteral("现在：%1　之前：%2")
                         .arg(QString::fromStdString(competitors->Latest.Day),
                              earlier ? QString::fromStdString(competitors->Previous->Day)
                                      : QStringLiteral("没有更早的记录")));
    // Cleared first because the dialog is reused and would otherwise keep rows from an earlier
    // keyword.
    lvHosts->clear();
    for (const TCompetitor& host : competitors->Hosts) {
        // Only the host is tested against the keyword's match rule; the other two parts are passed
        // empty.
        const bool mine = AKeyword.Match.Matches({{}, host.Host, {}});
        auto* item = new QTreeWidgetItem(
            lvHosts, {QString::fromStdString(host.Host), Place(host.Now), Place(host.Before),
                      Moved(host, earlier), mine ? QStringLiteral("本站") : QString()});
        if (mine)
            MarkOwnRow(*item);
    }
    show();
    raise();
    activateWindow();
    return true;
}

} // namespace vesk
