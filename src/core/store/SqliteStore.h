#pragma once
// The history in one SQLite file (table DATA, and table LATEST that triggers keep; Database.cpp),
// reached through the one query object of the program.

#include "core/sql/Query.h"
#include "core/store/Database.h"
#include "core/store/HistoryStore.h"
#include "core/store/SqlitePositions.h"

#include <memory>
#include <string>

namespace vesk {

// AText as a JSON string, for SQLite's JSON functions.
std::string JsonString(const std::string& AText);

class TSqliteStore : public THistoryStore {
public:
    // Over the program's query object, which stays the caller's; AName names the file in
    // messages while the connection is closed.
    TSqliteStore(TQuery& AQuery, std::string AName);
    // Opens the file, which must exist.
    explicit TSqliteStore(const std::string& AFileName);
    // Closes the query; the connection stays open unless the store opened it.
    ~TSqliteStore() override;

    std::string Name() const override;
    void CreateSchema() override;
    std::vector<THistoryRow> Rows(const std::string& ASite) override;
    std::optional<TLatestFigures> Latest(const std::string& ASite) override;
    std::vector<std::optional<TFigures>>
    FiguresAsOf(const std::vector<TSiteDay>& ASiteDays) override;
    void SaveDay(const std::string& ASite, TDateTime ATime,
                 const TObservedFigures& AFigures) override;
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
    std::unique_ptr<THistoryRowWriter> CopyIn() override;
    TPositionStore& Positions() override { return FPositions; }

private:
    // The current row of the open query; NULL figures read as 0, as rows always have.
    THistoryRow ReadRow() const;

    std::unique_ptr<TConnection> FOwnConnection;
    std::unique_ptr<TQuery> FOwnQuery;
    TQuery& FQuery;
    std::string FName;
    TSqlitePositions FPositions;
};

} // namespace vesk
