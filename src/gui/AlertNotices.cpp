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

// Figures read better grouped ("12,000"); positions are small.
QString Number(std::int64_t AValue, bool AGrouped) {
    const std::string digits = std::to_string(AValue);
    return Text(AGrouped ? GroupThousands(digits) : digits);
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
    const bool grouped = AAlert.Metric != nullptr;
    // The change with its sign, as the site list and vesk-cli write it: "+5", "-2,000".
    QString change =
        (AAlert.Change > 0 ? QStringLiteral("+") : QString()) + Number(AAlert.Change, grouped);
    if (AAlert.Percent)
        change += QStringLiteral("，") + Text(PercentText(*AAlert.Percent));
    return subject +
           QStringLiteral(" %1 → %2（%3）")
               .arg(Number(AAlert.Before, grouped), Number(AAlert.After, grouped), change);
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
