#include "gui/AlertNotices.h"

#include "core/app/Helpers.h"
#include "core/engine/DataBase.h"
#include "gui/MessageBoxes.h"
#include "gui/PositionChart.h"
#include "gui/QtText.h"

#include <QStringList>

namespace vesk {
namespace {

// A notice shows this many alerts; the rest are counted.
constexpr size_t kMostLines = 5;

// A figure grouped as the site list shows it: "12,000".
QString Figure(std::int64_t AValue) {
    return Text(GroupThousands(std::to_string(AValue)));
}

} // namespace

QString AlertLine(const TAlert& AAlert) {
    const QString subject =
        AAlert.Metric ? QStringLiteral("%1 %2").arg(
                            Text(AAlert.Site),
                            Text(std::string(SiteListColumns()[AAlert.Metric->Column].Caption)))
                      : QStringLiteral("关键词 '%1' %2")
                            .arg(Text(AAlert.Keyword), EngineCaption(AAlert.Engine));
    switch (AAlert.Kind) {
    case TAlert::akFailed:
        return subject + QStringLiteral(" 失败：") + CoreText(AAlert.Reason);
    case TAlert::akLost:
        return subject + QStringLiteral(" %1 → 前%2名内没有").arg(AAlert.Before).arg(AAlert.Depth);
    case TAlert::akChange:
        break;
    }
    if (!AAlert.Metric)
        return subject + QStringLiteral(" %1 → %2").arg(AAlert.Before).arg(AAlert.After);
    // The change first, as a notice's line is read at a glance: "−12.5%", or "+1,500" where the
    // earlier figure was 0; then the figures it is between.
    QString change = AAlert.Percent ? Text(PercentText(*AAlert.Percent))
                                    : (AAlert.Change > 0 ? QStringLiteral("+") : QString()) +
                                          Figure(AAlert.Change);
    if (change.startsWith(QLatin1Char('-')))
        change.replace(0, 1, QChar(0x2212));
    return subject + QStringLiteral(" %1（%2 → %3）")
                         .arg(change, Figure(AAlert.Before), Figure(AAlert.After));
}

QString AlertSummary(const std::vector<TAlert>& AAlerts) {
    return QStringLiteral("统计结束：%1 条报警").arg(AAlerts.size());
}

QString AlertBody(const std::vector<TAlert>& AAlerts) {
    QStringList lines;
    for (size_t i = 0; i < AAlerts.size() && i < kMostLines; ++i)
        lines << AlertLine(AAlerts[i]);
    if (AAlerts.size() > kMostLines)
        lines << QStringLiteral("… 还有 %1 条").arg(AAlerts.size() - kMostLines);
    return lines.join(QLatin1Char('\n'));
}

} // namespace vesk
