/*
 * Runs SQLite statements and holds their results as rows of typed fields. SetSQL takes a compiled
 * statement from a cache keyed by its text, compiling it on first use, and SetParam binds values
 * to it. Open then steps the statement to its end and copies every row into memory for Next and
 * FieldByName to walk. ExecSQL steps it only for its count of changes. Each run resets the
 * statement before and after, so the same compiled text serves the next call. The cache belongs to
 * one database handle and is emptied when that handle changes or the cache reaches its limit.
 */
#include "core/sql/Query.h"

#include "core/app/Helpers.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace vesk {

std::string DateTimeToSQL(TDateTime Value) {
    using namespace std::chrono;
    // The value is split into whole seconds and a remainder. localtime_r writes the text in the
    // machine's local zone, with the remainder printed as three digits.
    const auto whole = floor<seconds>(Value);
    const auto millis = (Value - whole).count();
    const std::time_t t = whole.time_since_epoch().count();
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

// NULL gives empty text. A real goes through std::to_string's six decimals, so 2.5 becomes
// "2.500000".
std::string TField::AsString() const {
    if (const auto* text = std::get_if<std::string>(&FValue))
        return *text;
    if (const auto* number = std::get_if<std::int64_t>(&FValue))
        return std::to_string(*number);
    if (const auto* real = std::get_if<double>(&FValue))
        return std::to_string(*real);
    return {};
}

std::int64_t TField::AsInteger() const {
    if (const auto* number = std::get_if<std::int64_t>(&FValue))
        return *number;
    // A real is truncated toward zero, so 2.9 gives 2 and -2.9 gives -2. Text is read by strtoll
    // as far as it forms a number: "12abc" gives 12 and "abc" gives 0. NULL gives 0.
    if (const auto* real = std::get_if<double>(&FValue))
        return static_cast<std::int64_t>(*real);
    if (const auto* text = std::get_if<std::string>(&FValue))
        return std::strtoll(text->c_str(), nullptr, 10);
    return 0;
}

TDateTime TField::AsDateTime() const {
    // NULL gives a default TDateTime instead of an error. Any other value is parsed from its text
    // form, so an integer field is read as its digits.
    if (IsNull())
        return TDateTime{};
    TDateTime value{};
    if (!TryStrToDateTime(AsString(), value))
        throw EDatabaseError("'" + AsString() + "' is not a valid date and time");
    return value;
}

TQuery::~TQuery() {
    // Every cached statement, FStatement among them, is finalized here, since this query owns them
    // all.
    FinalizeAll();
}

// Reads the engine's message first, then resets the statement so that it can run again.
void TQuery::Fail(const std::string& What) const {
    EDatabaseError error = EngineError(FConnection.Handle(), What);
    if (FStatement)
        sqlite3_reset(FStatement);
    throw error;
}

sqlite3_stmt* TQuery::Statement() const {
    // Throws before the first SetSQL and after FinalizeAll, since both leave FStatement null.
    if (!FStatement)
        throw EDatabaseError("The query has no statement");
    return FStatement;
}

void TQuery::Close() {
    // Only the result is forgotten; the compiled statement and its bindings stay.
    FActive = false;
    FColumns.clear();
    FRows.clear();
    FRecNo = 0;
}

void TQuery::SetSQL(const std::string& SQL) {
    Close();
    // The previous statement stays in the cache, so it is reset and its bindings cleared to return
    // fresh on reuse. Parameters must therefore be set after SetSQL, even when the same text is
    // set again.
    if (FStatement) {
        sqlite3_reset(FStatement);
        sqlite3_clear_bindings(FStatement);
        // Nulling it first means a failed prepare leaves no current statement, so Statement()
        // throws afterward.
        FStatement = nullptr;
    }
    FSQL = SQL;
    // Compiled statements belong to the database handle they were made on; a connection that
    // was closed and opened again has a new one.
    if (FPreparedOn != FConnection.Handle())
        FinalizeAll();
    FPreparedOn = FConnection.Handle();
    // Statements are kept compiled: a save loop alternates between the same few texts.
    if (const auto found = FPrepared.find(SQL); found != FPrepared.end()) {
        FStatement = found->second;
        return;
    }
    // At the limit the whole cache is finalized, not just one entry; FStatement is already null at
    // this point.
    if (FPrepared.size() >= kPreparedLimit)
        FinalizeAll();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FConnection.Handle(), SQL.c_str(), static_cast<int>(SQL.size()),
                           &statement, nullptr) != SQLITE_OK)
        Fail("Cannot prepare a statement");
    FPrepared.emplace(SQL, statement);
    FStatement = statement;
}

void TQuery::FinalizeAll() {
    for (const auto& [sql, statement] : FPrepared)
        sqlite3_finalize(statement);
    FPrepared.clear();
    FStatement = nullptr;
}

void TQuery::SetParam(const std::string& Name, const TParamValue& Value) {
    // The name must carry its prefix as written in the SQL (":id", not "id"); an index of 0 means
    // no such parameter.
    const int index = sqlite3_bind_parameter_index(Statement(), Name.c_str());
    if (index == 0)
        throw EDatabaseError("The statement has no parameter " + Name);
    Bind(index, Value);
}

void TQuery::SetParam(int Index, const TParamValue& Value) {
    // Indexes count from 1, so a statement with two parameters accepts only 1 and 2.
    if (Index < 1 || Index > sqlite3_bind_parameter_count(Statement()))
        throw EDatabaseError("The statement has no parameter " + std::to_string(Index));
    Bind(Index, Value);
}

void TQuery::Bind(int Index, const TParamValue& Value) {
    int rc = SQLITE_OK;
    if (const auto* number = std::get_if<std::int64_t>(&Value)) {
        rc = sqlite3_bind_int64(FStatement, Index, *number);
    } else if (const auto* text = std::get_if<std::string>(&Value)) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes. This matters for the time text below,
        // which is destroyed at the end of its block.
        rc = sqlite3_bind_text(FStatement, Index, text->data(), static_cast<int>(text->size()),
                               SQLITE_TRANSIENT);
    } else if (const auto* time = std::get_if<TDateTime>(&Value)) {
        const std::string sql = DateTimeToSQL(*time);
        rc = sqlite3_bind_text(FStatement, Index, sql.data(), static_cast<int>(sql.size()),
                               SQLITE_TRANSIENT);
    } else {
        // Any other alternative of TParamValue is bound as NULL.
        rc = sqlite3_bind_null(FStatement, Index);
    }
    if (rc != SQLITE_OK)
        Fail("Cannot bind parameter " + std::to_string(Index));
}

void TQuery::Open() {
    Close();
    sqlite3_stmt* statement = Statement();
    // The reset makes a run left unfinished start over from the first row.
    sqlite3_reset(statement);
    const int columns = sqlite3_column_count(statement);
    for (int i = 0; i < columns; ++i)
        FColumns.emplace_back(sqlite3_column_name(statement, i));
    int rc;
    // The whole result is copied into FRows before Open returns, so memory grows with the number
    // of rows.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<TField> row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER:
                row.emplace_back(sqlite3_column_int64(statement, i));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(statement, i));
                break;
            case SQLITE_NULL:
                row.emplace_back();
                break;
            // Text and blob columns are both read as bytes of text. The byte count gives the
            // length, so embedded zero bytes are kept.
            default:
                row.emplace_back(
                    std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)),
                                static_cast<size_t>(sqlite3_column_bytes(statement, i))));
            }
        }
        FRows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        // Close comes before Fail so no partial rows remain readable.
        Close();
        Fail({}); // at run time the engine's words say it all ("database is locked")
    }
    sqlite3_reset(statement);
    FActive = true;
}

int TQuery::ExecSQL() {
    Close();
    sqlite3_stmt* statement = Statement();
    sqlite3_reset(statement);
    int rc;
    // Any rows the statement returns are stepped over and discarded.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        Fail({});
    sqlite3_reset(statement);
    // sqlite3_changes counts the rows changed by the latest INSERT, UPDATE or DELETE finished on
    // this handle. For any other statement it reports that earlier count.
    return sqlite3_changes(FConnection.Handle());
}

void TQuery::Next() {
    // Next stops at Eof and never moves past it.
    if (!Eof())
        ++FRecNo;
}

const TField& TQuery::FieldByName(const std::string& Name) const {
    if (Eof())
        throw EDatabaseError("The query has no current row");
    // This is a linear search on every call; when two columns share a name, the first one matching
    // wins.
    for (size_t i = 0; i < FColumns.size(); ++i)
        if (SameText(FColumns[i], Name))
            return FRows[FRecNo][i];
    throw EDatabaseError("Field '" + Name + "' not found");
}

} // namespace vesk
