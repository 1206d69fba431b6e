/*
 * Turns history-store rows into records of the inherited list and search items into per-day saves
 * and failure records for the store, then fills the list view and chart from what it loads. Each
 * load clears the list first, so the list only holds the latest load. Saves ask the store for
 * every observation's day in one call and then consume those days in exactly the order they were
 * collected, so the two loops must walk items and metrics alike.
 */
#include "core/history/HistoryData.h"

#include "core/store/SqliteStore.h"

#include <algorithm>
#include <map>

namespace vesk {

// FOwnStore is declared before FStore, so it is built first and *FOwnStore is valid when FStore
// binds to it.
THistoryData::THistoryData(TListView& ADatalv, TQuery& AQuery, TChartView& AChart)
    : FDatalv(ADatalv), FOwnStore(std::make_unique<TSqliteStore>(AQuery, kHistoryDatabaseName)),
      FStore(*FOwnStore), FChart(AChart) {}

THistoryData::THistoryData(TListView& ADatalv, THistoryStore& AStore, TChartView& AChart)
    : FDatalv(ADatalv), FStore(AStore), FChart(AChart) {}

// The store made over the shared query closes it.
THistoryData::~THistoryData() = default;

void THistoryData::AddRow(const THistoryRow& ARow) {
    const TFigures& f = ARow.Figures;
    // The nine figures are passed to Add in metric index order, 0 to 8.
    Add(ARow.ID, ARow.WebSite, ARow.Time, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
}

void THistoryData::LoadFromName(const std::string& AName) {
    Clear();
    for (const THistoryRow& row : FStore.Rows(AName))
        AddRow(row);
}

void THistoryData::LoadNewRecord(const std::string& AWebSite) {
    Clear();
    if (const std::optional<TLatestFigures> latest = FStore.Latest(AWebSite))
        AddRow(latest->Row);
}

std::vector<std::vector<const TMetric*>>
THistoryData::MetricsStoredOn(const std::vector<std::string>& AWebSites, TDateTime ADay) {
    // One time in gives one day back; each metric counts only when its latest figure's day string
    // equals that day.
    const std::string day = FStore.DaysOf({ADay}).front();
    std::vector<std::vector<const TMetric*>> stored;
    for (const std::optional<TLatestFigures>& latest : FStore.LatestOf(AWebSites)) {
        std::vector<const TMetric*>& metrics = stored.emplace_back();
        for (const TMetric& metric : Metrics())
            if (latest && latest->FigureDays[static_cast<size_t>(metric.Index)] == day)
                metrics.push_back(&metric);
    }
    return stored;
}

std::vector<TDaySave> THistoryData::DaySavesOf(const std::vector<TSearchDataItem>& AItems) {
    // Every observation's day, asked of the store at once: a team's database counts the days of
    // its own time zone.
    std::vector<TDateTime> times;
    for (const TSearchDataItem& item : AItems)
        for (const TMetric& metric : Metrics())
            if (const TMetricOutcome& outcome = metric.Outcome(item); outcome.Observed())
                times.push_back(outcome.Time);
    const std::vector<std::string> days = FStore.DaysOf(times);
    std::vector<TDaySave> saves;
    size_t next = 0;
    for (const TSearchDataItem& item : AItems) {
        // One save for each day the item observed on, dated at its latest observation of
        // that day, holding the figures observed that day.
        std::map<std::string, TDaySave> byDay;
        for (const TMetric& metric : Metrics()) {
            const TMetricOutcome& outcome = metric.Outcome(item);
            if (!outcome.Observed())
                continue;
            // days holds one entry per observed outcome, in the item-then-metric order of the
            // first loop; next walks it in step, and at() throws if the store returned fewer days
            // than asked. A run with observations at 23:50 and 00:10 lands on two keys and so
            // gives two saves, in day order from the map.
            auto [entry, first] = byDay.try_emplace(days.at(next++));
            TDaySave& save = entry->second;
            if (first)
                save = {item.WebSite(), outcome.Time, {}};
            // Of several observations on one day, the save takes the latest time, and each metric
            // writes its own slot.
            save.Time = std::max(save.Time, outcome.Time);
            save.Figures[static_cast<size_t>(metric.Index)] = metric.Value(item);
        }
        for (auto& [day, save] : byDay)
            saves.push_back(std::move(save));
    }
    return saves;
}

bool THistoryData::SaveItemToDB(const TSearchDataItem& AItem) {
    // Sites is above zero only when the item had at least one observed figure.
    return SaveItemsToDB({AItem}).Sites > 0;
}

TSavedFigures THistoryData::SaveItemsToDB(const std::vector<TSearchDataItem>& AItems) {
    // All day saves go to the store before any failure is collected; counting and failures are
    // independent, as a metric may be observed and failed-now at once.
    FStore.SaveDays(DaySavesOf(AItems));
    TSavedFigures saved;
    std::vector<TFailureSave> failures;
    for (const TSearchDataItem& item : AItems) {
        int figures = 0;
        for (const TMetric& metric : Metrics()) {
            const TMetricOutcome& outcome = metric.Outcome(item);
            figures += outcome.Observed() ? 1 : 0;
            if (outcome.FailedNow())
                failures.push_back({item.WebSite(), &metric, outcome.Time, outcome.Reason});
        }
        saved.Sites += figures > 0 ? 1 : 0;
        saved.Figures += figures;
    }
    FStore.SaveFailures(failures);
    return saved;
}

std::vector<std::optional<TSearchDataItem>>
THistoryData::FiguresAsOf(const std::vector<TSiteDay>& ASiteDays) {
    std::vector<std::optional<TSearchDataItem>> items;
    items.reserve(ASiteDays.size());
    // The store answers one entry per site-day in the order asked, so items stays aligned with
    // ASiteDays; a nullopt leaves its slot empty.
    for (const std::optional<TFigures>& figures : FStore.FiguresAsOf(ASiteDays)) {
        std::optional<TSearchDataItem>& item = items.emplace_back();
        if (!figures)
            continue;
        item.emplace();
        for (const TMetric& metric : Metrics())
            metric.SetValue(*item, (*figures)[static_cast<size_t>(metric.Index)]);
    }
    return items;
}

void THistoryData::ForEachRow(const std::string& AFrom, const std::string& ATo,
                              const std::function<void(const TSearchDataItem&)>& AEach) {
    FStore.ForEachRow(AFrom, ATo, [&](const THistoryRow& ARow) {
        TSearchDataItem row;
        row.SetID(ARow.ID);
        row.SetWebSite(ARow.WebSite);
        row.SetTime(ARow.Time);
        for (const TMetric& metric : Metrics())
            metric.SetValue(row, ARow.Figures[static_cast<size_t>(metric.Index)]);
        AEach(row);
    });
}

void THistoryData::DeleteRecord(int ARow) {
    const std::string caption = FDatalv.RowCaption(ARow);
    int index = 0;
    TSearchDataItemPtr record;
    // GetItem returns null past the last record, which ends the search with record null.
    for (; (record = GetItem(index)); ++index)
        if (std::to_string(record->ID()) == caption)
            break;
    if (!record)
        return;
    // The record leaves the list, then the store, then the view; record still holds the ID after
    // Delete.
    Delete(index);
    FStore.DeleteRow(record->ID());
    FDatalv.DeleteRow(ARow);
}

void THistoryData::DeleteWebsite(const std::string& AName) {
    FStore.DeleteSite(AName);
}

int THistoryData::StoredRowCount(const std::string& AName) {
    return FStore.RowCount(AName);
}

void THistoryData::ShowItems(const std::string& AName) {
    FDatalv.Clear();
    TListViewUpdate update(FDatalv);
    LoadFromName(AName);
    // The list is held locked while it is read; inserting each row at position 0 puts the last
    // record on top.
    auto lock = Locked();
    for (int i = 0; i < Count(); ++i) {
        const TSearchDataItemPtr item = GetItem(i);
        std::vector<std::string> cells = SiteRowTexts(*item);
        cells[0] = std::to_string(i + 1); // the running number, not the stored ID
        FDatalv.InsertRow(0, std::to_string(item->ID()), 0, cells);
    }
}

void THistoryData::ShowChart(const std::string& AWebSite, const std::string& AUrl) {
    ShowSitesChart({AWebSite}, AUrl);
}

void THistoryData::ShowSitesChart(const std::vector<std::string>& AWebSites,
                                  const std::string& AUrl) {
    const std::string title = FChart.Title();
    // With no line break find_first_of gives npos and substr keeps the whole title.
    const std::string caption = title.substr(0, title.find_first_of("\r\n"));
    FChart.SetTitle(AWebSites.size() == 1 ? AWebSites.front() + " " + caption : caption);
    FChart.Clear();
    const TMetric* metric = FindMetric(AUrl);
    // The title is set and the chart cleared before this check, so an unknown key leaves an empty
    // chart behind.
    if (!metric)
        throw EDatabaseError("Field '" + AUrl + "' not found");
    FChart.SetReversed(metric->SmallerIsBetter);
    for (const std::string& site : AWebSites) {
        FChart.AddLine(site);
        for (const TChartRow& row : FStore.ChartRows(site, *metric)) {
            // A -1 figure ends the current segment instead of plotting a point.
            if (row.Figure == -1)
                FChart.BreakLine();
            else
                FChart.AddPoint(row.Time, row.Figure);
        }
    }
}

} // namespace vesk
