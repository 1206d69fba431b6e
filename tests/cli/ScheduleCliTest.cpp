/*
 * Drives vesk-cli's schedule commands end to end on a scratch folder whose name holds a space, a
 * percent sign and a dollar sign. It checks the systemd unit files that set writes, the crontab
 * line it prints, what show and remove report, and which systemctl calls are made. Each command
 * goes through Cli, which points XDG_CONFIG_HOME into the scratch folder so units land under
 * units, and sets VESK_SYSTEMCTL to the command vesk-cli runs as systemctl. UnitFiles then reads
 * back what a command left there.
 */
#include "cli/RunCli.h"
#include "core/app/Schedule.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using vesk::test::ReadFile;
using vesk::test::RunCli;
using vesk::test::TCliResult;
using vesk::test::TempDir;
using vesk::test::WriteFile;

namespace fs = std::filesystem;

namespace {

// A folder whose name systemd and cron would both misread unquoted.
class ScheduleCliTest : public ::testing::Test {
protected:
    // Declared before folder and units, which are built from it in declaration order.
    TempDir scratch;
    const std::string folder = scratch.File("site checks 100% $HOME/");
    const std::string units = scratch.File("config/systemd/user/");

    // Only the watched folder is made; vesk-cli creates the units folder itself, so UnitFiles
    // treats a missing one as no units.
    void SetUp() override { fs::create_directories(folder); }

    // vesk-cli on the folder with its user units in the scratch folder; ASystemctl stands in
    // for systemctl ("false": no systemd user instance answers, as in this sandbox).
    TCliResult Cli(const std::string& AArgs, const std::string& ASystemctl = "false") {
        // The assignments precede the quoted executable, so the shell sets them for that one
        // command only.
        return RunCli(scratch, folder, AArgs,
                      "XDG_CONFIG_HOME='" + scratch.File("config") + "' VESK_SYSTEMCTL='" +
                          ASystemctl + "' ");
    }

    // Sorted, so a folder's pair reads .service then .timer; empty while the units folder does not
    // exist.
    std::vector<std::string> UnitFiles() const {
        std::vector<std::string> files;
        if (fs::exists(units))
            for (const auto& entry : fs::directory_iterator(units))
                files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        return files;
    }

    static std::string Exe() { return vesk::GetExePath() + "vesk-cli"; }
};

TEST_F(ScheduleCliTest, SetWritesUnitsSystemdAcceptsAndPrintsTheCrontabLineWithoutSystemd) {
    const TCliResult set = Cli("schedule set --at 7:30 --days mon-fri --ranks --alert "
                               "'baidu<-10%' --mail-to ops@example.com");
    ASSERT_EQ(set.Exit, 0) << set.Err;
    const std::vector<std::string> files = UnitFiles();
    ASSERT_EQ(files.size(), 2u);
    // The unit name is everything before the first dot of the first sorted file; it is checked
    // only by length, vesk-run- plus eight characters, 17 in all.
    const std::string name = files[0].substr(0, files[0].find('.'));
    EXPECT_EQ(name.size(), std::string("vesk-run-12345678").size()) << name;
    EXPECT_EQ(files, (std::vector<std::string>{name + ".service", name + ".timer"}));
    // The crontab line quotes the folder for the shell and escapes cron's '%'.
    EXPECT_NE(set.Out.find("systemd is not running"), std::string::npos) << set.Out;
    // The folder is single-quoted for the shell, so $HOME stays literal, and each % becomes \%
    // because cron treats a bare % as the end of the command.
    EXPECT_NE(set.Out.find("\n30 7 * * 1-5 " + Exe() + " --dir '" + scratch.Path() +
                           "site checks 100\\% $HOME/' run --save --ranks --alert "
                           "'baidu<-10\\%' --mail-to ops@example.com\n"),
              std::string::npos)
        << set.Out;

    const std::string service = ReadFile(units + name + ".service");
    // Every word is double-quoted, with % doubled to %% and $ to $$, so systemd expands neither a
    // specifier nor a variable.
    EXPECT_NE(service.find("\nExecStart=\"" + Exe() + "\" \"--dir\" \"" + scratch.Path() +
                           "site checks 100%% $$HOME/\" \"run\" \"--save\" \"--ranks\" "
                           "\"--alert\" \"baidu<-10%%\" \"--mail-to\" \"ops@example.com\"\n"),
              std::string::npos)
        << service;
    const std::string timer = ReadFile(units + name + ".timer");
    // mon-fri becomes Mon..Fri and 7:30 is padded to 07:30:00.
    EXPECT_NE(timer.find("\nOnCalendar=Mon..Fri *-*-* 07:30:00\nPersistent=true\n"),
              std::string::npos)
        << timer;
    // Only the systemd-analyze check is skipped when the tool is absent; the checks above have
    // already run.
    if (std::system("command -v systemd-analyze > /dev/null") != 0)
        GTEST_SKIP() << "systemd-analyze is not installed (Debian: systemd)";
    const std::string verify = "systemd-analyze verify '" + units + name + ".service' '" + units +
                               name + ".timer' > '" + scratch.File("verify.txt") + "' 2>&1";
    EXPECT_EQ(std::system(verify.c_str()), 0) << ReadFile(scratch.File("verify.txt"));
}

TEST_F(ScheduleCliTest, ShowAndRemoveFindTheFoldersOwnTimer) {
    EXPECT_EQ(Cli("schedule show").Out, "nothing is scheduled for " + folder + "\n");
    ASSERT_EQ(Cli("schedule set --at 06:05 --days sat-sun").Exit, 0);
    // Set again, the folder keeps one timer; another folder gets its own.
    ASSERT_EQ(Cli("schedule set --at 06:15 --days sat-sun").Exit, 0);
    const std::string other = scratch.File("other/");
    fs::create_directories(other);
    // Same config home, so the other folder's pair sits beside this one's: four files in all.
    ASSERT_EQ(RunCli(scratch, other, "schedule set --at 09:00",
                     "XDG_CONFIG_HOME='" + scratch.File("config") + "' VESK_SYSTEMCTL=false ")
                  .Exit,
              0);
    EXPECT_EQ(UnitFiles().size(), 4u);

    const TCliResult show = Cli("schedule show");
    ASSERT_EQ(show.Exit, 0) << show.Err;
    // The expected next run comes from the same NextRun from now, printed in local time in show's
    // form, e.g. the coming Saturday or Sunday at 06:15.
    vesk::TSchedule schedule;
    schedule.Hour = 6;
    schedule.Minute = 15;
    schedule.Days = vesk::ParseScheduleDays("sat-sun");
    const std::time_t next = vesk::NextRun(schedule, std::time(nullptr));
    char nextText[32];
    std::tm local{};
    localtime_r(&next, &local);
    std::strftime(nextText, sizeof nextText, "%Y-%m-%d %H:%M", &local);
    EXPECT_NE(show.Out.find("runs at:  06:15 sat-sun\n"), std::string::npos) << show.Out;
    EXPECT_NE(show.Out.find("next run: " + std::string(nextText) + "\n"), std::string::npos)
        << show.Out;
    EXPECT_NE(show.Out.find("command:  " + Exe() + " --dir '" + folder + "' run --save\n"),
              std::string::npos)
        << show.Out;
    EXPECT_NE(show.Out.find("systemd is not running"), std::string::npos) << show.Out;

    const TCliResult remove = Cli("schedule remove");
    EXPECT_EQ(remove.Exit, 0) << remove.Err;
    // Remove deletes only this folder's pair.
    EXPECT_EQ(UnitFiles().size(), 2u) << "the other folder's timer stays";
    // A second remove finds nothing and says so rather than failing.
    EXPECT_EQ(Cli("schedule remove").Out, "nothing is scheduled for " + folder + "\n");
}

// Where a systemd user instance answers, the timer is loaded and enabled, and disabled again.
TEST_F(ScheduleCliTest, ARunningSystemdEnablesAndDisablesTheTimer) {
    const std::string systemctl = scratch.File("systemctl");
    // The script logs each call's arguments; since $1 is --user, it answers running only when $2
    // is is-system-running, and every call exits 0.
    WriteFile(systemctl, "#!/bin/sh\necho \"$*\" >> '" + scratch.File("systemctl.log") +
                             "'\n[ \"$2\" = is-system-running ] && echo running\nexit 0\n");
    chmod(systemctl.c_str(), 0755);
    ASSERT_EQ(Cli("schedule set --at 08:00", systemctl).Exit, 0);
    const std::string name = UnitFiles().at(0).substr(0, UnitFiles()[0].find('.'));
    EXPECT_NE(Cli("schedule show", systemctl).Out.find(name + ".timer: enabled\n"),
              std::string::npos);
    ASSERT_EQ(Cli("schedule remove", systemctl).Exit, 0);
    // Each command first asks is-system-running; set reloads and then enables, show asks
    // is-enabled, and remove disables before it reloads.
    EXPECT_EQ(ReadFile(scratch.File("systemctl.log")),
              "--user is-system-running\n--user daemon-reload\n--user enable --now " + name +
                  ".timer\n--user is-system-running\n--user is-enabled " + name +
                  ".timer\n--user is-system-running\n--user disable --now " + name +
                  ".timer\n--user daemon-reload\n");
    EXPECT_TRUE(UnitFiles().empty());
}

TEST_F(ScheduleCliTest, BadInputIsRefusedNamingItAndWritesNothing) {
    // Each case pairs arguments with the start of the expected stderr; the last uses printf to put
    // a newline and a Bcc line inside the address.
    const std::pair<const char*, const char*> cases[] = {
        {"--at 25:00", "vesk-cli: time '25:00': "},
        {"--at 8", "vesk-cli: time '8': "},
        {"--at 08:60", "vesk-cli: time '08:60': "},
        {"--at ''", "vesk-cli: time '': "},
        {"--at 08:00 --days weekdays", "vesk-cli: days 'weekdays': "},
        {"--at 08:00 --alert 'baidu<<1'", "vesk-cli: alert rule 'baidu<<1': "},
        {"--at 08:00 --mail-to nobody", "vesk-cli: --mail-to 'nobody': not a mail address"},
        {"--at 08:00 --mail-to \"$(printf 'a@b.example\\nBcc: c@d.example')\"",
         "vesk-cli: --mail-to 'a@b.example\nBcc: c@d.example': not a mail address"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args);
        const TCliResult r = Cli(std::string("schedule set ") + args);
        EXPECT_EQ(r.Exit, 2);
        // rfind at position 0 is a prefix test, so only the part naming the bad input is fixed,
        // not the reason after it.
        EXPECT_EQ(r.Err.rfind(message, 0), 0u) << r.Err;
    }
    // No refused set may have left a unit file.
    EXPECT_TRUE(UnitFiles().empty());
}

} // namespace
