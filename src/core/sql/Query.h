#pragma once
// The one query object through which the history store talks to SQLite: set a statement, bind
// its parameters, then open it (rows) or execute it (no rows). An open result is read in full,
// so its record count is exact and the database is free again as soon as Open returns.

#include "core/engine/SearchDataItem.h"
#include "core/sql/SqliteDatabase.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vesk {

// Date-times are stored as local "YYYY-MM-DD HH:MM:SS.mmm": text order is time order, and
// SQLite's date functions read the same local date and time.
std::string DateTimeToSQL(TDateTime Value);
// TryStrToDateTime (SearchDataItem.h) reads it back.

// A value bound to a statement parameter.
using TParamValue = std::variant<std::nullptr_t, std::int64_t, std::string, TDateTime>;

// One column value of the current row.
class TField {
public:
    using TValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

    TField() = default;
    explicit TField(TValue Value) : FValue(std::move(Value)) {}

    bool IsNull() const { return std::holds_alternative<std::nullptr_t>(FValue); }
    // Empty for NULL; numbers in decimal.
    std::string AsString() const;
    // 0 for NULL; text is read as a decimal number (0 when it holds none).
    std::int64_t AsInteger() const;
    // The zero date-time for NULL; throws EDatabaseError for text that is no date-time.
    TDateTime AsDateTime() const;

private:
    TValue FValue;
};

class TQuery {
public:
    explicit TQuery(TSqliteConnection& AConnection) : FConnection(AConnection) {}
    TQuery(const TQuery&) = delete;
    TQuery& operator=(const TQuery&) = delete;
    ~TQuery();

    TSqliteConnection& Connection() const { return FConnection; }

    // Drops the open result; the statement and its parameters stay.
    void Close();
    // Replaces the statement (and its parameters); throws EDatabaseError when it does not compile.
    void SetSQL(const std::string& SQL);

    // Binds a named parameter, written with its prefix as in the statement (":site").
    void SetParam(const std::string& Name, const TParamValue& Value);
    // Binds a parameter by position, counted from 1.
    void SetParam(int Index, const TParamValue& Value);

    // Runs a row-returning statement, reads every row and positions on the first.
    void Open();
    // Runs a statement that returns no rows; returns the number of rows it changed.
    int ExecSQL();

    int RecordCount() const { return static_cast<int>(FRows.size()); }
    void First() { FRecNo = 0; }
    void Next();
    // True past the last row, and when no result is open.
    bool Eof() const { return !FActive || FRecNo >= FRows.size(); }
    // The current row's column of that name (any letter case); throws EDatabaseError when the
    // result has no such column or no current row.
    const TField& FieldByName(const std::string& Name) const;

private:
    sqlite3_stmt* Statement() const;
    void Bind(int Index, const TParamValue& Value);
    [[noreturn]] void Fail(const std::string& What) const;
    void FinalizeAll();

    static constexpr size_t kPreparedLimit = 32;

    TSqliteConnection& FConnection;
    std::string FSQL;
    // The current statement, one of FPrepared; null when none is set.
    sqlite3_stmt* FStatement = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> FPrepared;
    sqlite3* FPreparedOn = nullptr;
    bool FActive = false;
    std::vector<std::string> FColumns;
    std::vector<std::vector<TField>> FRows;
    size_t FRecNo = 0;
};

} // namespace vesk
