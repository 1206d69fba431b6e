#include "core/history/Database.h"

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

} // namespace

void TConnection::Open(const std::string& FileName, bool ACreate) {
    Close();
    sqlite3* handle = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (ACreate ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(FileName.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        sqlite3_close(handle);
        throw EDatabaseError("Cannot open " + FileName + ": " + message);
    }
    // The desktop program and scheduled terminal runs may share the file: wait for the other's
    // write to end instead of failing at once.
    sqlite3_busy_timeout(handle, 5000);
    sqlite3_extended_result_codes(handle, 1);
    FHandle = handle;
    // A save of every site touches one index page per site: with SQLite's default cache of
    // 2,000 pages, a save of 10,000 sites spills pages to the file in the middle of its
    // transaction, each spill with its own journal sync. A cache of up to 64 MB holds the
    // whole save; SQLite takes the memory only as pages are used.
    Execute("PRAGMA cache_size = -65536");
}

void TConnection::Close() {
    if (FHandle) {
        sqlite3_close_v2(FHandle);
        FHandle = nullptr;
    }
}

sqlite3* TConnection::Handle() const {
    if (!FHandle)
        throw EDatabaseError("The database connection is closed");
    return FHandle;
}

void TConnection::Execute(const std::string& SQL) {
    char* error = nullptr;
    if (sqlite3_exec(Handle(), SQL.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(FHandle);
        sqlite3_free(error);
        throw EDatabaseError(message);
    }
}

// Savepoints nest, and outside a transaction the first one begins it. All carry one name: a
// release or rollback by name applies to the innermost savepoint of that name.
TTransaction::TTransaction(TConnection& AConnection) : FConnection(AConnection) {
    FConnection.Execute("SAVEPOINT vesk");
}

TTransaction::~TTransaction() {
    if (FDone)
        return;
    try {
        FConnection.Execute("ROLLBACK TO vesk");
        FConnection.Execute("RELEASE vesk");
    } catch (const EDatabaseError&) {
        // The engine may have rolled back on its own already (a full disk); nothing is left.
    }
}

void TTransaction::Commit() {
    FConnection.Execute("RELEASE vesk");
    FDone = true;
}

void CreateHistoryDatabase(const std::string& FileName) {
    TConnection connection;
    connection.Open(FileName, true);
    connection.Execute(kSchema);
}

} // namespace vesk
