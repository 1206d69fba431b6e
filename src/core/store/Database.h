#pragma once
// The connection to the history database: one SQLite file in the program folder. The program
// never creates the file or its schema at start-up; CreateHistoryDatabase does, for the build and
// the terminal front end.

#include "core/sql/SqliteDatabase.h"

#include <string>

namespace vesk {

// The history database's file name inside the program folder.
inline constexpr const char* kHistoryDatabaseName = "vesk.db";

// What went wrong, in words for a user, without the engine's terms: "the file is read-only",
// "the disk is full", "the file is not a history database or is damaged"; the error's own
// message when its code says nothing more.
std::string DatabaseProblem(const EDatabaseError& AError);

// One open database file. Opening a file that does not exist fails instead of creating it, and
// so does opening anything but a regular file, or a file without the history's table (an empty
// file, another program's database). Opening a history database made by an older version adds
// the table of each site's latest known figures (LATEST), filled from its rows, and the table
// of kept failures (FAILURE) and the tables of keywords and positions (SqlitePositions.h); an
// error doing so fails the opening.
class TConnection : public TSqliteConnection {
public:
    TConnection() = default;
    explicit TConnection(const std::string& FileName) { Open(FileName); }

    // Opens an existing file for reading and writing, or creates it when ACreate is set; closes
    // a previous file first.
    void Open(const std::string& FileName, bool ACreate = false);
};

// Creates FileName when it is missing and gives it the history schema (table DATA and its
// index, table LATEST and the triggers that keep it, table FAILURE, the keywords and positions).
// Running it on a database that has the schema already changes nothing.
void CreateHistoryDatabase(const std::string& FileName);
// The same on an open connection.
void CreateHistorySchema(TSqliteConnection& AConnection);

} // namespace vesk
