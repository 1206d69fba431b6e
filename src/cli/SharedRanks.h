#pragma once
// Keyword positions in a run shared among machines (run --shared --ranks): the keyword items
// a machine lays out, and the whole run's positions once it has ended.

#include "cli/CliSession.h"
#include "core/frame/Positions.h"
#include "core/team/SharedRun.h"

#include <optional>
#include <string>
#include <vector>

namespace vesk::cli {

// Every listed site's keywords, each on its own engines or on every rank definition of this
// machine; nullopt without --ranks, when this machine takes no keyword.
std::optional<std::vector<TRunItem>> SharedRankItems(TSession& Session, const TOptions& Options);

// The whole run's positions, one row per site, keyword and engine, with the change against the
// latest position stored before the run's day and the best position known, for `rank`'s
// printing; on stderr the part this machine (AOwner) ran.
std::vector<TKeywordPosition> SharedPositions(TSession& Session,
                                              const std::vector<TRunOutcome>& AOutcomes,
                                              const std::string& AOwner);

} // namespace vesk::cli
