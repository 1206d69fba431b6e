#pragma once
// The connection to the history database: one SQLite file in the program folder. The program
// never creates the file or its schema at start-up; CreateHistoryDatabase does, for the build and
// the terminal front end.

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace vesk {

// The history database's file name inside the program folder.
inline constexpr const char* kHistoryDatabaseName = "vesk.db";

// Any failure of the database engine, with its message.
class EDatabaseError : public std::runtime_error {
public:
    // ACode: SQLite's (extended) result code when the engine reported the error, else 0.
    // AProblem: the cause in a user's words, where the code alone cannot tell it.
    explicit EDatabaseError(const std::string& AMessage, int ACode = 0, std::string AProblem = {})
        : std::runtime_error(AMessage), FCode(ACode), FProblem(std::move(AProblem)) {}
    int Code() const { return FCode; }
    const std::string& Problem() const { return FProblem; }

private:
    int FCode;
    std::string FProblem;
};

// The error the engine last reported on AHandle, after AWhat ("Cannot prepare a statement";
// empty: the engine's message alone), with its code and, where the code cannot tell the cause,
// the cause in a user's words ("the folder /srv/vesk/ is read-only: …").
EDatabaseError EngineError(sqlite3* AHandle, const std::string& AWhat);

// What went wrong, in words for a user, without the engine's terms: "the file is read-only",
// "the disk is full", "the file is not a history database or is damaged"; the error's own
// message when its code says nothing more.
std::string DatabaseProblem(const EDatabaseError& AError);

// One open database file. Opening a file that does not exist fails instead of creating it, and
// so does opening anything but a regular file, or a file without the history's table (an empty
// file, another program's database). Opening a history database made by an older version adds
// the table of each site's latest known figures (LATEST), filled from its rows; an error doing so
// fails the opening.
class TConnection {
public:
    TConnection() = default;
    explicit TConnection(const std::string& FileName) { Open(FileName); }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;
    ~TConnection() { Close(); }

    // Opens an existing file for reading and writing, or creates it when ACreate is set; closes
    // a previous file first.
    void Open(const std::string& FileName, bool ACreate = false);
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
    explicit TTransaction(TConnection& AConnection);
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    // Rolls back when Commit was not reached (an exception left the scope).
    ~TTransaction();

    void Commit();

private:
    TConnection& FConnection;
    // Began the transaction, rather than a savepoint inside one.
    const bool FOutermost;
    bool FDone = false;
};

// Creates FileName when it is missing and gives it the history schema (table DATA and its
// index, table LATEST and the triggers that keep it). Running it on a database that has the
// schema already changes nothing.
void CreateHistoryDatabase(const std::string& FileName);
// The same on an open connection.
void CreateHistorySchema(TConnection& AConnection);

} // namespace vesk
