#pragma once
// The words of a run's alerts in the window's notice: one line each, with the figures, changes
// and signs that vesk-cli prints for the same alerts.

#include "core/frame/Alerts.h"

#include <QString>
#include <vector>

namespace vesk {

// "example.com 百度收录 12,000 → 10,000（-2,000，-16.7%）", "关键词 'xx' 百度 3 → 11（-8）",
// "关键词 'xx' 百度 3 → 前50名内没有", "example.com 谷歌收录 失败：HTTP 404".
QString AlertLine(const TAlert& AAlert);

// The summary of a notice of AAlerts: "统计结束：3 条报警".
QString AlertSummary(const std::vector<TAlert>& AAlerts);
// Its body: the first few lines, then "… 还有 N 条".
QString AlertBody(const std::vector<TAlert>& AAlerts);

} // namespace vesk
