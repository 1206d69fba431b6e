#pragma once
// The site list: an ordered list of shared site records under one re-entrant lock, with lookup
// by domain, the two forms of Add, removal, the fill of a list view and sorting. The current
// site list and the history list derive from it.

#include "core/engine/SearchDataItem.h"
#include "core/pool/Base_Thread.h"
#include "core/ui/ListView.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk {

using TSearchDataItemPtr = std::shared_ptr<TSearchDataItem>;

// A column of the site list view.
struct TListColumn {
    std::string_view Caption;
    int Width;                // initial width in pixels
    std::string_view SortKey; // what ListSort takes for a click on it; empty: sorts nothing
};

// The thirteen columns of the site list view: 0 the row caption (ID) with the state picture,
// 1 "ID", 2 domain, 3 date, 4 to 12 the metrics (TMetric::Column).
const std::array<TListColumn, 13>& SiteListColumns();

// What a metric cell of the site list shows for a failed query.
inline constexpr std::string_view kFailedText = "失败";

// A metric's cell: kFailedText when its latest query failed; "-" for no value (-1); the figure
// alone for PageRank, for a figure not queried since start-up and for the first figure of a
// metric (while the list compares with a chosen day: for a figure without one stored by then);
// otherwise the figure, then "↑" for a gain or "↓" for a loss, and the change: the figure less
// the earlier one (TMetric::ShownChange), as CSV, JSON, the workbook and alert rules give it. For a
// rank (Alexa) a smaller number is the gain and the change carries its sign: 120 with change -5
// reads 120↑-5, with 5 reads 120↓+5. Thousands are grouped as vesk-cli's tables group them
// (GroupThousands): 25,150,000,000↑20.
std::string MetricCellText(const TMetric& AMetric, const TSearchDataItem& AItem);
// The same for a figure and its change, when one is known: "-" for -1, the figure alone without
// a change, else the figure with the arrow of a gain or a loss.
std::string FigureText(const TMetric& AMetric, std::int64_t AValue,
                       std::optional<std::int64_t> AChange);
// AValue, an arrow up for a gain or down for a loss, and the change, with its sign written
// even when positive when ASigned: "3↑+5".
std::string ArrowText(std::int64_t AValue, std::int64_t AChange, bool AGain, bool ASigned);

// The texts of columns 1 to 12 of a record's row: element k - 1 belongs to column k. Read it
// under the lock of the list holding the record.
std::vector<std::string> SiteRowTexts(const TSearchDataItem& AItem);
// The hints of the same columns: the reason of each failed metric, empty elsewhere.
std::vector<std::string> SiteRowHints(const TSearchDataItem& AItem);

// The lists never copy records; removing one only drops the list's reference, so a record
// stays valid for whoever still holds it (a worker in the middle of a merge, for instance).
//
// Thread use: a merge takes the lock (Locked()) before it looks the domain up and keeps it to
// the end of the merge; main-thread readers of record fields take it too. Every operation
// below takes the lock itself; it is re-entrant. A merge, for instance:
//   auto lock = List.Locked();
//   if (TSearchDataItemPtr item = List.GetItem(List.IndexOf(domain))) { ...fields... }
// A subclass that overrides one form of Add brings the other back with `using TDataBase::Add;`.
class TDataBase : public TBaseThreadList<TSearchDataItemPtr> {
public:
    // Drops every reference.
    void Clear() override;

    // Appends a record with StateIndex 0 and change fields 0; returns its index. No test for
    // the same domain is made.
    virtual int Add(int AID, const std::string& AWebSite, TDateTime ATime, std::int64_t ABaidu,
                    std::int64_t ABaiduF, std::int64_t ABaiduLast, std::int64_t AGoogle,
                    std::int64_t AGoogleF, std::int64_t AGooglePR, std::int64_t AAlexa,
                    std::int64_t ASogou, std::int64_t ASogouF);
    // Appends a record for a new site: ID one above the largest listed ID (so no two sites share
    // one after a removal), Time now, every metric -1. A record of the same domain made within
    // the last 24 hours leaves the list first. Returns the index.
    virtual int Add(const std::string& AWebSite);

    // The record at Index; nullptr outside 0 … Count() - 1.
    TSearchDataItemPtr GetItem(int Index);
    // The first record of the domain (ASCII letters compared ignoring case), or -1.
    int IndexOf(const std::string& AWebSite);
    // The index of the record itself (not of an equal one), or -1.
    int IndexOfItem(const TSearchDataItemPtr& AItem);
    // As IndexOf, counting only records whose Time lies less than 24 hours from now.
    int IndexOfNow(const std::string& AWebSite);
    // Removes the record at Value; std::out_of_range outside the list.
    void Delete(int Value);
    // Removes the first record of the domain, if any.
    void DeleteWebsite(const std::string& AName);

    // Replaces every row of the view by one row per record, in list order, with the texts and
    // hints of SiteRowTexts and SiteRowHints.
    void ShowItems(TListView& AListItems);
    // Reorders whole records by a sort key ("ID", "TIME", "WEBSITE" or a metric key, any case):
    // 1 ascending, -1 descending; equal keys keep their order. Domains compare with ASCII
    // letter case aside. Another key or direction moves nothing.
    void ListSort(const std::string& AName, int ADesc);

private:
    // IndexOf, IndexOfNow, IndexOfItem and the new site's ID of Add answer from tables made by
    // one walk over the list, so that the workers' look-ups of their sites, and an import of
    // many sites, cost the same per site however long the list is. Appends extend the tables;
    // removals, sorts and Clear drop them until the next look-up. A record's domain and ID do
    // not change while it is in a list.
    void Appended(int Index);
    void MakeIndex();
    // The smallest index of a record of the domain that AWanted accepts (any without it), or -1.
    int FirstIndexOf(const std::string& AWebSite,
                     const std::function<bool(const TSearchDataItem&)>& AWanted);

    bool FIndexed = false;
    // Domain in lower case -> the index of each record of it (a list may hold one twice).
    std::unordered_multimap<std::string, int> FIndexOfName;
    std::unordered_map<const TSearchDataItem*, int> FIndexOfItem;
    int FLargestID = 0;
};

} // namespace vesk
