#pragma once
// The history in a PostgreSQL database that several machines share, through libpq. Table data
// holds one row per site and calendar day (a unique key on the site's lower-case form and the
// day), so that two machines saving the same site on the same day meet in one row: each save is
// one INSERT … ON CONFLICT statement that keeps the day's earlier figure of every metric it did
// not observe. Every value is a bound parameter.

#include "core/sql/PgConnection.h"
#include "core/store/HistoryStore.h"
#include "core/store/PgPositions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

// A site in the form the tables match it by: A-Z in lower case, made here so that the server's
// locale cannot change which sites meet.
std::string SiteKey(const std::string& ASite);

// Besides the history, the database keeps the site list (table sites) and the shared runs
// (SharedRun.h), so that every machine sees the same ones.
//
// Times are kept as instants (timestamptz), so machines in different time zones agree on them;
// a row's day is its calendar day in the connection's time zone (TPgConnection), the same for
// every machine that uses the same one.
class TPgStore : public THistoryStore, public TSiteList {
public:
    explicit TPgStore(const std::string& AAddress, const std::string& ATimeZone = {});

    std::string Name() const override { return FConnection.Name(); }
    void CreateSchema() override;
    // Whether the tables of the history, the site list and the shared runs are there.
    bool HasSchema();
    // Whether the tables are as this version makes them: a database made by an earlier one
    // needs CreateSchema to bring it up to date.
    bool SchemaIsCurrent();

    std::vector<THistoryRow> Rows(const std::string& ASite) override;
    std::optional<TLatestFigures> Latest(const std::string& ASite) override;
    std::vector<std::optional<TLatestFigures>>
    LatestOf(const std::vector<std::string>& ASites) override;
    std::vector<std::optional<TFigures>>
    FiguresAsOf(const std::vector<TSiteDay>& ASiteDays) override;
    void SaveDay(const std::string& ASite, TDateTime ATime,
                 const TObservedFigures& AFigures) override;
    void SaveDays(const std::vector<TDaySave>& ASaves) override;
    void SaveFailures(const std::vector<TFailureSave>& AFailures) override;
    std::vector<TStoredFailures> FailuresOf(const std::vector<std::string>& ASites) override;
    void ForEachRow(const std::string& AFrom, const std::string& ATo,
                    const std::function<void(const THistoryRow&)>& AEach) override;
    std::vector<TChartRow> ChartRows(const std::string& ASite, const TMetric& AMetric) override;
    void DeleteRow(int AID) override;
    void DeleteSite(const std::string& ASite) override;
    int RowCount(const std::string& ASite) override;
    std::int64_t TotalRowCount() override;
    std::unique_ptr<THistoryTransaction> Begin() override;
    // A connection lost during AWork (a server restart) is made afresh and AWork done again, a
    // few times over a few seconds.
    void InTransaction(const std::function<void()>& AWork) override;
    std::unique_ptr<THistoryRowWriter> CopyIn() override;
    std::vector<std::string> DaysOf(const std::vector<TDateTime>& ATimes) override;
    void Reconnect() override { FConnection.Reconnect(); }
    TPositionStore& Positions() override { return FPositions; }

    TSiteList* SiteList() override { return this; }
    std::vector<std::string> Sites() override;
    void AddSites(const std::vector<std::string>& ADomains) override;
    void RemoveSite(const std::string& ADomain) override;

private:
    TPgConnection FConnection;
    TPgPositions FPositions{FConnection};
};

} // namespace vesk
