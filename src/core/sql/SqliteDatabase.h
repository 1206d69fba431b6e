#pragma once
// SQLite files through the sqlite3 C API: a connection, its transactions, and a prepared
// statement that reads its rows one at a time. Every value goes in as a bound parameter.

#include "core/sql/DatabaseError.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

// The error the engine last reported on AHandle, after AWhat ("Cannot prepare a statement";
// empty: the engine's message alone), with its code and, where the code cannot tell the cause,
// the cause in a user's words ("the folder /srv/vesk/ is read-only: …").
EDatabaseError EngineError(sqlite3* AHandle, const std::string& AWhat);

// One open SQLite file. A program sharing the file that writes meanwhile is waited for (5 s)
// instead of failing at once.
class TSqliteConnection {
public:
    TSqliteConnection() = default;
    TSqliteConnection(const TSqliteConnection&) = delete;
    TSqliteConnection& operator=(const TSqliteConnection&) = delete;
    ~TSqliteConnection() { Close(); }

    // Opens AFileName with the engine's AFlags (SQLITE_OPEN_READWRITE, …); closes a previous
    // file first. The error's message is the engine's, without the file's name.
    void Open(const std::string& AFileName, int AFlags);
    void Close();
    bool Connected() const { return FHandle != nullptr; }

    // Runs statements that take no parameters and return no rows (schema, transactions).
    void Execute(const std::string& SQL);
    // The engine's handle; throws when the connection is closed.
    sqlite3* Handle() const;

private:
    sqlite3* FHandle = nullptr;
};

// A unit of work that is undone unless Commit is reached. Units nest: an inner one commits into
// the outer one, and only the outermost commit writes to the file.
class TTransaction {
public:
    explicit TTransaction(TSqliteConnection& AConnection);
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    // Rolls back when Commit was not reached (an exception left the scope).
    ~TTransaction();

    void Commit();

private:
    TSqliteConnection& FConnection;
    // Began the transaction, rather than a savepoint inside one.
    const bool FOutermost;
    bool FDone = false;
};

// A prepared statement whose rows are read one at a time, so that large values (an archived
// answer's body) are never held twice.
class TSqliteStatement {
public:
    TSqliteStatement(TSqliteConnection& AConnection, const char* ASql);
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;
    ~TSqliteStatement() { sqlite3_finalize(FHandle); }

    // Parameters are counted from 1.
    TSqliteStatement& Bind(int AIndex, const std::string& AText);
    TSqliteStatement& Bind(int AIndex, std::int64_t AValue);
    TSqliteStatement& BindBlob(int AIndex, std::string_view ABytes);
    // Runs the statement to its next row: true while a row is there to read.
    bool Step();
    // Ready to run again, its parameters cleared.
    void Reset();

    // Columns of the current row, counted from 0. Text is empty for NULL.
    std::string Text(int AColumn) const;
    // Valid until the next Step or Reset: the engine's own copy.
    std::string_view Blob(int AColumn) const;
    std::int64_t Integer(int AColumn) const { return sqlite3_column_int64(FHandle, AColumn); }

private:
    void Check(int ACode);

    TSqliteConnection& FConnection;
    sqlite3_stmt* FHandle = nullptr;
};

} // namespace vesk
