#pragma once
// Result pages of rank queries read again from the answer archive, as figures are (Reparse):
// a fixed rank definition is checked against what the engines really answered.

#include "core/archive/AnswerArchive.h"
#include "core/engine/Config.h"
#include "core/frame/VeskFrame.h"

#include <string>
#include <vector>

namespace vesk {

// The latest archived answer of every result page (each site, engine, keyword and page) of the
// local calendar day ADay, read again with AConfig's rank definitions. Metric names the page:
// "rank:bing \"green tea\" page 2"; Before and After are "read 10 results", "no results",
// "blocked: <address>" or "failed: <reason>". A page whose engine has no rank definition now is
// left out; a damaged one is listed with its Damage. Raises std::runtime_error when the file
// cannot be read.
std::vector<TReread> ReparseResultPages(const TAnswerArchive& AArchive, const TConfig& AConfig,
                                        const std::string& ADay);

} // namespace vesk
