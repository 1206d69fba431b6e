#include "core/app/ProgramFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vesk;

namespace {

struct TFolderCase {
    const char* Name;
    bool Writable;
    const char* XdgDataHome;
    const char* Home;
    const char* Dir;
    bool Packaged;
};

TEST(ProgramFolderTest, WritableExeFolderElseTheUsersDataFolder) {
    const TFolderCase cases[] = {
        {"writable, whatever the environment", true, "/xdg", "/home/u", "/opt/vesk/", false},
        {"writable without HOME", true, nullptr, nullptr, "/opt/vesk/", false},
        {"XDG_DATA_HOME set", false, "/xdg/data", "/home/u", "/xdg/data/vesk/", true},
        {"XDG_DATA_HOME with a slash", false, "/xdg/data/", "/home/u", "/xdg/data/vesk/", true},
        {"XDG_DATA_HOME unset", false, nullptr, "/home/u", "/home/u/.local/share/vesk/", true},
        {"XDG_DATA_HOME empty", false, "", "/home/u/", "/home/u/.local/share/vesk/", true},
        {"XDG_DATA_HOME relative", false, "data", "/home/u", "/home/u/.local/share/vesk/", true},
    };
    for (const TFolderCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TProgramFolder folder =
            ChooseProgramFolder("/opt/vesk/", c.Writable, c.XdgDataHome, c.Home);
        EXPECT_EQ(folder.Dir, c.Dir);
        EXPECT_EQ(folder.Packaged, c.Packaged);
    }
}

TEST(ProgramFolderTest, AnUnwritableFolderWithoutAHomeIsAnErrorNamingIt) {
    for (const char* home : {static_cast<const char*>(nullptr), "", "relative"}) {
        SCOPED_TRACE(home ? home : "unset");
        try {
            ChooseProgramFolder("/usr/bin/", false, nullptr, home);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("/usr/bin/"), std::string::npos) << e.what();
        }
    }
}

TEST(ProgramFolderTest, TheShippedFilesLieBesideTheBinFolder) {
    EXPECT_EQ(ShippedDataFolder("/usr/bin/"), "/usr/share/vesk/");
    EXPECT_EQ(ShippedDataFolder("/opt/x/bin/"), "/opt/x/share/vesk/");
}

} // namespace
