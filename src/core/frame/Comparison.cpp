/*
 * Chooses the day the site list's changes are measured against and stores that day's figures on
 * each record. CompareDay turns "Nd" or a real calendar date into a day text. CompareList takes
 * the list's records under the lock, reads the stored figures of all sites in one call without the
 * lock, then sets each metric outcome's ComparedWith under the lock again and refreshes the view.
 */
#include "core/frame/Comparison.h"

#include "core/frame/VeskFrame.h"
#include "core/sql/Query.h"

#include <chrono>
#include <regex>

namespace vesk {

std::optional<std::string> CompareDay(const std::string& AText, TDateTime AToday) {
    static const std::regex days(R"(([1-9][0-9]{0,3})d)");
    static const std::regex date(R"(\d{4}-\d{2}-\d{2})");
    std::smatch match;
    if (std::regex_match(AText, match, days))
        return DateTimeToSQL(AToday - std::chrono::days(std::stoi(match[1].str()))).substr(0, 10);
    TDateTime parsed{};
    // The round trip refuses a text that parses to a different day, such as a day past the end of
    // its month.
    if (std::regex_match(AText, date) && TryStrToDateTime(AText, parsed) &&
        DateTimeToSQL(parsed).substr(0, 10) == AText)
        return AText;
    return std::nullopt;
}

void CompareList(TVeskFrame& AFrame, const std::string& ADay) {
    TSearchDataFrame& search = AFrame.Search();
    std::vector<TSearchDataItemPtr> sites;
    std::vector<TSiteDay> siteDays;
    {
        auto lock = search.Locked();
        for (int i = 0; i < search.Count(); ++i) {
            // Records are taken in list order, so stored[i] below belongs to sites[i].
            sites.push_back(search.GetItem(i));
            siteDays.push_back({sites.back()->WebSite(), ADay});
        }
    }
    // Read without the list's lock: the workers of a run merge into the records meanwhile.
    const std::vector<std::optional<TSearchDataItem>> stored =
        ADay.empty() ? std::vector<std::optional<TSearchDataItem>>(sites.size())
                     : AFrame.History().FiguresAsOf(siteDays);
    {
        auto lock = search.Locked();
        for (size_t i = 0; i < sites.size(); ++i)
            for (const TMetric& metric : Metrics()) {
                // A reset sends the metric back to its stored figures. -1 marks a site that had no
                // stored row by that day.
                std::optional<std::int64_t>& before = metric.Outcome(*sites[i]).ComparedWith;
                if (ADay.empty())
                    before.reset();
                else
                    before = stored[i] ? metric.Value(*stored[i]) : -1;
            }
    }
    search.ShowlvItems();
}

} // namespace vesk
