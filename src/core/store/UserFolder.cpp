/*
 * Sets up the user's program folder on first start without overwriting anything the user already
 * has. MakeFolders creates each level of the path with mode 0700. MakeUserProgramFolder then
 * copies config.xml and WebSite.xml from the shipped folder where the user lacks them, falling
 * back to the given config text or an empty site file. It creates the history database unless the
 * address is Postgres or a non-empty file is there. Every failure is rethrown as a runtime_error
 * naming ADir.
 */
#include "core/store/UserFolder.h"

#include "core/app/Helpers.h"
#include "core/engine/SiteFile.h"
#include "core/sql/DatabaseAddress.h"
#include "core/store/Database.h"
#include "core/store/HistoryStore.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <system_error>

namespace vesk {

namespace {

namespace fs = std::filesystem;

// mkdir -p with the user's data private to the user, parents included.
void MakeFolders(const std::string& ADir) {
    std::string path;
    // Walks the path's components, so "/a/b" builds "/", then "/a", then "/a/b".
    for (const fs::path& part : fs::path(ADir)) {
        path = (fs::path(path) / part).string();
        // EEXIST is accepted so existing folders pass, but a plain file also gives EEXIST, which
        // the next check catches.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::system_error(errno, std::generic_category());
        if (std::error_code ec; !fs::is_directory(path, ec))
            throw std::runtime_error(path + " is a file, not a folder");
    }
}

} // namespace

void MakeUserProgramFolder(const std::string& ADir, const std::string& AShippedDir,
                           std::string_view AFallbackConfig) {
    try {
        MakeFolders(ADir);
        const auto writeMissing = [&](const std::string& AName,
                                      const std::function<void(const std::string&)>& AWrite) {
            // The case-insensitive lookup counts a differently cased file as present; a new file
            // is written under ADir + AName.
            if (!fs::exists(FileNoCase(ADir, AName)))
                AWrite(ADir + AName);
        };
        const auto copyShipped = [&](const std::string& AName, const auto& AOtherwise) {
            writeMissing(AName, [&](const std::string& AFile) {
                const std::string shipped = FileNoCase(AShippedDir, AName);
                if (fs::exists(shipped))
                    fs::copy_file(shipped, AFile);
                else
                    AOtherwise(AFile);
            });
        };
        copyShipped("config.xml", [&](const std::string& AFile) {
            // With an empty fallback, no config.xml is written at all.
            if (!AFallbackConfig.empty())
                ReplaceFile(AFile, std::string(AFallbackConfig));
        });
        copyShipped("WebSite.xml", [](const std::string& AFile) { SaveSiteFile({}, AFile); });
        const std::string database = HistoryAddress(ADir);
        // An empty file (left by a failed copy) holds no database yet.
        if (std::error_code ec; !IsPostgresAddress(database) &&
                                (!fs::exists(database) || fs::file_size(database, ec) == 0))
            CreateHistoryDatabase(database);
    } catch (const EDatabaseError& e) {
        // This is caught before the general handler, so database errors are worded by
        // DatabaseProblem.
        throw std::runtime_error("cannot make the program folder " + ADir + ": " +
                                 DatabaseProblem(e));
    } catch (const std::exception& e) {
        throw std::runtime_error("cannot make the program folder " + ADir + ": " + e.what());
    }
}

} // namespace vesk
