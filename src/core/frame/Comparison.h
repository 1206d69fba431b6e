#pragma once
// What the site list's changes are measured against: the stored figures a run finds (the
// default), or each site's figures as they stood at the end of a chosen day, as
// `vesk-cli sites --compare` measures them.

#include "core/engine/SearchDataItem.h"

#include <optional>
#include <string>

namespace vesk {

class TVeskFrame;

// "7d", "30d" (days before today) or "YYYY-MM-DD": the day, as "YYYY-MM-DD"; nothing for any
// other text.
std::optional<std::string> CompareDay(const std::string& AText, TDateTime AToday);

// Every listed site's changes measured against its figures as they stood at the end of ADay
// ("YYYY-MM-DD"; THistoryData::FiguresAsOf, read at once for the whole list), and the list view
// refilled; empty ADay: against the stored figures again. Sites added later are measured
// against the stored figures.
void CompareList(TVeskFrame& AFrame, const std::string& ADay);

} // namespace vesk
