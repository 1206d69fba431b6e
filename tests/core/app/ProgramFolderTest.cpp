/*
 * Tests how the program picks its data folder and where it finds its shipped files.
 * ChooseProgramFolder gets the executable's folder, whether that folder is writable, whether the
 * program is installed, and the XDG_DATA_HOME and HOME values as arguments. So the cases need no
 * real environment, and no files are touched.
 */
#include "core/app/ProgramFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace vesk;

namespace {

// One row per set of inputs. A null XdgDataHome or Home stands for an unset variable, and Dir and
// Packaged are the expected results.
struct TFolderCase {
    const char* Name;
    bool Writable;
    bool Installed;
    const char* XdgDataHome;
    const char* Home;
    const char* Dir;
    bool Packaged;
};

// A writable folder of a program that is not installed is used as it is and is not packaged. In
// every other case an absolute XDG_DATA_HOME is used, without doubling a trailing slash. An unset,
// empty or relative value falls back to HOME's .local/share, again without doubling HOME's slash.
TEST(ProgramFolderTest, WritableUninstalledExeFolderElseTheUsersDataFolder) {
    const TFolderCase cases[] = {
        {"writable, whatever the environment", true, false, "/xdg", "/home/u", "/opt/vesk/", false},
        {"writable without HOME", true, false, nullptr, nullptr, "/opt/vesk/", false},
        {"XDG_DATA_HOME set", false, false, "/xdg/data", "/home/u", "/xdg/data/vesk/", true},
        {"XDG_DATA_HOME with a slash", false, false, "/xdg/data/", "/home/u", "/xdg/data/vesk/",
         true},
        {"XDG_DATA_HOME unset", false, false, nullptr, "/home/u", "/home/u/.local/share/vesk/",
         true},
        {"XDG_DATA_HOME empty", false, false, "", "/home/u/", "/home/u/.local/share/vesk/", true},
        {"XDG_DATA_HOME relative", false, false, "data", "/home/u", "/home/u/.local/share/vesk/",
         true},
        // root can write /usr/bin/, which still must not get config.xml and vesk.db
        {"installed and writable", true, true, nullptr, "/root", "/root/.local/share/vesk/", true},
        {"installed and writable, XDG_DATA_HOME set", true, true, "/xdg", "/root", "/xdg/vesk/",
         true},
        {"installed, not writable", false, true, nullptr, "/home/u", "/home/u/.local/share/vesk/",
         true},
    };
    for (const TFolderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TProgramFolder folder =
            ChooseProgramFolder("/opt/vesk/", c.Writable, c.Installed, c.XdgDataHome, c.Home);
        EXPECT_EQ(folder.Dir, c.Dir);
        EXPECT_EQ(folder.Packaged, c.Packaged);
    }
}

// With no XDG_DATA_HOME and a HOME that is unset, empty or relative, an installed program throws
// runtime_error. Writable or not, the message names the executable's folder.
TEST(ProgramFolderTest, AUsersFolderWithoutAHomeIsAnErrorNamingTheProgramFolder) {
    for (const bool writable : {false, true})
        for (const char* home : {static_cast<const char*>(nullptr), "", "relative"}) {
            SCOPED_TRACE(std::string(writable ? "installed, writable, " : "unwritable, ") +
                         (home ? home : "unset"));
            try {
                ChooseProgramFolder("/usr/bin/", writable, true, nullptr, home);
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("/usr/bin/"), std::string::npos) << e.what();
            }
        }
}

// The shipped folder is the bin folder's parent, then share and the program's subfolder.
TEST(ProgramFolderTest, TheShippedFilesLieBesideTheBinFolder) {
    EXPECT_EQ(ShippedDataFolder("/usr/bin/"), "/usr/share/vesk/");
    EXPECT_EQ(ShippedDataFolder("/opt/x/bin/"), "/opt/x/share/vesk/");
}

} // namespace
