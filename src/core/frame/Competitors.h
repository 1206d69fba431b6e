#pragma once
// Who else stands in a keyword's first results on one engine, and how that changed: the top
// hosts of the latest reading beside those of the previous day it was read.

#include "core/store/PositionStore.h"

#include <optional>
#include <string>
#include <vector>

namespace vesk {

// A host of either reading, with its place (from 1) in each; none where it was not in the top.
struct TCompetitor {
    std::string Host;
    std::optional<int> Now;
    std::optional<int> Before;
};

struct TCompetitors {
    // The latest row that read the top hosts.
    TPositionRow Latest;
    // The latest row of an earlier day that read them; none when no earlier day did.
    std::optional<TPositionRow> Previous;
    // The hosts of Latest in their order, then those of Previous that left; a host listed
    // twice counts at its first place; a result that named no host is left out.
    std::vector<TCompetitor> Hosts;
};

// From AHistory, one keyword's rows on one engine by day (KeywordHistory). A failed query reads
// no top: its rows are passed over. None when no row read one.
std::optional<TCompetitors> CompareCompetitors(const std::vector<TPositionRow>& AHistory);

} // namespace vesk
