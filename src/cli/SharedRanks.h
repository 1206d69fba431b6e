#pragma once
// Keyword positions in a run shared among machines (run --shared --ranks): the keyword items
// a machine lays out, and the whole run's positions once it has ended.

#include "cli/CliSession.h"
#include "core/team/SharedRun.h"

#include <optional>
#include <string>
#include <vector>

namespace vesk::cli {

// Every listed site's keywords, each on its own engines or on every rank definition of this
// machine; nullopt without --ranks, when this machine takes no keyword.
std::optional<std::vector<TRunItem>> SharedRankItems(TSession& Session, const TOptions& Options);

// After the figures: one row per site, keyword and engine of the whole run, with its change
// against the latest position stored before the run's day and the best position known. Then,
// on stderr, the part this machine (AOwner) ran and one line per failed keyword query.
void PrintSharedPositions(TSession& Session, const TOptions& Options,
                          const std::vector<TRunOutcome>& AOutcomes, const std::string& AOwner);

} // namespace vesk::cli
