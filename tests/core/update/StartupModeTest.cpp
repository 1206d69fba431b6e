#include "core/app/StartupMode.h"

#include "core/app/Helpers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct TModeCase {
    const char* File;
    bool Finishing;
};

class StartupModeTest : public testing::TestWithParam<TModeCase> {};

TEST_P(StartupModeTest, OnlyANameContainingDotBakFinishesAnUpdate) {
    const TStartupMode mode = GetStartupMode(GetParam().File);
    EXPECT_EQ(mode == TStartupMode::smFinishUpdate, GetParam().Finishing);
}

INSTANTIATE_TEST_SUITE_P(Names, StartupModeTest,
                         testing::Values(TModeCase{"/opt/vesk/Vesk.bak", true},
                                         TModeCase{"/opt/vesk/vesk.bak", true},
                                         TModeCase{"/opt/vesk/Vesk.bak.old", true},
                                         TModeCase{"/opt/vesk/Vesk.BAK", false},
                                         TModeCase{"/opt/v.bak/Vesk", false},
                                         TModeCase{"/opt/vesk/Vesk", false}));

TEST(FinishUpdateTest, ANameOtherThanVeskBakDoesNothing) {
    TempDir dir;
    WriteFile(dir.File("vesk.bak"), "new");
    WriteFile(dir.File("Vesk.bak"), "new");
    WriteFile(dir.File("Vesk"), "old");
    int messages = 0;
    FinishUpdate(
        dir.File("vesk.bak"), [&](const TUpdateMessage&) { ++messages; }, 200);
    EXPECT_EQ(ReadFile(dir.File("Vesk")), "old");
    EXPECT_EQ(messages, 0);
}

TEST(FinishUpdateTest, AProgramThatStaysMissingIsNotOverwritten) {
    TempDir dir;
    WriteFile(dir.File("Vesk.bak"), "new");
    std::vector<std::string> messages;
    const auto start = std::chrono::steady_clock::now();
    FinishUpdate(
        dir.File("Vesk.bak"),
        [&](const TUpdateMessage& Message) { messages.emplace_back(Message.Text); }, 300);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(messages, (std::vector<std::string>{"覆盖失败！"}));
    EXPECT_FALSE(fs::exists(dir.File("Vesk")));
    EXPECT_TRUE(fs::exists(dir.File("Vesk.bak")));
}

TEST(FinishUpdateTest, DownloadedProgramCopiesItselfOverTheProgramAndStartsIt) {
    TempDir dir;
    ASSERT_TRUE(CopyFileTo(VESK_STARTUP_PROBE, dir.File("Vesk.bak")));
    WriteFile(dir.File("Vesk"), "#!/bin/sh\nexit 0\n"); // the old version
    fs::permissions(dir.File("Vesk"), fs::perms(0755));
    RunExeFile(dir.File("Vesk.bak"));

    // Vesk.bak finishes, then the Vesk it started notes its own start.
    const auto log = [&] {
        return fs::exists(dir.File("probe.log")) ? ReadFile(dir.File("probe.log")) : "";
    };
    for (int i = 0; i < 200 && log().find("Vesk: started") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(log().find("Vesk: started\n"), std::string::npos);
    EXPECT_NE(log().find("Vesk.bak: finished\n"), std::string::npos);
    EXPECT_EQ(log().find("覆盖失败"), std::string::npos);
    EXPECT_EQ(ReadFile(dir.File("Vesk")), ReadFile(VESK_STARTUP_PROBE));
    EXPECT_NE(fs::status(dir.File("Vesk")).permissions() & fs::perms::owner_exec, fs::perms::none);
}

} // namespace
} // namespace vesk
