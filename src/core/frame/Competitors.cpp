/*
 * Builds the competitor table of one keyword on one engine from its history, ordered by day. It
 * takes the newest row that read a top list and the newest such row of another day before it. It
 * then merges both tops into one host list with each host's place in each.
 */
#include "core/frame/Competitors.h"

#include <algorithm>

namespace vesk {

namespace {

// The place of each host of ATop (from 1), at its first appearance.
void Place(const std::vector<std::string>& ATop, std::vector<TCompetitor>& AHosts,
           std::optional<int> TCompetitor::*APlace) {
    // The place is the index plus one in the whole top, so an empty entry still takes up its place
    // number.
    for (size_t i = 0; i < ATop.size(); ++i) {
        if (ATop[i].empty())
            continue;
        auto host = std::find_if(AHosts.begin(), AHosts.end(),
                                 [&](const TCompetitor& A) { return A.Host == ATop[i]; });
        if (host == AHosts.end())
            host = AHosts.insert(AHosts.end(), TCompetitor{ATop[i], {}, {}});
        // Only the first appearance sets a place; a later duplicate of the same host leaves it.
        if (!((*host).*APlace))
            (*host).*APlace = static_cast<int>(i) + 1;
    }
}

} // namespace

std::optional<TCompetitors> CompareCompetitors(const std::vector<TPositionRow>& AHistory) {
    const auto read = [](const TPositionRow& ARow) { return !ARow.Outcome.Top.empty(); };
    const auto latest = std::find_if(AHistory.rbegin(), AHistory.rend(), read);
    if (latest == AHistory.rend())
        return std::nullopt;
    TCompetitors competitors{*latest, std::nullopt, {}};
    // The search starts at the latest row itself, but the day test passes over it and every other
    // row of that day.
    const auto previous = std::find_if(latest, AHistory.rend(), [&](const TPositionRow& ARow) {
        return read(ARow) && ARow.Day != latest->Day;
    });
    if (previous != AHistory.rend())
        competitors.Previous = *previous;
    // Now is placed first, so hosts keep the latest order and those only in Previous are appended
    // after them.
    Place(latest->Outcome.Top, competitors.Hosts, &TCompetitor::Now);
    if (competitors.Previous)
        Place(competitors.Previous->Outcome.Top, competitors.Hosts, &TCompetitor::Before);
    return competitors;
}

} // namespace vesk
