#include "core/history/HistoryData.h"

#include <algorithm>

namespace vesk {

namespace {

// A row of every column: the parameters :site, :riqi and one per metric key (":baidu").
std::string InsertSQL() {
    std::string columns = "WebSite, riqi";
    std::string values = ":site, :riqi";
    for (const TMetric& metric : Metrics()) {
        columns += ", " + std::string(metric.HistoryColumn);
        values += ", :" + std::string(metric.Key);
    }
    return "INSERT INTO DATA(" + columns + ") VALUES (" + values + ")";
}

// The calendar day of a date-time, as the history store writes it: "yyyy-mm-dd".
std::string DayOf(TDateTime AValue) {
    return DateTimeToSQL(AValue).substr(0, 10);
}

} // namespace

THistoryData::THistoryData(TListView& ADatalv, TQuery& AQuery, TChartView& AChart)
    : FDatalv(ADatalv), FQuery(AQuery), FChart(AChart) {}

THistoryData::~THistoryData() {
    FQuery.Close();
}

void THistoryData::ReadRow() {
    Add(static_cast<int>(FQuery.FieldByName("ID").AsInteger()),
        FQuery.FieldByName("WebSite").AsString(),
        FQuery.FieldByName("riqi").AsDateTime(), FQuery.FieldByName("Baidu").AsInteger(),
        FQuery.FieldByName("BaiduF").AsInteger(), FQuery.FieldByName("BaiduZj").AsInteger(),
        FQuery.FieldByName("Google").AsInteger(), FQuery.FieldByName("GoogleF").AsInteger(),
        FQuery.FieldByName("GooglePR").AsInteger(), FQuery.FieldByName("Alexa").AsInteger(),
        FQuery.FieldByName("Sogou").AsInteger(), FQuery.FieldByName("SogouF").AsInteger());
}

void THistoryData::ReadRows() {
    for (int i = FQuery.RecordCount(); i > 0; --i) {
        ReadRow();
        FQuery.Next();
    }
}

void THistoryData::LoadFromName(const std::string& AName) {
    Clear();
    FQuery.Close();
    FQuery.SetSQL("SELECT * FROM DATA WHERE WebSite = :site");
    FQuery.SetParam(":site", AName);
    FQuery.Open();
    ReadRows();
}

bool THistoryData::OpenLatest(const std::string& AWebSite) {
    FQuery.Close();
    // Table LATEST holds the site's latest row and latest known figures (Database.cpp).
    FQuery.SetSQL("SELECT * FROM LATEST WHERE WebSite = :site");
    FQuery.SetParam(":site", AWebSite);
    FQuery.Open();
    FQuery.First();
    return FQuery.RecordCount() > 0;
}

void THistoryData::LoadNewRecord(const std::string& AWebSite) {
    Clear();
    if (OpenLatest(AWebSite))
        ReadRow();
}

std::vector<const TMetric*> THistoryData::MetricsStoredOn(const std::string& AWebSite,
                                                          TDateTime ADay) {
    std::vector<const TMetric*> stored;
    if (!OpenLatest(AWebSite))
        return stored;
    const std::string day = DayOf(ADay);
    for (const TMetric& metric : Metrics()) {
        const std::string at =
            FQuery.FieldByName(std::string(metric.HistoryColumn) + "_riqi").AsString();
        if (at.substr(0, 10) == day)
            stored.push_back(&metric);
    }
    return stored;
}

bool THistoryData::SaveItemToDB(const TSearchDataItem& AItem) {
    TDateTime observedAt{};
    bool observed = false;
    for (const TMetric& metric : Metrics())
        if (const TMetricOutcome& outcome = metric.Outcome(AItem); outcome.Observed()) {
            observedAt = observed ? std::max(observedAt, outcome.Time) : outcome.Time;
            observed = true;
        }
    if (!observed)
        return false;
    const std::string day = DayOf(observedAt);

    TTransaction transaction(FQuery.Connection());
    // The day's rows: riqi's sortable text lies in [that day, the next day).
    static const std::string dayCondition =
        "WebSite = :site AND riqi >= date(:riqi) AND riqi < date(:riqi, '+1 day')";
    static const std::string dayRow =
        "SELECT * FROM DATA WHERE " + dayCondition + " ORDER BY riqi DESC, ID DESC LIMIT 1";
    static const std::string dayDelete = "DELETE FROM DATA WHERE " + dayCondition;
    FQuery.Close();
    FQuery.SetSQL(dayRow);
    FQuery.SetParam(":site", AItem.WebSite());
    FQuery.SetParam(":riqi", observedAt);
    FQuery.Open();
    std::vector<std::int64_t> figures;
    for (const TMetric& metric : Metrics()) {
        const TMetricOutcome& outcome = metric.Outcome(AItem);
        if (outcome.Observed() && DayOf(outcome.Time) == day)
            figures.push_back(metric.Value(AItem));
        else if (FQuery.RecordCount() > 0)
            figures.push_back(FQuery.FieldByName(std::string(metric.HistoryColumn)).AsInteger());
        else
            figures.push_back(-1);
    }

    FQuery.Close();
    FQuery.SetSQL(dayDelete);
    FQuery.SetParam(":site", AItem.WebSite());
    FQuery.SetParam(":riqi", observedAt);
    FQuery.ExecSQL();

    static const std::string insert = InsertSQL();
    FQuery.Close();
    FQuery.SetSQL(insert);
    FQuery.SetParam(":site", AItem.WebSite());
    FQuery.SetParam(":riqi", observedAt);
    for (const TMetric& metric : Metrics())
        FQuery.SetParam(std::string(":").append(metric.Key), figures[static_cast<size_t>(metric.Index)]);
    FQuery.ExecSQL();
    transaction.Commit();
    return true;
}

void THistoryData::DeleteRecord(int ARow) {
    const std::string caption = FDatalv.RowCaption(ARow);
    int index = 0;
    TSearchDataItemPtr record;
    for (; (record = GetItem(index)); ++index)
        if (std::to_string(record->ID()) == caption)
            break;
    if (!record)
        return;
    Delete(index);
    FQuery.Close();
    FQuery.SetSQL("DELETE FROM DATA WHERE ID = :id");
    FQuery.SetParam(":id", record->ID());
    FQuery.ExecSQL();
    FDatalv.DeleteRow(ARow);
}

void THistoryData::DeleteWebsite(const std::string& AName) {
    FQuery.Close();
    FQuery.SetSQL("DELETE FROM DATA WHERE WebSite = :site");
    FQuery.SetParam(":site", AName);
    FQuery.ExecSQL();
}

void THistoryData::ShowItems(const std::string& AName) {
    FDatalv.Clear();
    TListViewUpdate update(FDatalv);
    LoadFromName(AName);
    auto lock = Locked();
    for (int i = 0; i < Count(); ++i) {
        const TSearchDataItemPtr item = GetItem(i);
        std::vector<std::string> cells = SiteRowTexts(*item);
        cells[0] = std::to_string(i + 1); // the running number, not the stored ID
        FDatalv.InsertRow(0, std::to_string(item->ID()), 0, cells);
    }
}

void THistoryData::ShowChart(const std::string& AWebSite, const std::string& AUrl) {
    FQuery.Close();
    const std::string title = FChart.Title();
    FChart.SetTitle(AWebSite + title.substr(0, title.find_first_of("\r\n")));
    FChart.Clear();
    // The column comes from the fixed metric table, never from the caller's text.
    const TMetric* metric = FindMetric(AUrl);
    if (!metric)
        throw EDatabaseError("Field '" + AUrl + "' not found");
    const std::string column(metric->HistoryColumn);
    FQuery.SetSQL("SELECT riqi, " + column + " FROM DATA WHERE WebSite = :site ORDER BY riqi, ID");
    FQuery.SetParam(":site", AWebSite);
    FQuery.Open();
    for (FQuery.First(); !FQuery.Eof(); FQuery.Next()) {
        const TField& figure = FQuery.FieldByName(column);
        if (figure.IsNull() || figure.AsInteger() == -1)
            FChart.BreakLine();
        else
            FChart.AddPoint(FQuery.FieldByName("riqi").AsDateTime(), figure.AsInteger());
    }
}

} // namespace vesk
