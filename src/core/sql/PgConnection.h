#pragma once
// A connection to a PostgreSQL server through libpq, and the forms in which values go to it.
// Every value is a bound parameter.

#include "core/engine/SearchDataItem.h"
#include "core/sql/DatabaseError.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace vesk {

// The connection to the server broke (a restart, a network failure) or could not be made: a new
// connection may succeed where this one failed.
class EConnectionLost : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

// One connection to the server. Errors are EDatabaseError; their text never holds the address's
// password. A server that does not answer is given up within seconds (a connection time-out and
// TCP keepalives, unless the address sets its own). A connection found broken is dropped; the
// next statement outside a transaction connects afresh and, when the break showed only as that
// statement ran, runs it once more. Inside a transaction the break raises EConnectionLost: the
// transaction is gone, and its owner does it again (TPgStore::InTransaction).
class TPgConnection {
public:
    // AAddress: a libpq connection address ("postgresql://user@host:port/dbname"). ATimeZone: the
    // zone whose calendar days the history's days are ("Asia/Shanghai"); empty: the server's.
    explicit TPgConnection(const std::string& AAddress, const std::string& ATimeZone = {});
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

    // Drops the connection and connects afresh; a transaction in progress is gone.
    void Reconnect();
    // Counts the connections dropped: a transaction begun before was lost with its connection.
    std::uint64_t Generation() const { return FGeneration; }

    // The address with its password masked.
    const std::string& Name() const { return FName; }

private:
    friend class TPgTransaction;
    // Transactions nest: the outermost is a transaction, the inner ones savepoints.
    void Begin();
    void Commit();
    void Rollback();

    void Connect();
    // Runs AStatement; a connection found broken before it, or by it (when AMayRepeat allows),
    // is made afresh and the statement run once more, unless a transaction is open.
    template <class TStatement>
    auto Repeatable(TStatement&& AStatement, const std::function<bool()>& AMayRepeat = {})
        -> decltype(AStatement());
    TResult ExecOnce(const std::string& SQL,
                     const std::vector<std::optional<std::string>>& AParams);
    void ExecEachOnce(const std::string& SQL,
                      const std::vector<std::vector<std::optional<std::string>>>& AParams);
    void ForEachOnce(const std::string& SQL, const std::vector<std::optional<std::string>>& AParams,
                     const std::function<void(pg_result*)>& AEach);
    // Raises the error, with the password masked: EConnectionLost when the connection is broken
    // (which is then dropped), EDatabaseError otherwise.
    [[noreturn]] void Fail(const std::string& AMessage);
    // Forgets the connection and what was made on it.
    void Drop();

    const std::string FAddress;
    const std::string FTimeZone;
    pg_conn* FConnection = nullptr;
    std::uint64_t FGeneration = 0;
    std::string FName;
    // The address's password in every form an error text might quote it.
    std::vector<std::string> FSecrets;
    // Transactions and savepoints open on this connection.
    int FDepth = 0;
    // TPgTransaction objects alive, whether their connection is or not: while any is, a lost
    // connection is not replaced behind their back.
    int FOpenTransactions = 0;
    // The statements ExecEach has prepared on this connection, and their names.
    std::map<std::string, std::string> FPrepared;
};

// A transaction on the connection, rolled back unless committed; one begun inside another is a
// savepoint. When the connection is lost meanwhile, nothing is left to roll back, and Commit
// raises EConnectionLost.
class TPgTransaction {
public:
    explicit TPgTransaction(TPgConnection& AConnection);
    TPgTransaction(const TPgTransaction&) = delete;
    TPgTransaction& operator=(const TPgTransaction&) = delete;
    ~TPgTransaction();
    void Commit();

private:
    TPgConnection& FConnection;
    const std::uint64_t FGeneration;
    bool FDone = false;
};

// An instant as the server reads it, whatever its time zone: "2026-03-01 02:00:00.000+00".
std::string PgInstant(TDateTime ATime);
// SQL that gives the instant of a timestamptz expression as milliseconds since 1970, which
// InstantOf reads.
std::string PgMilliseconds(const std::string& AExpression);
// Throws EDatabaseError for a text that is no such number.
TDateTime InstantOf(const std::string& AMilliseconds);

// A text array as one bound parameter ("$1::text[]"): {"a","b\"c"}; nullopt is NULL.
std::string PgArray(const std::vector<std::optional<std::string>>& AValues);
std::string PgArray(const std::vector<std::string>& AValues);

} // namespace vesk
