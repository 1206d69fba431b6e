#include "core/store/Database.h"

#include "core/engine/SearchDataItem.h"
#include "core/store/SqlitePositions.h"

#include <filesystem>
#include <system_error>

namespace vesk {

namespace {

// The one schema of the history database. riqi holds local date-times as
// "YYYY-MM-DD HH:MM:SS.mmm", so text order is time order and SQLite's date functions read it.
// -1 in a metric column marks a figure that was not observed that day.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS DATA (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    WebSite TEXT COLLATE NOCASE,
    riqi TEXT DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')),
    Baidu INTEGER,
    BaiduF INTEGER,
    BaiduZj INTEGER DEFAULT -1,
    Google INTEGER,
    GoogleF INTEGER,
    GooglePR INTEGER,
    Alexa INTEGER,
    Sogou INTEGER,
    SogouF INTEGER
);
CREATE INDEX IF NOT EXISTS DATA_WebSite_riqi ON DATA (WebSite, riqi);
)";

// Table FAILURE keeps each site's and metric's latest failed query (Metric: the metric key) with
// its time and reason, until a figure of the metric stored from that time on supersedes it.
constexpr const char* kFailureSchema = R"(
CREATE TABLE IF NOT EXISTS FAILURE (
    WebSite TEXT NOT NULL COLLATE NOCASE,
    Metric TEXT NOT NULL,
    riqi TEXT NOT NULL,
    Reason TEXT NOT NULL,
    PRIMARY KEY (WebSite, Metric)
);
)";

// Table LATEST keeps, for each site with rows, the ID and riqi of its latest row and, for each
// metric, its latest known figure (the latest that is not -1, or -1) with that row's riqi in
// "<column>_riqi". Triggers on DATA keep it true whoever writes the rows, so the start-up load
// reads one row per site instead of walking back through days without a figure (a metric that
// is never queried would be walked back through the site's whole history).

// "ORDER BY … LIMIT 1" subquery over the site's rows in DATA: the latest row, or with AColumn
// the latest where AColumn is not -1; it yields ASelect of that row.
std::string LatestOf(const std::string& ASite, const std::string& ASelect,
                     const std::string& AColumn = {}) {
    return "(SELECT d." + ASelect + " FROM DATA d WHERE d.WebSite = " + ASite +
           (AColumn.empty() ? "" : " AND d." + AColumn + " <> -1") +
           " ORDER BY d.riqi DESC, d.ID DESC LIMIT 1)";
}

// Rows of LATEST computed afresh for the sites of DATA that ACondition selects.
std::string RecomputedLatest(const std::string& ACondition) {
    std::string sql =
        "SELECT s.WebSite, " + LatestOf("s.WebSite", "ID") + ", " + LatestOf("s.WebSite", "riqi");
    for (const TMetric& metric : Metrics()) {
        const std::string column(metric.HistoryColumn);
        sql += ", IFNULL(" + LatestOf("s.WebSite", column, column) + ", -1), " +
               LatestOf("s.WebSite", "riqi", column);
    }
    return sql + " FROM (SELECT DISTINCT WebSite FROM DATA WHERE " + ACondition + ") s";
}

std::string LatestSchema() {
    std::string columns = "WebSite TEXT PRIMARY KEY COLLATE NOCASE, ID INTEGER, riqi TEXT";
    // A new row of DATA: it becomes the latest row, and the latest known figure of each metric
    // it holds, unless an existing one is later.
    std::string onInsert = "ID = CASE WHEN riqi IS NULL OR NEW.riqi >= riqi THEN NEW.ID ELSE ID END"
                           ", riqi = CASE WHEN riqi IS NULL OR NEW.riqi >= riqi THEN NEW.riqi"
                           " ELSE riqi END";
    // A row of DATA removed: what it supplied is looked up again among the remaining rows.
    std::string onDelete = "ID = CASE WHEN ID = OLD.ID THEN " + LatestOf("OLD.WebSite", "ID") +
                           " ELSE ID END, riqi = CASE WHEN ID = OLD.ID THEN " +
                           LatestOf("OLD.WebSite", "riqi") + " ELSE riqi END";
    for (const TMetric& metric : Metrics()) {
        const std::string m(metric.HistoryColumn);
        const std::string at = m + "_riqi";
        columns += ", " + m + " INTEGER NOT NULL DEFAULT -1, " + at + " TEXT";
        const std::string newer =
            "NEW." + m + " <> -1 AND (" + at + " IS NULL OR NEW.riqi >= " + at + ")";
        onInsert += ", " + m + " = CASE WHEN " + newer + " THEN NEW." + m + " ELSE " + m + " END";
        onInsert += ", " + at + " = CASE WHEN " + newer + " THEN NEW.riqi ELSE " + at + " END";
        onDelete += ", " + m + " = CASE WHEN " + at + " = OLD.riqi THEN IFNULL(" +
                    LatestOf("OLD.WebSite", m, m) + ", -1) ELSE " + m + " END";
        onDelete += ", " + at + " = CASE WHEN " + at + " = OLD.riqi THEN " +
                    LatestOf("OLD.WebSite", "riqi", m) + " ELSE " + at + " END";
    }
    return "CREATE TABLE IF NOT EXISTS LATEST (" + columns +
           ");\n"
           "CREATE TRIGGER IF NOT EXISTS DATA_latest_insert AFTER INSERT ON DATA BEGIN "
           "INSERT INTO LATEST(WebSite) VALUES (NEW.WebSite) ON CONFLICT(WebSite) DO NOTHING; "
           "UPDATE LATEST SET " +
           onInsert +
           " WHERE WebSite = NEW.WebSite; END;\n"
           "CREATE TRIGGER IF NOT EXISTS DATA_latest_delete AFTER DELETE ON DATA BEGIN "
           "UPDATE LATEST SET " +
           onDelete +
           " WHERE WebSite = OLD.WebSite; "
           "DELETE FROM LATEST WHERE WebSite = OLD.WebSite AND NOT EXISTS "
           "(SELECT 1 FROM DATA d WHERE d.WebSite = OLD.WebSite); END;\n"
           // The program never changes a row in place; another tool that does gets its two
           // sites computed afresh.
           "CREATE TRIGGER IF NOT EXISTS DATA_latest_update AFTER UPDATE ON DATA BEGIN "
           "DELETE FROM LATEST WHERE WebSite IN (OLD.WebSite, NEW.WebSite); "
           "INSERT INTO LATEST " +
           RecomputedLatest("WebSite IN (OLD.WebSite, NEW.WebSite)") + "; END;\n";
}

bool HasTable(TSqliteConnection& AConnection, const std::string& AName) {
    TSqliteStatement table(AConnection,
                           "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    table.Bind(1, AName);
    return table.Step();
}

// A history database made by an earlier version gets the tables it lacks: LATEST, filled from
// its rows in one transaction, FAILURE, and those of the keywords and their positions.
void AddMissingTables(TSqliteConnection& AConnection) {
    if (!HasTable(AConnection, "DATA"))
        return;
    if (!HasTable(AConnection, "LATEST")) {
        TTransaction transaction(AConnection);
        AConnection.Execute(LatestSchema());
        AConnection.Execute("INSERT INTO LATEST " + RecomputedLatest("1"));
        transaction.Commit();
    }
    if (!HasTable(AConnection, "FAILURE"))
        AConnection.Execute(kFailureSchema);
    if (!HasTable(AConnection, "POSITION_LATEST"))
        CreatePositionSchema(AConnection);
}

// What a path that is no regular file is, as a user names it; empty for a regular file, or
// for nothing there.
std::string NotAFile(const std::string& AFileName) {
    namespace fs = std::filesystem;
    std::error_code ec;
    switch (fs::status(AFileName, ec).type()) {
    case fs::file_type::directory:
        return "a folder";
    case fs::file_type::character:
        return "a character device";
    case fs::file_type::block:
        return "a block device";
    case fs::file_type::fifo:
        return "a named pipe";
    case fs::file_type::socket:
        return "a socket";
    default:
        return {};
    }
}

// A file the engine opened that holds no history: empty (made by touch, or a failed copy), or
// another program's database.
EDatabaseError NotAHistoryDatabase(const std::string& AFileName) {
    std::error_code ec;
    const std::string problem =
        std::filesystem::file_size(AFileName, ec) == 0
            ? "an empty file, not a history database (create it with 'vesk-cli init')"
            : "the file is not a history database";
    return EDatabaseError(problem, SQLITE_NOTADB, problem);
}

} // namespace

void TConnection::Open(const std::string& FileName, bool ACreate) {
    Close();
    // The engine opens a device or a pipe as readily as a file, and then fails in words about
    // statements, or waits on it.
    if (const std::string kind = NotAFile(FileName); !kind.empty()) {
        const std::string problem = "it is " + kind + ", not a history database file";
        throw EDatabaseError("Cannot open " + FileName + ": " + problem, SQLITE_CANTOPEN, problem);
    }
    try {
        TSqliteConnection::Open(FileName,
                                SQLITE_OPEN_READWRITE | (ACreate ? SQLITE_OPEN_CREATE : 0));
        // A save of every site touches one index page per site: with SQLite's default cache of
        // 2,000 pages, a save of 10,000 sites spills pages to the file in the middle of its
        // transaction, each spill with its own journal sync. A cache of up to 64 MB holds the
        // whole save; SQLite takes the memory only as pages are used.
        Execute("PRAGMA cache_size = -65536");
        if (!ACreate && !HasTable(*this, "DATA"))
            throw NotAHistoryDatabase(FileName);
        AddMissingTables(*this);
    } catch (const EDatabaseError& e) {
        // A file that is no database opens, and fails at the first statement.
        Close();
        throw EDatabaseError("Cannot open " + FileName + ": " + e.what(), e.Code(), e.Problem());
    }
}

void CreateHistoryDatabase(const std::string& FileName) {
    TConnection connection;
    connection.Open(FileName, true);
    CreateHistorySchema(connection);
}

void CreateHistorySchema(TSqliteConnection& AConnection) {
    TTransaction transaction(AConnection);
    AConnection.Execute(kSchema);
    AConnection.Execute(LatestSchema());
    AConnection.Execute(kFailureSchema);
    CreatePositionSchema(AConnection);
    transaction.Commit();
}

std::string DatabaseProblem(const EDatabaseError& AError) {
    if (!AError.Problem().empty())
        return AError.Problem();
    switch (AError.Code() & 0xFF) {
    case SQLITE_READONLY:
        return "the file is read-only";
    case SQLITE_FULL:
        return "the disk is full";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return "another program keeps the file locked";
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return "the file is not a history database or is damaged";
    case SQLITE_CANTOPEN:
        return "the file cannot be opened (a missing folder, or no permission)";
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return "no permission to use the file";
    case SQLITE_IOERR:
        return "the disk reported a read or write error";
    case SQLITE_ERROR:
        // A file without the history's tables is some other program's database.
        if (std::string(AError.what()).find("no such") != std::string::npos)
            return "the file is not a history database";
        break;
    default:
        break;
    }
    return AError.what();
}

} // namespace vesk
