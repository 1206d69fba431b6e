#pragma once
// Outcomes of rank queries and local times, as the tests of kept positions write them.

#include "core/engine/SearchDataItem.h"
#include "core/rank/RankCount.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::test {

// A local time written "yyyy-mm-dd hh:mm:ss".
inline TDateTime At(const std::string& LocalText) {
    TDateTime value{};
    EXPECT_TRUE(TryStrToDateTime(LocalText, value)) << LocalText;
    return value;
}

// Found at APosition of the top 50, on the pages it took.
inline TRankOutcome Found(int APosition, std::string AUrl = "https://a.com/") {
    TRankOutcome outcome;
    outcome.Kind = TRankOutcome::roFound;
    outcome.Position = APosition;
    outcome.Url = std::move(AUrl);
    outcome.Depth = 50;
    outcome.PagesRead = (APosition + 9) / 10;
    return outcome;
}

inline TRankOutcome NotFound(int ADepth = 50) {
    TRankOutcome outcome;
    outcome.Kind = TRankOutcome::roNotFound;
    outcome.Depth = ADepth;
    outcome.PagesRead = ADepth / 10;
    return outcome;
}

inline TRankOutcome Failed(std::string AReason) {
    TRankOutcome outcome;
    outcome.Reason = std::move(AReason);
    return outcome;
}

} // namespace vesk::test
