#include "core/engine/DataBase.h"

#include "core/app/Helpers.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace vesk {

const std::array<TListColumn, 13>& SiteListColumns() {
    static const std::array<TListColumn, 13> columns{{
        {"", 20, ""},
        {"ID", 45, "ID"},
        {"网站域名", 140, "WEBSITE"},
        {"日期", 130, "TIME"},
        {"百度收录", 80, "BAIDU"},
        {"百度反向链接", 80, "BAIDUF"},
        {"谷歌收录", 80, "GOOGLE"},
        {"谷歌反向链接", 80, "GOOGLEF"},
        {"百度最近一天收录", 80, "BAIDULAST"},
        {"PR", 30, "GOOGLEPR"},
        {"Alexa", 80, "ALEXA"},
        {"搜狗收录", 80, "SOGOU"},
        {"搜狗反向链接", 80, "SOGOUF"},
    }};
    return columns;
}

std::string FigureText(const TMetric& AMetric, std::int64_t AValue,
                       std::optional<std::int64_t> AChange) {
    if (!AChange || AValue == -1)
        return MetricText(AValue);
    // The arrow tells a gain from a loss (a rank that fell is a gain); the number is the change
    // of the figure, as every file and alert rule takes it, so a rank's sign, which goes against
    // its arrow, is always written.
    const bool gain = AMetric.SmallerIsBetter ? *AChange <= 0 : *AChange >= 0;
    return ArrowText(AValue, *AChange, gain, AMetric.SmallerIsBetter);
}

std::string ArrowText(std::int64_t AValue, std::int64_t AChange, bool AGain, bool ASigned) {
    return std::to_string(AValue) + (AGain ? "↑" : "↓") + (ASigned && AChange > 0 ? "+" : "") +
           std::to_string(AChange);
}

std::string MetricCellText(const TMetric& AMetric, const TSearchDataItem& AItem) {
    if (AMetric.Outcome(AItem).Kind == ocFailed)
        return std::string(kFailedText);
    return GroupThousands(FigureText(AMetric, AMetric.Value(AItem), AMetric.ShownChange(AItem)));
}

std::vector<std::string> SiteRowTexts(const TSearchDataItem& AItem) {
    std::vector<std::string> texts(SiteListColumns().size() - 1);
    texts[0] = std::to_string(AItem.ID());
    texts[1] = AItem.WebSite();
    texts[2] = DateText(AItem.Time());
    for (const TMetric& metric : Metrics())
        texts[static_cast<size_t>(metric.Column - 1)] = MetricCellText(metric, AItem);
    return texts;
}

std::vector<std::string> SiteRowHints(const TSearchDataItem& AItem) {
    std::vector<std::string> hints(SiteListColumns().size() - 1);
    for (const TMetric& metric : Metrics())
        if (const TMetricOutcome& outcome = metric.Outcome(AItem); outcome.Kind == ocFailed)
            hints[static_cast<size_t>(metric.Column - 1)] = outcome.FailureText();
    return hints;
}

void TDataBase::Clear() {
    auto lock = Locked();
    FList.clear();
    FIndexed = false;
}

void TDataBase::Appended(int Index) {
    if (!FIndexed)
        return;
    const TSearchDataItemPtr& item = FList[static_cast<size_t>(Index)];
    FIndexOfName.emplace(LowerAscii(item->WebSite()), Index);
    FIndexOfItem.emplace(item.get(), Index);
    FLargestID = std::max(FLargestID, item->ID());
}

void TDataBase::MakeIndex() {
    FIndexOfName.clear();
    FIndexOfItem.clear();
    FIndexOfName.reserve(FList.size());
    FIndexOfItem.reserve(FList.size());
    FLargestID = 0;
    FIndexed = true;
    for (size_t i = 0; i < FList.size(); ++i)
        Appended(static_cast<int>(i));
}

int TDataBase::FirstIndexOf(const std::string& AWebSite,
                            const std::function<bool(const TSearchDataItem&)>& AWanted) {
    auto lock = Locked();
    if (!FIndexed)
        MakeIndex();
    int first = -1;
    const auto [begin, end] = FIndexOfName.equal_range(LowerAscii(AWebSite));
    for (auto entry = begin; entry != end; ++entry)
        if ((first < 0 || entry->second < first) &&
            (!AWanted || AWanted(*FList[static_cast<size_t>(entry->second)])))
            first = entry->second;
    return first;
}

int TDataBase::Add(int AID, const std::string& AWebSite, TDateTime ATime, std::int64_t ABaidu,
                   std::int64_t ABaiduF, std::int64_t ABaiduLast, std::int64_t AGoogle,
                   std::int64_t AGoogleF, std::int64_t AGooglePR, std::int64_t AAlexa,
                   std::int64_t ASogou, std::int64_t ASogouF) {
    auto item = std::make_shared<TSearchDataItem>();
    item->SetID(AID);
    item->SetWebSite(AWebSite);
    item->SetTime(ATime);
    item->SetBaidu(ABaidu);
    item->SetBaiduF(ABaiduF);
    item->SetBaiduLast(ABaiduLast);
    item->SetGoogle(AGoogle);
    item->SetGoogleF(AGoogleF);
    item->SetGooglePR(AGooglePR);
    item->SetAlexa(AAlexa);
    item->SetSogou(ASogou);
    item->SetSogouF(ASogouF);
    auto lock = Locked();
    FList.push_back(std::move(item));
    Appended(static_cast<int>(FList.size()) - 1);
    return static_cast<int>(FList.size()) - 1;
}

int TDataBase::Add(const std::string& AWebSite) {
    // One lock hold from reading the count to the append, so no other thread sees the list
    // between the removal of the older record and the arrival of the new one.
    auto lock = Locked();
    auto item = std::make_shared<TSearchDataItem>();
    // An ID that no listed site has: rows, batches and exported rows are told apart by it.
    if (!FIndexed)
        MakeIndex();
    item->SetID(FLargestID + 1);
    item->SetWebSite(AWebSite);
    item->SetTime(Now());
    for (const TMetric& metric : Metrics())
        metric.SetValue(*item, -1);
    if (const int old = IndexOfNow(AWebSite); old >= 0)
        Delete(old);
    FList.push_back(std::move(item));
    Appended(static_cast<int>(FList.size()) - 1);
    return static_cast<int>(FList.size()) - 1;
}

TSearchDataItemPtr TDataBase::GetItem(int Index) {
    auto lock = Locked();
    if (Index < 0 || Index >= static_cast<int>(FList.size()))
        return nullptr;
    return FList[static_cast<size_t>(Index)];
}

int TDataBase::IndexOf(const std::string& AWebSite) {
    return FirstIndexOf(AWebSite, {});
}

int TDataBase::IndexOfItem(const TSearchDataItemPtr& AItem) {
    auto lock = Locked();
    if (!FIndexed)
        MakeIndex();
    const auto found = FIndexOfItem.find(AItem.get());
    return found == FIndexOfItem.end() ? -1 : found->second;
}

int TDataBase::IndexOfNow(const std::string& AWebSite) {
    constexpr std::chrono::milliseconds day = std::chrono::hours(24);
    const TDateTime now = Now();
    return FirstIndexOf(AWebSite, [&](const TSearchDataItem& AItem) {
        return std::chrono::abs(now - AItem.Time()) < day;
    });
}

void TDataBase::Delete(int Value) {
    // Locked although only the main thread removes records: workers look records up meanwhile.
    auto lock = Locked();
    CheckIndex(Value);
    FList.erase(FList.begin() + Value);
    FIndexed = false;
}

void TDataBase::DeleteWebsite(const std::string& AName) {
    auto lock = Locked();
    if (const int index = IndexOf(AName); index >= 0)
        Delete(index);
}

void TDataBase::ShowItems(TListView& AListItems) {
    auto lock = Locked();
    TListViewUpdate update(AListItems);
    AListItems.Clear();
    for (const TSearchDataItemPtr& item : FList) {
        const int row =
            AListItems.AddRow(std::to_string(item->ID()), item->StateIndex(), SiteRowTexts(*item));
        // A new row has no hints: only a site with a failed metric needs its own, which spares
        // a list of many sites a list of empty texts for each.
        const std::vector<std::string> hints = SiteRowHints(*item);
        if (std::any_of(hints.begin(), hints.end(),
                        [](const std::string& h) { return !h.empty(); }))
            AListItems.SetRowHints(row, hints);
    }
}

void TDataBase::ListSort(const std::string& AName, int ADesc) {
    if (ADesc != 1 && ADesc != -1)
        return;
    std::function<bool(const TSearchDataItem&, const TSearchDataItem&)> less;
    const auto by = [](auto AKey) {
        return [AKey](const TSearchDataItem& a, const TSearchDataItem& b) {
            return AKey(a) < AKey(b);
        };
    };
    if (SameText(AName, "ID"))
        less = by([](const TSearchDataItem& item) { return std::int64_t{item.ID()}; });
    else if (SameText(AName, "TIME"))
        less = by([](const TSearchDataItem& item) {
            return static_cast<std::int64_t>(item.Time().time_since_epoch().count());
        });
    else if (SameText(AName, "WEBSITE"))
        // Letter case aside, as the list matches domains.
        less = by([](const TSearchDataItem& item) { return LowerAscii(item.WebSite()); });
    else if (const TMetric* metric = FindMetric(AName))
        less = by([metric](const TSearchDataItem& item) { return metric->Value(item); });
    else
        return;
    // Whole records move, change fields included, under one lock hold: a merge looks its
    // record up by domain under the same lock, so it never sees a half-sorted list.
    auto lock = Locked();
    std::stable_sort(FList.begin(), FList.end(),
                     [&](const TSearchDataItemPtr& a, const TSearchDataItemPtr& b) {
                         return ADesc == 1 ? less(*a, *b) : less(*b, *a);
                     });
    FIndexed = false;
}

} // namespace vesk
