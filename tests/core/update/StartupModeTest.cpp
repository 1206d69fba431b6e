#include "core/app/StartupMode.h"

#include "core/app/Helpers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The notes of the startup probes that ran in Dir (see probe/StartupProbe.cpp).
std::string ProbeLog(const TempDir& Dir) {
    return fs::exists(Dir.File("probe.log")) ? ReadFile(Dir.File("probe.log")) : "";
}

// Polls Done every 50 ms; false when it still fails after TimeoutMs.
bool WaitFor(const std::function<bool()>& Done, int TimeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The running processes whose executable lies in Dir.
int ProcessesIn(const TempDir& Dir) {
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string exe = fs::read_symlink(entry.path() / "exe", ec).string();
        if (!ec && exe.starts_with(Dir.Path()))
            ++count;
    }
    return count;
}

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

// The program being replaced still holds its file (an exclusive lock stands in for it here) and
// lets go after HoldMs.
class THeldProgram {
public:
    THeldProgram(const std::string& FileName, int HoldMs)
        : FFd(::open(FileName.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_EQ(::flock(FFd, LOCK_EX), 0);
        FEnd = std::thread([this, HoldMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(HoldMs));
            ::close(FFd);
        });
    }
    ~THeldProgram() { FEnd.join(); }

private:
    int FFd;
    std::thread FEnd;
};

struct TWaitCase {
    const char* Name;
    int HoldMs; // how long the old program keeps running
    int WaitMs; // how long the finishing start waits for it
    bool Replaced;
};

class FinishUpdateWaitTest : public testing::TestWithParam<TWaitCase> {};

TEST_P(FinishUpdateWaitTest, ReplacesTheProgramOnlyOnceItHasEnded) {
    const TWaitCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(CopyFileTo(VESK_STARTUP_PROBE, dir.File("Vesk.bak")));
    WriteFile(dir.File("Vesk"), "old");
    std::vector<std::string> messages;
    {
        THeldProgram running(dir.File("Vesk"), c.HoldMs);
        FinishUpdate(
            dir.File("Vesk.bak"),
            [&](const TUpdateMessage& Message) { messages.emplace_back(Message.Text); }, c.WaitMs);
    }
    if (c.Replaced) {
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(ReadFile(dir.File("Vesk")), ReadFile(VESK_STARTUP_PROBE));
        EXPECT_TRUE(WaitFor([&] { return ProbeLog(dir) == "Vesk: started\n"; }, 10000))
            << ProbeLog(dir);
    } else {
        EXPECT_EQ(messages, (std::vector<std::string>{"覆盖失败！"}));
        EXPECT_EQ(ReadFile(dir.File("Vesk")), "old");
        EXPECT_TRUE(fs::exists(dir.File("Vesk.bak")));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FinishUpdateWaitTest,
                         testing::Values(TWaitCase{"EndsWithinTheWait", 600, 5000, true},
                                         TWaitCase{"OutlastsTheWait", 1500, 300, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The program being replaced, a real one, runs on for ten seconds after starting its update (a
// slow machine, a long shutdown): the update still takes its place within the wait the program
// ships with, and no process of either version stays behind.
TEST(FinishUpdateTest, AProgramEndingTenSecondsLateIsStillReplaced) {
    TempDir dir;
    ASSERT_TRUE(CopyFileTo(VESK_STARTUP_PROBE, dir.File("Vesk.bak")));
    ASSERT_TRUE(CopyFileTo("/bin/sleep", dir.File("Vesk")));
    const std::string program = dir.File("Vesk");
    char* const argv[] = {const_cast<char*>("Vesk"), const_cast<char*>("10"), nullptr};
    pid_t old = 0;
    ASSERT_EQ(::posix_spawn(&old, program.c_str(), nullptr, nullptr, argv, environ), 0);
    ASSERT_TRUE(IsFileInUse(program));
    RunExeFile(dir.File("Vesk.bak")); // as the update check does after the restart answer

    // Both notes, in either order: the new Vesk may note its start before Vesk.bak is done.
    const auto finished = [&] {
        const std::string log = ProbeLog(dir);
        return log.find("Vesk.bak: finished\n") != std::string::npos &&
               log.find("Vesk: started\n") != std::string::npos;
    };
    EXPECT_TRUE(WaitFor(finished, 30000)) << ProbeLog(dir);
    int status = 0;
    EXPECT_EQ(::waitpid(old, &status, 0), old);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended before its time";
    EXPECT_EQ(ProbeLog(dir).find("覆盖失败"), std::string::npos) << ProbeLog(dir);
    EXPECT_EQ(ReadFile(program), ReadFile(VESK_STARTUP_PROBE));
    EXPECT_TRUE(WaitFor([&] { return ProcessesIn(dir) == 0; }, 5000));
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
