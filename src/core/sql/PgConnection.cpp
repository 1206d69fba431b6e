#include "core/sql/PgConnection.h"

#include "core/sql/DatabaseAddress.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <stdexcept>

namespace vesk {

std::string PgArray(const std::vector<std::optional<std::string>>& AValues) {
    std::string text = "{";
    for (const std::optional<std::string>& value : AValues) {
        if (text.size() > 1)
            text += ',';
        if (!value) {
            text += "NULL";
            continue;
        }
        text += '"';
        for (const char c : *value) {
            if (c == '"' || c == '\\')
                text += '\\';
            text += c;
        }
        text += '"';
    }
    return text + "}";
}

std::string PgArray(const std::vector<std::string>& AValues) {
    return PgArray(std::vector<std::optional<std::string>>(AValues.begin(), AValues.end()));
}

namespace {

using TParams = std::vector<std::optional<std::string>>;

std::vector<const char*> ParamValues(const TParams& AParams) {
    std::vector<const char*> values;
    values.reserve(AParams.size());
    for (const std::optional<std::string>& param : AParams)
        values.push_back(param ? param->c_str() : nullptr);
    return values;
}

} // namespace

std::string PgInstant(TDateTime ATime) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(ATime);
    const std::time_t t = seconds.time_since_epoch().count();
    std::tm parts{};
    ::gmtime_r(&t, &parts);
    char text[48];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    std::snprintf(text + length, sizeof text - length, ".%03d+00",
                  static_cast<int>((ATime - seconds).count()));
    return text;
}

std::string PgMilliseconds(const std::string& AExpression) {
    return "(extract(epoch FROM " + AExpression + ") * 1000)::bigint";
}

TDateTime InstantOf(const std::string& AMilliseconds) {
    try {
        size_t used = 0;
        const long long milliseconds = std::stoll(AMilliseconds, &used);
        if (used == AMilliseconds.size())
            return TDateTime(std::chrono::milliseconds(milliseconds));
    } catch (const std::logic_error&) {
    }
    throw EDatabaseError("'" + AMilliseconds + "' is not a valid instant");
}

TPgConnection::TPgConnection(const std::string& AAddress, const std::string& ATimeZone)
    : FAddress(AAddress), FTimeZone(ATimeZone), FName(MaskPassword(AAddress)),
      FSecrets(AddressPasswords(AAddress)) {
    char* error = nullptr;
    if (PQconninfoOption* options = PQconninfoParse(AAddress.c_str(), &error)) {
        for (const PQconninfoOption* option = options; option->keyword; ++option)
            if (option->val && std::string(option->keyword) == "password" && *option->val)
                FSecrets.emplace_back(option->val);
        PQconninfoFree(options);
    } else {
        const std::string why = error ? error : "out of memory";
        PQfreemem(error);
        Fail("Cannot connect to " + FName + ": " + why);
    }
    Connect();
}

TPgConnection::~TPgConnection() {
    PQfinish(FConnection);
}

void TPgConnection::Connect() {
    // A server that is down, or that accepts and never answers, is given up within seconds, and
    // one that goes silent during a statement within half a minute; an address that sets these
    // itself overrides them, as it comes later.
    const char* const keywords[] = {"connect_timeout",  "keepalives",
                                    "keepalives_idle",  "keepalives_interval",
                                    "keepalives_count", "tcp_user_timeout",
                                    "dbname",           "client_encoding",
                                    "application_name", nullptr};
    // Text goes both ways in UTF-8, whatever the server's own encoding.
    const char* const values[] = {"10",   "1",    "10",   "5", "3", "30000", FAddress.c_str(),
                                  "UTF8", "vesk", nullptr};
    Drop();
    FConnection = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(FConnection) != CONNECTION_OK) {
        const std::string why = FConnection ? PQerrorMessage(FConnection) : "out of memory";
        Drop();
        Fail("Cannot connect to " + FName + ": " + why);
    }
    // The server's notices ("drop cascades to …") are no errors, and nobody reads them here.
    PQsetNoticeProcessor(
        FConnection, [](void*, const char*) {}, nullptr);
    // The program's statements read a few index entries a row. The planner compiles a statement
    // whose estimate is large (a comparison of 10,000 sites counts every walk back it may take)
    // to machine code, which took seconds and saved nothing. A server without JIT has no setting.
    ExecOnce("SELECT set_config(name, 'off', false) FROM pg_settings WHERE name = 'jit'", {});
    if (!FTimeZone.empty()) {
        try {
            ExecOnce("SELECT set_config('TimeZone', $1, false)", {FTimeZone});
        } catch (const EDatabaseError& e) {
            // A connection counting other days than the team's is of no use.
            Drop();
            throw EDatabaseError("timezone=" + FTimeZone + ": " + e.what());
        }
    }
}

void TPgConnection::Reconnect() {
    Connect();
}

void TPgConnection::Drop() {
    PQfinish(FConnection);
    FConnection = nullptr;
    ++FGeneration;
    FDepth = 0;
    FPrepared.clear();
}

void TPgConnection::Fail(const std::string& AMessage) {
    std::string message = AMessage;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    for (const std::string& secret : FSecrets)
        for (size_t at; !secret.empty() && (at = message.find(secret)) != std::string::npos;)
            message.replace(at, secret.size(), "***");
    if (PQstatus(FConnection) == CONNECTION_OK)
        throw EDatabaseError(message);
    // Of no further use: whatever was under way on it is gone.
    Drop();
    throw EConnectionLost(message);
}

template <class TStatement>
auto TPgConnection::Repeatable(TStatement&& AStatement, const std::function<bool()>& AMayRepeat)
    -> decltype(AStatement()) {
    if (FOpenTransactions > 0) {
        // A transaction's statements all go on its connection, or not at all.
        if (PQstatus(FConnection) != CONNECTION_OK)
            throw EConnectionLost(FName + ": the connection was lost during the work");
        return AStatement();
    }
    if (PQstatus(FConnection) != CONNECTION_OK)
        Connect();
    try {
        return AStatement();
    } catch (const EConnectionLost&) {
        // The break showed only now (a server restarted while the connection was idle): the
        // statement did not run, or ran to its end; either way once more gives its result.
        if (AMayRepeat && !AMayRepeat())
            throw;
    }
    Connect();
    return AStatement();
}

TPgConnection::TResult TPgConnection::Exec(const std::string& SQL, const TParams& AParams) {
    return Repeatable([&] { return ExecOnce(SQL, AParams); });
}

TPgConnection::TResult TPgConnection::ExecOnce(const std::string& SQL, const TParams& AParams) {
    const std::vector<const char*> values = ParamValues(AParams);
    TResult result(PQexecParams(FConnection, SQL.c_str(), static_cast<int>(values.size()), nullptr,
                                values.data(), nullptr, nullptr, 0),
                   &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        Fail(PQerrorMessage(FConnection));
    return result;
}

void TPgConnection::ExecEach(const std::string& SQL, const std::vector<TParams>& AParams) {
    Repeatable([&] { ExecEachOnce(SQL, AParams); });
}

void TPgConnection::ExecEachOnce(const std::string& SQL, const std::vector<TParams>& AParams) {
    // Each pipeline's answers are small and read before the next is sent, so neither side
    // waits on a full socket.
    constexpr size_t kPipeline = 256;
    // Parsed and planned once per connection, not once per statement.
    auto prepared = FPrepared.find(SQL);
    if (prepared == FPrepared.end()) {
        const std::string name = "vesk_" + std::to_string(FPrepared.size() + 1);
        const TResult result(PQprepare(FConnection, name.c_str(), SQL.c_str(), 0, nullptr),
                             &PQclear);
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            Fail(PQerrorMessage(FConnection));
        prepared = FPrepared.emplace(SQL, name).first;
    }
    const std::string& name = prepared->second;
    if (!PQenterPipelineMode(FConnection))
        Fail(PQerrorMessage(FConnection));
    std::string error;
    for (size_t first = 0; first < AParams.size() && error.empty(); first += kPipeline) {
        const size_t end = std::min(AParams.size(), first + kPipeline);
        for (size_t i = first; i < end && error.empty(); ++i) {
            const std::vector<const char*> values = ParamValues(AParams[i]);
            if (!PQsendQueryPrepared(FConnection, name.c_str(), static_cast<int>(values.size()),
                                     values.data(), nullptr, nullptr, 0))
                error = PQerrorMessage(FConnection);
        }
        if (error.empty() && !PQpipelineSync(FConnection))
            error = PQerrorMessage(FConnection);
        if (!error.empty())
            break; // what was sent is never read: the connection cannot leave pipeline mode
        // Every statement's result, each followed by a null, then the pipeline's end; two nulls
        // in a row mean that nothing more comes (the connection is lost).
        for (bool afterNull = false;;) {
            const TResult result(PQgetResult(FConnection), &PQclear);
            if (!result) {
                if (afterNull) {
                    if (error.empty())
                        error = PQerrorMessage(FConnection);
                    break;
                }
                afterNull = true;
                continue;
            }
            afterNull = false;
            const ExecStatusType status = PQresultStatus(result.get());
            if (status == PGRES_PIPELINE_SYNC)
                break;
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK &&
                status != PGRES_PIPELINE_ABORTED && error.empty())
                error = PQresultErrorMessage(result.get());
        }
    }
    if (!PQexitPipelineMode(FConnection)) {
        if (error.empty())
            error = PQerrorMessage(FConnection);
        // A connection left in pipeline mode with answers unread would fail every later
        // statement: it goes, and the next statement connects afresh.
        Drop();
        Fail(error);
    }
    if (!error.empty())
        Fail(error);
}

void TPgConnection::ForEach(const std::string& SQL, const TParams& AParams,
                            const std::function<void(pg_result*)>& AEach) {
    // Rows handed over are not handed over again.
    bool handed = false;
    Repeatable(
        [&] {
            ForEachOnce(SQL, AParams, [&](pg_result* ARow) {
                handed = true;
                AEach(ARow);
            });
        },
        [&] { return !handed; });
}

void TPgConnection::ForEachOnce(const std::string& SQL, const TParams& AParams,
                                const std::function<void(pg_result*)>& AEach) {
    const std::vector<const char*> values = ParamValues(AParams);
    if (!PQsendQueryParams(FConnection, SQL.c_str(), static_cast<int>(values.size()), nullptr,
                           values.data(), nullptr, nullptr, 0) ||
        !PQsetSingleRowMode(FConnection))
        Fail(PQerrorMessage(FConnection));
    // Every result is read to the end, even after a failure, so the connection is free again.
    std::string error;
    std::exception_ptr thrown;
    while (pg_result* raw = PQgetResult(FConnection)) {
        const TResult result(raw, &PQclear);
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_SINGLE_TUPLE && !thrown && error.empty()) {
            try {
                AEach(raw);
            } catch (...) {
                thrown = std::current_exception();
            }
        } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK && error.empty()) {
            error = PQresultErrorMessage(raw);
        }
    }
    if (thrown)
        std::rethrow_exception(thrown);
    if (!error.empty())
        Fail(error);
}

void TPgConnection::CopyStart(const std::string& SQL) {
    const TResult result(PQexec(FConnection, SQL.c_str()), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_COPY_IN)
        Fail(PQerrorMessage(FConnection));
}

void TPgConnection::CopyLine(const std::string& ALine) {
    if (PQputCopyData(FConnection, ALine.data(), static_cast<int>(ALine.size())) != 1)
        Fail(PQerrorMessage(FConnection));
}

void TPgConnection::CopyEnd() {
    if (PQputCopyEnd(FConnection, nullptr) != 1)
        Fail(PQerrorMessage(FConnection));
    std::string error;
    while (pg_result* raw = PQgetResult(FConnection)) {
        const TResult result(raw, &PQclear);
        if (PQresultStatus(raw) != PGRES_COMMAND_OK && error.empty())
            error = PQresultErrorMessage(raw);
    }
    if (!error.empty())
        Fail(error);
}

void TPgConnection::Begin() {
    Exec(FDepth == 0 ? "BEGIN" : "SAVEPOINT vesk");
    ++FDepth;
}

// Never repeated on a new connection: the transaction went with the old one.
void TPgConnection::Commit() {
    --FDepth;
    ExecOnce(FDepth == 0 ? "COMMIT" : "RELEASE SAVEPOINT vesk", {});
}

void TPgConnection::Rollback() {
    --FDepth;
    if (FDepth == 0) {
        ExecOnce("ROLLBACK", {});
    } else {
        ExecOnce("ROLLBACK TO SAVEPOINT vesk", {});
        ExecOnce("RELEASE SAVEPOINT vesk", {});
    }
}

TPgTransaction::TPgTransaction(TPgConnection& AConnection)
    : FConnection(AConnection), FGeneration((AConnection.Begin(), AConnection.Generation())) {
    ++FConnection.FOpenTransactions;
}

TPgTransaction::~TPgTransaction() {
    --FConnection.FOpenTransactions;
    if (FDone || FConnection.Generation() != FGeneration)
        return;
    try {
        FConnection.Rollback();
    } catch (const EDatabaseError&) {
        // A connection lost now has ended the transaction already.
    }
}

void TPgTransaction::Commit() {
    FDone = true;
    if (FConnection.Generation() != FGeneration)
        throw EConnectionLost(FConnection.Name() + ": the connection was lost during the work");
    FConnection.Commit();
}

} // namespace vesk
