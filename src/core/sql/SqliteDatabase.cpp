#include "core/sql/SqliteDatabase.h"

#include <filesystem>

namespace vesk {

EDatabaseError EngineError(sqlite3* AHandle, const std::string& AWhat) {
    const int code = sqlite3_extended_errcode(AHandle);
    std::string problem;
    // The engine writes its journal beside the file: a folder that may not be written makes a
    // writable file read-only, which the engine's own words blame on the file.
    if (code == SQLITE_READONLY_DIRECTORY) {
        const std::filesystem::path file = sqlite3_db_filename(AHandle, "main");
        problem = "the folder " + file.parent_path().string() +
                  "/ is read-only: the database needs to write its journal beside " +
                  file.filename().string();
    }
    const std::string cause = problem.empty() ? sqlite3_errmsg(AHandle) : problem;
    return EDatabaseError(AWhat.empty() ? cause : AWhat + ": " + cause, code, problem);
}

void TSqliteConnection::Open(const std::string& AFileName, int AFlags) {
    Close();
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(AFileName.c_str(), &handle, AFlags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        const int code = handle ? sqlite3_extended_errcode(handle) : rc;
        sqlite3_close(handle);
        throw EDatabaseError(message, code);
    }
    // The desktop program and scheduled terminal runs may share the file: wait for the other's
    // write to end instead of failing at once.
    sqlite3_busy_timeout(handle, 5000);
    sqlite3_extended_result_codes(handle, 1);
    FHandle = handle;
}

void TSqliteConnection::Close() {
    if (FHandle) {
        sqlite3_close_v2(FHandle);
        FHandle = nullptr;
    }
}

sqlite3* TSqliteConnection::Handle() const {
    if (!FHandle)
        throw EDatabaseError("The database connection is closed");
    return FHandle;
}

void TSqliteConnection::Execute(const std::string& SQL) {
    if (sqlite3_exec(Handle(), SQL.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw EngineError(FHandle, {});
}

// The outermost unit takes the write lock as it begins: a transaction that reads first and
// then wants to write while another program writes gets SQLITE_BUSY at once, without the busy
// wait (its snapshot would be stale). A file opened read-only can only be read. Inner units are
// savepoints, all of one name: a release or rollback by name applies to the innermost one.
TTransaction::TTransaction(TSqliteConnection& AConnection)
    : FConnection(AConnection), FOutermost(sqlite3_get_autocommit(AConnection.Handle()) != 0) {
    if (!FOutermost)
        FConnection.Execute("SAVEPOINT vesk");
    else if (sqlite3_db_readonly(FConnection.Handle(), "main") == 1)
        FConnection.Execute("BEGIN");
    else
        FConnection.Execute("BEGIN IMMEDIATE");
}

TTransaction::~TTransaction() {
    if (FDone)
        return;
    try {
        if (FOutermost) {
            // The engine may have rolled back on its own already (a full disk).
            if (sqlite3_get_autocommit(FConnection.Handle()) == 0)
                FConnection.Execute("ROLLBACK");
        } else {
            FConnection.Execute("ROLLBACK TO vesk");
            FConnection.Execute("RELEASE vesk");
        }
    } catch (const EDatabaseError&) {
        // Nothing is left to undo.
    }
}

void TTransaction::Commit() {
    FConnection.Execute(FOutermost ? "COMMIT" : "RELEASE vesk");
    FDone = true;
}

TSqliteStatement::TSqliteStatement(TSqliteConnection& AConnection, const char* ASql)
    : FConnection(AConnection) {
    if (sqlite3_prepare_v2(AConnection.Handle(), ASql, -1, &FHandle, nullptr) != SQLITE_OK)
        throw EngineError(AConnection.Handle(), {});
}

TSqliteStatement& TSqliteStatement::Bind(int AIndex, const std::string& AText) {
    Check(sqlite3_bind_text(FHandle, AIndex, AText.data(), static_cast<int>(AText.size()),
                            SQLITE_TRANSIENT));
    return *this;
}

TSqliteStatement& TSqliteStatement::Bind(int AIndex, std::int64_t AValue) {
    Check(sqlite3_bind_int64(FHandle, AIndex, AValue));
    return *this;
}

TSqliteStatement& TSqliteStatement::BindBlob(int AIndex, std::string_view ABytes) {
    Check(sqlite3_bind_blob(FHandle, AIndex, ABytes.data(), static_cast<int>(ABytes.size()),
                            SQLITE_TRANSIENT));
    return *this;
}

bool TSqliteStatement::Step() {
    const int rc = sqlite3_step(FHandle);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        throw EngineError(FConnection.Handle(), {});
    return false;
}

void TSqliteStatement::Reset() {
    sqlite3_reset(FHandle);
    sqlite3_clear_bindings(FHandle);
}

std::string TSqliteStatement::Text(int AColumn) const {
    const auto* text = sqlite3_column_text(FHandle, AColumn);
    return text ? std::string(reinterpret_cast<const char*>(text),
                              static_cast<size_t>(sqlite3_column_bytes(FHandle, AColumn)))
                : std::string();
}

std::string_view TSqliteStatement::Blob(int AColumn) const {
    const void* data = sqlite3_column_blob(FHandle, AColumn);
    return data ? std::string_view(static_cast<const char*>(data),
                                   static_cast<size_t>(sqlite3_column_bytes(FHandle, AColumn)))
                : std::string_view();
}

void TSqliteStatement::Check(int ACode) {
    if (ACode != SQLITE_OK)
        throw EngineError(FConnection.Handle(), {});
}

} // namespace vesk
