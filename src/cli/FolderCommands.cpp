/*
 * Makes a program folder for the init command: the folder with its parents, then config.xml, and
 * then either a PostgreSQL schema or a site file plus a history database file. Each step reports
 * whether it created or kept what it found. FolderProblem turns a failed create_directories into a
 * cause a user can read, looking first for a part of the path that is a file. Every failure leaves
 * as a TUsageError that names the path and its cause.
 */
#include "cli/FolderCommands.h"

#include "cli/CliSession.h"
#include "core/app/Helpers.h"
#include "core/engine/SiteFile.h"
#include "core/store/Database.h"
#include "core/store/HistoryStore.h"
#include "core/store/PgStore.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string_view>
#include <system_error>

namespace vesk::cli {

namespace {

// Why AFolder could not be made, in words for a user: a file where the path needs a folder is
// named.
std::string FolderProblem(const std::filesystem::path& AFolder, const std::error_code& AError) {
    // The error code is only a sink: a failed exists or is_directory on a part counts as no
    // blocking file, and the walk goes on.
    std::error_code ec;
    // The path is rebuilt one component at a time, so for a/b/c the checks are a, then a/b, then
    // a/b/c, and the first existing part that is not a directory is named.
    for (std::filesystem::path part; const std::filesystem::path& name : AFolder) {
        part /= name;
        if (std::filesystem::exists(part, ec) && !std::filesystem::is_directory(part, ec))
            return part.string() + " is a file, not a folder";
    }
    // With no file in the way, a few errno values get plain causes, and any other code falls back
    // to the library's own message.
    switch (AError.value()) {
    case EACCES:
    case EPERM:
        return "no permission to make a folder there";
    case EROFS:
        return "the file system is read-only";
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    default:
        return AError.message();
    }
}

} // namespace

int CmdInit(TOptions Options) {
    if (!Options.InitDir.empty()) {
        // The folder may be given as --dir or as DIR, and both together are accepted only when
        // they are equal.
        if (!Options.Dir.empty() && Options.Dir != Options.InitDir)
            throw TUsageError{"init: give the program folder once, as --dir or as DIR"};
        Options.Dir = Options.InitDir;
    }
    const std::string dir = ProgramDir(Options);
    const auto report = [](const std::string& AFile, bool ACreated) {
        std::cout << (ACreated ? "created " : "kept ") << AFile << '\n';
    };
    // Only a path that is not yet a directory is made and reported, and create_directories also
    // makes any missing parents.
    if (std::error_code ec; !std::filesystem::is_directory(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec)
            throw TUsageError{"cannot make " + dir + ": " + FolderProblem(dir, ec)};
        report(dir, true);
    }
    const auto writeMissing = [&](const std::string& AName,
                                  const std::function<void(const std::string&)>& AWrite) {
        // The lookup goes through FileNoCase, and an existing path it gives is reported as kept
        // and never rewritten; new files are named by joining dir and AName as plain text.
        const std::string existing = FileNoCase(dir, AName);
        if (std::filesystem::exists(existing)) {
            report(existing, false);
            return;
        }
        try {
            // A std::system_error from the writer becomes a usage error whose cause comes from
            // WriteProblem.
            AWrite(dir + AName);
        } catch (const std::system_error& e) {
            throw TUsageError{"cannot write " + dir + AName + ": " + WriteProblem(e)};
        }
        report(dir + AName, true);
    };
    writeMissing("config.xml",
                 [](const std::string& AFile) { ReplaceFile(AFile, std::string(kShippedConfig)); });

    const std::string database = HistoryAddress(dir, Options.Db);
    // A PostgreSQL address skips the site file and the database file; BringSites then runs with no
    // source store.
    if (IsPostgresAddress(database)) {
        // The tables and indexes that are missing; a database that has them keeps its rows.
        const std::string shown = MaskPassword(database);
        try {
            TPgStore store(database);
            // HasSchema is read before CreateSchema, so the report says created only when the
            // schema was absent.
            const bool made = !store.HasSchema();
            store.CreateSchema();
            report(shown, made);
            BringSites(store, nullptr, dir);
        } catch (const EDatabaseError& e) {
            throw TUsageError{"cannot write " + shown + ": " + e.what()};
        }
        return kExitOk;
    }
    writeMissing("WebSite.xml", [](const std::string& AFile) { SaveSiteFile({}, AFile); });
    // An empty file (left by a failed copy, or made by touch) holds no database yet.
    std::error_code ec;
    // If file_size fails, it returns the largest uintmax_t value, which is nonzero, so such a file
    // is also kept.
    if (std::filesystem::exists(database) && std::filesystem::file_size(database, ec) != 0) {
        report(database, false);
        return kExitOk;
    }
    try {
        CreateHistoryDatabase(database);
    } catch (const EDatabaseError& e) {
        throw TUsageError{"cannot write " + database + ": " + DatabaseProblem(e)};
    }
    report(database, true);
    return kExitOk;
}

} // namespace vesk::cli
