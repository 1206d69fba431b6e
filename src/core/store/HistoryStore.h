#pragma once
// The history operations behind one interface, whatever keeps the rows: a SQLite file in the
// program folder (TSqliteStore, the default) or a team's PostgreSQL database (TPgStore). The
// history list and the data controller decide what to store; a store only keeps it.

#include "core/engine/SearchDataItem.h"
#include "core/sql/DatabaseAddress.h"
#include "core/store/PositionStore.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

// The nine figures of a row, by TMetric::Index; -1 where there is none.
using TFigures = std::array<std::int64_t, 9>;

// One stored row of a site's figures.
struct THistoryRow {
    int ID = 0;
    std::string WebSite;
    TDateTime Time{};
    TFigures Figures{};
};

// A site's latest known figures: the latest row's ID, domain and date, and for each metric the
// latest figure that is not -1 (or -1) with the day ("yyyy-mm-dd") of the row it came from
// (empty when there is none).
struct TLatestFigures {
    THistoryRow Row;
    std::array<std::string, 9> FigureDays;
};

// One point of a chart: a row's date and the figure of one metric (-1 where there is none).
struct TChartRow {
    TDateTime Time{};
    std::int64_t Figure = -1;
};

// The figures of one save, by TMetric::Index: nullopt for a metric this save did not observe on
// the row's day.
using TObservedFigures = std::array<std::optional<std::int64_t>, 9>;

// A site and a local calendar day ("yyyy-mm-dd"), for THistoryStore::FiguresAsOf.
struct TSiteDay {
    std::string Site;
    std::string Day;
};

// One site's figures of a day as a save hands them to the store (THistoryStore::SaveDay).
struct TDaySave {
    std::string Site;
    TDateTime Time{};
    TObservedFigures Figures;
};

// A failed query as a save hands it to the store (THistoryStore::SaveFailures). The reason is
// kept in the core's English words (TMetricOutcome::Reason); each front end words it in its own
// language.
struct TFailureSave {
    std::string Site;
    const TMetric* Metric = nullptr;
    TDateTime Time{};
    std::string Reason;
};

// A failure as the store keeps it: the calendar day it happened on ("yyyy-mm-dd", in the
// store's days: DaysOf) and its reason.
struct TStoredFailure {
    std::string Day;
    std::string Reason;
};

// A site's kept failures, by TMetric::Index.
using TStoredFailures = std::array<std::optional<TStoredFailure>, 9>;

// A unit of work that is undone unless Commit is reached. Units nest: an inner one commits into
// the outer one, and only the outermost commit writes.
class THistoryTransaction {
public:
    virtual ~THistoryTransaction() = default;
    virtual void Commit() = 0;
};

// A store's transaction over the database's own (TTransaction, TPgTransaction).
template <class TDatabaseTransaction> class THistoryTransactionOf : public THistoryTransaction {
public:
    template <class TDatabase>
    explicit THistoryTransactionOf(TDatabase& ADatabase) : FTransaction(ADatabase) {}
    void Commit() override { FTransaction.Commit(); }

private:
    TDatabaseTransaction FTransaction;
};

// Rows copied in from another store, with their IDs.
class THistoryRowWriter {
public:
    virtual ~THistoryRowWriter() = default;
    virtual void Add(const THistoryRow& ARow) = 0;
    // Ends the copy; rows stored afterwards get IDs above the copied ones.
    virtual void Finish() = 0;
};

// The site list as a shared database keeps it, one list for every machine and person that
// uses the database (THistoryStore::SiteList). Sites are matched without regard to the case of
// A-Z.
class TSiteList {
public:
    virtual ~TSiteList() = default;
    // The domains in the order they were added.
    virtual std::vector<std::string> Sites() = 0;
    // Appends the domains that are not listed yet; one listed meanwhile by another machine is
    // left as it is.
    virtual void AddSites(const std::vector<std::string>& ADomains) = 0;
    // Takes the domain off the list; inside a transaction of the caller, so that the site and
    // its rows go together.
    virtual void RemoveSite(const std::string& ADomain) = 0;
};

// Sites are matched without regard to the case of A-Z, as the site list matches them.
class THistoryStore {
public:
    virtual ~THistoryStore() = default;

    // The file or the address (its password masked), for messages.
    virtual std::string Name() const = 0;
    // Creates the tables and indexes that are missing; keeps every row.
    virtual void CreateSchema() = 0;

    // Every row of the site, in the order the database returns them.
    virtual std::vector<THistoryRow> Rows(const std::string& ASite) = 0;
    // The site's latest known figures; nullopt when it has no rows.
    virtual std::optional<TLatestFigures> Latest(const std::string& ASite) = 0;
    // Latest of each of ASites, in that order: what the start-up load reads. A store across a
    // network answers them at once.
    virtual std::vector<std::optional<TLatestFigures>>
    LatestOf(const std::vector<std::string>& ASites);
    // Each site's figures as they stood at the end of its local calendar day ("yyyy-mm-dd"):
    // for each metric the latest figure on or before that day that is not -1, or -1; nullopt
    // where the site has no row on or before its day. In the order asked, in one statement: a
    // comparison asks it for every listed site, each with a year of rows.
    virtual std::vector<std::optional<TFigures>>
    FiguresAsOf(const std::vector<TSiteDay>& ASiteDays) = 0;
    // The site's row of ATime's calendar day becomes one row dated ATime that holds each
    // observed figure; a metric without one keeps the figure of the day's earlier row, or is -1.
    // Two machines saving the same site and day at once lose no figure and make one row. Each
    // figure it holds supersedes its metric's failure kept from ATime or before.
    virtual void SaveDay(const std::string& ASite, TDateTime ATime,
                         const TObservedFigures& AFigures) = 0;
    // SaveDay of each, in that order. A store across a network sends them all before it waits
    // for the answers.
    virtual void SaveDays(const std::vector<TDaySave>& ASaves);
    // Keeps each failure as its site's and metric's latest, in place of an earlier one.
    virtual void SaveFailures(const std::vector<TFailureSave>& AFailures) = 0;
    // The failures kept of each of ASites, in that order: those that no later figure of the
    // metric superseded.
    virtual std::vector<TStoredFailures> FailuresOf(const std::vector<std::string>& ASites) = 0;
    // Every row of the local calendar days AFrom to ATo ("yyyy-mm-dd"; empty: no bound), by
    // site, then date, one at a time.
    virtual void ForEachRow(const std::string& AFrom, const std::string& ATo,
                            const std::function<void(const THistoryRow&)>& AEach) = 0;
    // Each row of the site in ascending date order, with the figure of AMetric.
    virtual std::vector<TChartRow> ChartRows(const std::string& ASite, const TMetric& AMetric) = 0;
    virtual void DeleteRow(int AID) = 0;
    // Deletes the site's rows, its kept failures, and its keywords and their positions, in one
    // transaction.
    virtual void DeleteSite(const std::string& ASite) = 0;
    virtual int RowCount(const std::string& ASite) = 0;
    // The rows of every site.
    virtual std::int64_t TotalRowCount() = 0;

    virtual std::unique_ptr<THistoryTransaction> Begin() = 0;
    // Runs AWork in one transaction and commits it. A store across a network does it again on a
    // new connection when the connection was lost meanwhile, so AWork must only write to the
    // store.
    virtual void InTransaction(const std::function<void()>& AWork);
    // Copies rows in, inside a transaction of the caller (Begin).
    virtual std::unique_ptr<THistoryRowWriter> CopyIn() = 0;
    // The calendar day ("yyyy-mm-dd") under which the store keeps each time: the local day
    // here; a team's database counts the days of its time zone for every machine.
    virtual std::vector<std::string> DaysOf(const std::vector<TDateTime>& ATimes);
    // The keywords and positions kept in the same database.
    virtual TPositionStore& Positions() = 0;
    // Drops a connection across the network and connects afresh; nothing for a file.
    virtual void Reconnect() {}

    // The site list the database keeps (a team's PostgreSQL database); nullptr when the list is
    // WebSite.xml of the program folder, as it is beside a SQLite file.
    virtual TSiteList* SiteList() { return nullptr; }
};

// For the stores' FiguresAsOf, the same on both. LatestRowBefore: a subquery that selects
// ASelect of the latest row of an asked site (w, with the site in column site and the end of its
// day in column before) that lies before that end and meets ACondition (on d). FiguresAsOfColumns:
// the columns selected over the sites asked joined with their row of LATEST (l) and their latest
// row before the end (r). First whether r is there, then each metric's figure: the latest known
// one when it was stored before the end, else r's, else the latest before the end found by
// walking the site's rows back. A metric the site never had is -1 at once, without a walk
// through a year of rows; one that r holds costs no walk. ASiteColumn: the site's column in DATA
// and LATEST.
std::string LatestRowBefore(const std::string& ASiteColumn, const std::string& ASelect,
                            const std::string& ACondition = {});
std::string FiguresAsOfColumns(const std::string& ASiteColumn);

// Where the history of the program folder AProgramDir (ending with '/') is kept: AOption (given
// on a command line), else the environment variable VESK_DATABASE, else database= of vesk.ini
// (ProgramSettings.h), else the file vesk.db of the program folder. A relative file name of
// vesk.ini is taken in the program folder; one of the command line or the environment is left
// to the current folder, as a shell user means it.
std::string HistoryAddress(const std::string& AProgramDir, const std::string& AOption = {});

// The time zone whose calendar days a team's PostgreSQL database counts: timezone= of vesk.ini
// (an IANA name, "Asia/Shanghai"); empty, as it usually is: the server's own. Every machine of a
// team must leave it empty or name the same zone.
std::string HistoryTimeZone(const std::string& AProgramDir);

// Opens the store at AAddress. A SQLite file must exist unless ACreate is set (then it is
// created with its schema); a PostgreSQL database must exist, and ACreate creates its tables (a
// database of an earlier version is brought up to date). ATimeZone: HistoryTimeZone, for a
// PostgreSQL database. Errors are EDatabaseError, with the address masked.
std::unique_ptr<THistoryStore> OpenHistoryStore(const std::string& AAddress, bool ACreate = false,
                                                const std::string& ATimeZone = {});

// Copies every row, keyword and position of AFrom into ATo, which must hold none, in one
// transaction, and checks that ATo then holds as many of each as AFrom; otherwise nothing is
// copied (EDatabaseError). Returns the number of rows.
std::int64_t CopyHistory(THistoryStore& AFrom, THistoryStore& ATo);

} // namespace vesk
