#pragma once
// The history list: the dated rows of the nine metrics of each site, kept by a history store
// (HistoryStore.h). It decides what a save stores; the store keeps it. Its record list is
// scratch space holding the result of the latest load; it also fills the history list view and
// the history chart.

#include "core/engine/DataBase.h"
#include "core/sql/Query.h"
#include "core/store/HistoryStore.h"
#include "core/ui/ChartView.h"
#include "core/ui/ListView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesk {

// What a save stored: the sites with a figure stored, and their figures.
struct TSavedFigures {
    int Sites = 0;
    int Figures = 0;
    // The keywords' positions stored with them (TVeskFrame::Save).
    int Positions = 0;
};

class THistoryData : public TDataBase {
public:
    // Keeps the three references; none is owned. The history is the SQLite database that
    // AQuery's connection has open.
    THistoryData(TListView& ADatalv, TQuery& AQuery, TChartView& AChart);
    // The history is AStore's, which stays the caller's.
    THistoryData(TListView& ADatalv, THistoryStore& AStore, TChartView& AChart);
    // Closes the shared query; the connection stays open.
    ~THistoryData() override;

    THistoryStore& Store() const { return FStore; }
    TChartView& Chart() const { return FChart; }

    // List := every stored row of the site, in the order the database returns them.
    void LoadFromName(const std::string& AName);
    // List := one record of the site's latest known figures, or empty when it has no rows: ID,
    // date and domain of its latest row (latest riqi; of equal ones the last stored) and for
    // each metric the figure of the latest row where it is not -1 (-1 when no row has one).
    void LoadNewRecord(const std::string& AWebSite);
    // For each site, the metrics that have a figure stored for it on the calendar day of ADay,
    // and have kept it as their latest known figure (true of every figure stored today). All
    // sites at once: a team database answers across the network.
    std::vector<std::vector<const TMetric*>>
    MetricsStoredOn(const std::vector<std::string>& AWebSites, TDateTime ADay);
    // Stores the observations of AItem (metrics read, or without a figure on the page, since
    // start-up) under the calendar day each was made on (the store's days, DaysOf): for each
    // such day, the site's rows of that day are replaced by one row dated at the day's latest
    // observation. The row holds each metric observed on that day; a metric not observed then
    // keeps the figure of that day's earlier row, or is -1. A run that crosses midnight so
    // stores two rows. In one transaction a day: when the insert fails the day's old rows stay.
    // Each failure since start-up is kept as the metric's latest failure (SaveFailures). Returns
    // false, writing no row, when AItem holds no observation.
    bool SaveItemToDB(const TSearchDataItem& AItem);
    // SaveItemToDB of every item, handed to the store at once (a store across a network sends
    // them without waiting for each answer).
    TSavedFigures SaveItemsToDB(const std::vector<TSearchDataItem>& AItems);
    // Each site's figures as they stood at the end of its local calendar day ("yyyy-mm-dd"):
    // for each metric the figure of the latest row on or before that day where it is not -1 (-1
    // when none). Nullopt where the site has no row on or before its day. In the order asked,
    // read at once (THistoryStore::FiguresAsOf).
    std::vector<std::optional<TSearchDataItem>> FiguresAsOf(const std::vector<TSiteDay>& ASiteDays);
    // Every stored row of the local calendar days AFrom to ATo ("yyyy-mm-dd"; empty: no bound),
    // by site, then date, one at a time: a history of millions of rows is never held at once.
    void ForEachRow(const std::string& AFrom, const std::string& ATo,
                    const std::function<void(const TSearchDataItem&)>& AEach);
    // Deletes the history view's row ARow: the first record of the list whose ID in decimal is
    // the row's caption leaves the database, the list and the view. No such record: nothing.
    void DeleteRecord(int ARow);
    // Deletes every stored row of the site; the list and the view are left as they are.
    void DeleteWebsite(const std::string& AName);
    // How many rows DeleteWebsite would delete; the list and the view are left as they are.
    int StoredRowCount(const std::string& AName);

    // Refills the history list view with the site's rows (LoadFromName): each row is inserted at
    // the top, so the last loaded is the top row; caption the stored ID, column 1 the running
    // number from 1, then domain, date and the nine metrics ("-" for -1).
    void ShowItems(const std::string& AName);
    // Title := AWebSite, a space and the first line of the current title. Then the chart shows
    // one point per stored row of the site, in ascending date order, of the metric whose key
    // is AUrl ("baidu", "googlef", ...; any letter case). A row without the figure (-1) gives
    // no point: the line breaks there. Throws EDatabaseError for a text that names no metric.
    void ShowChart(const std::string& AWebSite, const std::string& AUrl);
    // The same for several sites, one line each in the order given, named after its site. With
    // one site it is ShowChart; with several the title keeps only its first line, as the legend
    // names the sites. A rank metric (Alexa) is drawn on a reversed axis.
    void ShowSitesChart(const std::vector<std::string>& AWebSites, const std::string& AUrl);

private:
    // What SaveItemToDB stores of each of AItems: a save per item and day it observed on.
    std::vector<TDaySave> DaySavesOf(const std::vector<TSearchDataItem>& AItems);
    void AddRow(const THistoryRow& ARow);

    TListView& FDatalv;
    // The store made over the shared query, when the history was given as one.
    std::unique_ptr<THistoryStore> FOwnStore;
    THistoryStore& FStore;
    TChartView& FChart;
};

} // namespace vesk
