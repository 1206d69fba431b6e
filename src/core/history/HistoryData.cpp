#include "core/history/HistoryData.h"

namespace vesk {

THistoryData::THistoryData(TListView& ADatalv, TQuery& AQuery, TChartView& AChart)
    : FDatalv(ADatalv), FQuery(AQuery), FChart(AChart) {}

THistoryData::~THistoryData() {
    FQuery.Close();
}

void THistoryData::ReadRow() {
    Add(FQuery.FieldByName("ID").AsInteger(), FQuery.FieldByName("WebSite").AsString(),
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

void THistoryData::LoadNewRecord(const std::string& AWebSite) {
    Clear();
    FQuery.Close();
    // The index on (WebSite, riqi) serves this order; the rowid breaks ties in riqi.
    FQuery.SetSQL("SELECT * FROM DATA WHERE WebSite = :site ORDER BY riqi DESC, ID DESC LIMIT 1");
    FQuery.SetParam(":site", AWebSite);
    FQuery.Open();
    FQuery.First();
    if (FQuery.RecordCount() <= 0)
        return;
    ReadRow();
}

void THistoryData::SaveItemToDB(const TSearchDataItem& AItem) {
    TTransaction transaction(FQuery.Connection());
    // Same calendar day as AItem.Time: riqi's sortable text lies in [that day, the next day).
    FQuery.Close();
    FQuery.SetSQL("DELETE FROM DATA WHERE WebSite = :site"
                  " AND riqi >= date(:riqi) AND riqi < date(:riqi, '+1 day')");
    FQuery.SetParam(":site", AItem.WebSite());
    FQuery.SetParam(":riqi", AItem.Time());
    FQuery.ExecSQL();

    FQuery.Close();
    FQuery.SetSQL("INSERT INTO DATA(WebSite, Baidu, BaiduF, Google, GoogleF, GooglePR, Alexa,"
                  " Sogou, SogouF, riqi) VALUES (:site, :baidu, :baiduf, :google, :googlef,"
                  " :googlepr, :alexa, :sogou, :sogouf, :riqi)");
    FQuery.SetParam(":site", AItem.WebSite());
    FQuery.SetParam(":baidu", AItem.Baidu());
    FQuery.SetParam(":baiduf", AItem.BaiduF());
    FQuery.SetParam(":google", AItem.Google());
    FQuery.SetParam(":googlef", AItem.GoogleF());
    FQuery.SetParam(":googlepr", AItem.GooglePR());
    FQuery.SetParam(":alexa", AItem.Alexa());
    FQuery.SetParam(":sogou", AItem.Sogou());
    FQuery.SetParam(":sogouf", AItem.SogouF());
    FQuery.SetParam(":riqi", AItem.Time());
    FQuery.ExecSQL();
    transaction.Commit();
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
    for (FQuery.First(); !FQuery.Eof(); FQuery.Next())
        FChart.AddPoint(FQuery.FieldByName("riqi").AsDateTime(),
                        FQuery.FieldByName(column).AsInteger());
}

} // namespace vesk
