/*
 * Tests MakeUserProgramFolder, which prepares the user's program folder. On a first start it
 * creates the folder and its missing parents as owner-only, fills it from the shipped folder or
 * from the built-in config, and leaves a history store that opens. On a later start it keeps the
 * user's files but rebuilds an empty vesk.db. A folder that cannot be made raises a runtime_error
 * whose message names it.
 */
#include "core/store/UserFolder.h"

#include "core/engine/SiteFile.h"
#include "core/store/HistoryStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

using namespace vesk;
using vesk::test::ReadFile;
using vesk::test::TempDir;
using vesk::test::WriteFile;

namespace fs = std::filesystem;

namespace {

const std::string kShippedConfig = "<config><item name=\"shipped\"/></config>\n";
const std::string kSampleSites = "<websites><site domain=\"sample.com\"/></websites>\n";

// Masks with perms::all so that only the permission bits are left, which lets the checks compare
// against a plain 0700.
fs::perms Mode(const std::string& APath) {
    return fs::status(APath).permissions() & fs::perms::all;
}

// The first start makes the folder with its parents, private to the user, and what a fresh
// program folder holds: the shipped files where there are some, else the built-in ones.
TEST(UserFolderTest, TheFirstStartMakesAWholeProgramFolder) {
    struct TCase {
        const char* Name;
        bool Shipped;
        std::string Fallback;
        bool Config;
    };
    // The last case shows that an empty built-in config means no config.xml is written.
    const TCase cases[] = {
        {"shipped files", true, "<fallback/>", true},
        {"nothing shipped, a built-in config", false, "<fallback/>", true},
        {"nothing shipped, no built-in config", false, "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TempDir root;
        const std::string shipped = root.File("share/vesk/");
        if (c.Shipped) {
            fs::create_directories(shipped);
            WriteFile(shipped + "config.xml", kShippedConfig);
            WriteFile(shipped + "WebSite.xml", kSampleSites);
        }
        const std::string dir = root.File("home/.local/share/vesk/");
        MakeUserProgramFolder(dir, shipped, c.Fallback);

        // "home" is a parent that the call creates, so owner-only access applies to created
        // parents as well as to the folder itself.
        EXPECT_EQ(Mode(root.File("home")), fs::perms(0700));
        EXPECT_EQ(Mode(dir), fs::perms(0700));
        EXPECT_EQ(fs::exists(dir + "config.xml"), c.Config);
        if (c.Config) {
            EXPECT_EQ(ReadFile(dir + "config.xml"), c.Shipped ? kShippedConfig : c.Fallback);
        }
        if (c.Shipped)
            EXPECT_EQ(ReadFile(dir + "WebSite.xml"), kSampleSites);
        else {
            // The expected file is saved from an empty site list instead of written as a literal,
            // so the check follows the site file's own format.
            SaveSiteFile({}, root.File("empty.xml"));
            EXPECT_EQ(ReadFile(dir + "WebSite.xml"), ReadFile(root.File("empty.xml")));
        }
        // The folder must also hold a history store that opens at the address derived from it.
        EXPECT_NO_THROW(OpenHistoryStore(HistoryAddress(dir), false, "UTC"));
    }
}

TEST(UserFolderTest, ALaterStartKeepsTheUsersFiles) {
    const TempDir root;
    const std::string dir = root.Path();
    // "none/" does not exist, so the built-in config is the one used.
    MakeUserProgramFolder(dir, root.File("none/"), "<fallback/>");
    WriteFile(dir + "config.xml", "<config/>\n");
    WriteFile(dir + "WebSite.xml", kSampleSites);
    fs::remove(dir + "vesk.db");
    // The second call must rebuild this empty database, yet leave the edited config.xml and
    // WebSite.xml as they are.
    WriteFile(dir + "vesk.db", ""); // a copy that failed
    MakeUserProgramFolder(dir, root.File("none/"), "<fallback/>");
    EXPECT_EQ(ReadFile(dir + "config.xml"), "<config/>\n");
    EXPECT_EQ(ReadFile(dir + "WebSite.xml"), kSampleSites);
    EXPECT_GT(fs::file_size(dir + "vesk.db"), 0u);
}

TEST(UserFolderTest, AFolderThatCannotBeMadeIsAnErrorNamingIt) {
    const TempDir root;
    // A plain file at "taken" blocks the creation of any folder beneath it.
    WriteFile(root.File("taken"), "");
    const std::string dir = root.File("taken/vesk/");
    try {
        MakeUserProgramFolder(dir, root.File("none/"), "<fallback/>");
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(dir), std::string::npos) << e.what();
    }
}

} // namespace
