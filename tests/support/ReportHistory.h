#pragma once
// A history for the report's tests: three sites with ten days of figures in November 2026, a
// row without one figure, failed queries, keyword positions, and a keyword and a reason that
// would break a page written without care.

#include "core/store/HistoryStore.h"
#include "support/RankOutcomes.h"

#include <map>
#include <string>
#include <vector>

namespace vesk::test {

inline const std::string kHostileKeyword = "<script>alert(\"k\")</script> & 'q'";
inline const std::string kHostileReason = "<script>bad()</script> \"quoted\" & more";

// The points each chart of the period 2026-11-01 to 2026-11-10 holds, by site and metric key.
inline const std::map<std::string, std::map<std::string, int>> kReportPoints{
    {"a.example", {{"baidu", 4}, {"google", 5}, {"alexa", 5}}},
    {"b.example", {{"baidu", 2}}},
};

inline void StoreReportHistory(THistoryStore& AStore) {
    const auto save = [&](const std::string& ASite, const std::string& ADay,
                          const std::map<std::string, std::int64_t>& AFigures) {
        TObservedFigures figures;
        for (const auto& [key, figure] : AFigures)
            figures[static_cast<size_t>(FindMetric(key)->Index)] = figure;
        AStore.SaveDay(ASite, At(ADay + " 09:00:00"), figures);
    };
    // baidu has no figure on the 3rd: a gap in its line.
    save("a.example", "2026-11-01", {{"baidu", 1000}, {"google", 500}, {"alexa", 9000}});
    save("a.example", "2026-11-02", {{"baidu", 1100}, {"google", 480}, {"alexa", 8500}});
    save("a.example", "2026-11-03", {{"google", 450}, {"alexa", 8000}});
    save("a.example", "2026-11-04", {{"baidu", 1200}, {"google", 400}, {"alexa", 7000}});
    save("a.example", "2026-11-06", {{"baidu", 1500}, {"google", 250}, {"alexa", 6000}});
    save("b.example", "2026-11-02", {{"baidu", 200}});
    save("b.example", "2026-11-05", {{"baidu", 190}});
    // Outside the period.
    save("a.example", "2026-10-20", {{"baidu", 1}});
    save("c.example", "2026-10-20", {{"baidu", 77}});
    AStore.SaveFailures({
        {"a.example", FindMetric("baidu"), At("2026-11-07 09:00:00"), "HTTP 503"},
        {"b.example", FindMetric("sogou"), At("2026-11-08 09:00:00"), kHostileReason},
    });

    TPositionStore& positions = AStore.Positions();
    positions.AddKeywords("a.example", {"seo tools", "blog"}, {}, {});
    positions.AddKeywords("b.example", {kHostileKeyword}, {}, {});
    positions.SavePositions({
        {"a.example", "seo tools", "baidu", At("2026-11-01 09:00:00"), Found(8)},
        {"a.example", "seo tools", "baidu", At("2026-11-03 09:00:00"), Found(5)},
        {"a.example", "seo tools", "baidu", At("2026-11-06 09:00:00"), Found(3)},
        {"a.example", "seo tools", "bing", At("2026-11-04 09:00:00"), Failed("HTTP 429")},
        {"a.example", "blog", "bing", At("2026-11-01 09:00:00"), Found(2)},
        {"a.example", "blog", "bing", At("2026-11-05 09:00:00"), NotFound(50)},
        {"b.example", kHostileKeyword, "baidu", At("2026-11-02 09:00:00"), Found(10)},
        {"b.example", kHostileKeyword, "baidu", At("2026-11-05 09:00:00"), Found(12)},
    });
}

} // namespace vesk::test
