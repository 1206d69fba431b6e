#pragma once
// The history in a PostgreSQL database that several machines share, through libpq. Table data
// holds one row per site and calendar day (a unique key on the site's lower-case form and the
// day), so that two machines saving the same site on the same day meet in one row: each save is
// one INSERT … ON CONFLICT statement that keeps the day's earlier figure of every metric it did
// not observe. Every value is a bound parameter.

#include "core/history/HistoryStore.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace vesk {

// One connection to the server. Errors are EDatabaseError; their text never holds the address's
// password.
class TPgConnection {
public:
    // AAddress: a libpq connection address ("postgresql://user@host:port/dbname").
    explicit TPgConnection(const std::string& AAddress);
    TPgConnection(const TPgConnection&) = delete;
    TPgConnection& operator=(const TPgConnection&) = delete;
    ~TPgConnection();

    using TResult = std::unique_ptr<pg_result, void (*)(pg_result*)>;
    // Runs a statement; each parameter is sent as text ($1, $2, …; nullopt is NULL). Throws
    // unless the statement succeeded.
    TResult Exec(const std::string& SQL,
                 const std::vector<std::optional<std::string>>& AParams = {});
    // Runs the statement once with each list of parameters, sending them in pipelines of a few
    // hundred so that the server's round trips overlap. Throws at the first that failed (the
    // later ones of its pipeline are not run).
    void ExecEach(const std::string& SQL,
                  const std::vector<std::vector<std::optional<std::string>>>& AParams);
    // Runs a row-returning statement and hands over one row at a time, so that millions of
    // rows are never held at once.
    void ForEach(const std::string& SQL, const std::vector<std::optional<std::string>>& AParams,
                 const std::function<void(pg_result*)>& AEach);
    // COPY … FROM STDIN: starts it, sends lines of its text format, ends it.
    void CopyStart(const std::string& SQL);
    void CopyLine(const std::string& ALine);
    void CopyEnd();

    // Transactions nest: the outermost is a transaction, the inner ones savepoints.
    void Begin();
    void Commit();
    void Rollback();

    // The address with its password masked.
    const std::string& Name() const { return FName; }

private:
    [[noreturn]] void Fail(const std::string& AMessage) const;

    pg_conn* FConnection = nullptr;
    std::string FName;
    // The address's password in every form an error text might quote it.
    std::vector<std::string> FSecrets;
    int FDepth = 0;
    // The statements ExecEach has prepared on this connection, and their names.
    std::map<std::string, std::string> FPrepared;
};

// A site in the form the tables match it by: A-Z in lower case, made here so that the server's
// locale cannot change which sites meet.
std::string SiteKey(const std::string& ASite);
// A text array as one bound parameter ("$1::text[]"): {"a","b\"c"}; nullopt is NULL.
std::string PgArray(const std::vector<std::optional<std::string>>& AValues);
std::string PgArray(const std::vector<std::string>& AValues);

// Besides the history, the database keeps the site list (table sites) and the shared runs
// (SharedRun.h), so that every machine sees the same ones.
class TPgStore : public THistoryStore, public TSiteList {
public:
    explicit TPgStore(const std::string& AAddress);

    std::string Name() const override { return FConnection.Name(); }
    void CreateSchema() override;
    // Whether the tables of the history, the site list and the shared runs are there.
    bool HasSchema();
    // Whether table latest is there: a database made before it needs CreateSchema to add it.
    bool HasLatestTable();

    std::vector<THistoryRow> Rows(const std::string& ASite) override;
    std::optional<TLatestFigures> Latest(const std::string& ASite) override;
    std::vector<std::optional<TLatestFigures>>
    LatestOf(const std::vector<std::string>& ASites) override;
    std::optional<TFigures> FiguresAsOf(const std::string& ASite, const std::string& ADay) override;
    void SaveDay(const std::string& ASite, TDateTime ATime,
                 const TObservedFigures& AFigures) override;
    void SaveDays(const std::vector<TDaySave>& ASaves) override;
    void ForEachRow(const std::string& AFrom, const std::string& ATo,
                    const std::function<void(const THistoryRow&)>& AEach) override;
    std::vector<TChartRow> ChartRows(const std::string& ASite, const TMetric& AMetric) override;
    void DeleteRow(int AID) override;
    void DeleteSite(const std::string& ASite) override;
    int RowCount(const std::string& ASite) override;
    std::int64_t TotalRowCount() override;
    std::unique_ptr<THistoryTransaction> Begin() override;
    std::unique_ptr<THistoryRowWriter> CopyIn() override;

    TSiteList* SiteList() override { return this; }
    std::vector<std::string> Sites() override;
    void AddSites(const std::vector<std::string>& ADomains) override;
    void RemoveSite(const std::string& ADomain) override;

private:
    // The site's latest known figures over its rows up to the end of ADay ("yyyy-mm-dd").
    std::optional<TLatestFigures> LatestAsOf(const std::string& ASite, const std::string& ADay);

    TPgConnection FConnection;
};

} // namespace vesk
