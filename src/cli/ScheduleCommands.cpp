/*
 * Writes or removes, for one program folder, a systemd user service and timer that run this binary
 * with `run --save` at a chosen time, or prints a crontab line when no systemd user instance
 * answers. Each folder gets its own pair of unit files, named by a hash of its absolute path, so
 * set, show and remove all find the same files from the folder alone. `schedule set` writes
 * comment marks at the top of the timer file, and `schedule show` reads them back instead of
 * asking systemd. All calls to systemctl go through one helper, which an environment variable can
 * redirect.
 */
#include "cli/ScheduleCommands.h"

#include "cli/ChildProcess.h"
#include "cli/CliSession.h"
#include "cli/MailReport.h"
#include "core/app/Schedule.h"
#include "core/frame/Alerts.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace vesk::cli {

namespace {

namespace fs = std::filesystem;

// The program folder as the units name it: absolute, ending with '/'.
std::string AbsoluteFolder(const TOptions& Options) {
    // Made absolute and normalized so that `.`, `..` or a relative --dir give the same text, and
    // so the same unit name, as the full path.
    std::string folder = fs::absolute(ProgramDir(Options)).lexically_normal().string();
    if (folder.back() != '/')
        folder += '/';
    // A line break in the folder would split the unit file lines that hold it, so any byte below
    // 0x20 is refused before anything is written.
    for (const char c : folder)
        if (static_cast<unsigned char>(c) < 0x20)
            throw TUsageError{"--dir: a folder whose name holds a line break or a control "
                              "character cannot be scheduled"};
    return folder;
}

// vesk-run-<8 hex digits of the folder>: one timer per folder, the same on every call.
std::string UnitName(const std::string& AFolder) {
    // Hashes each byte of the folder text with FNV-1a, so a given folder always yields the same
    // name and different folders rarely share one.
    std::uint32_t hash = 2166136261u; // FNV-1a
    for (const char c : AFolder) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    char text[32];
    std::snprintf(text, sizeof text, "vesk-run-%08x", hash);
    return text;
}

std::string UnitFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only when it is absolute; a relative or empty value falls back to
    // HOME.
    if (config && *config == '/')
        return std::string(config) + "/systemd/user/";
    const char* home = std::getenv("HOME");
    if (!home || *home != '/')
        throw TUsageError{"neither XDG_CONFIG_HOME nor HOME names a folder for the user's "
                          "systemd units"};
    return std::string(home) + "/.config/systemd/user/";
}

// systemctl --user with AArgs, its output caught; VESK_SYSTEMCTL may name another program.
// AQuiet: its complaints are not shown (a missing user instance is no error of ours).
TChildResult Systemctl(const std::vector<std::string>& AArgs, bool AQuiet = true) {
    const char* chosen = std::getenv("VESK_SYSTEMCTL");
    // The chosen program is used as given, and `--user` is always the first argument after it.
    std::vector<std::string> args{chosen && *chosen ? chosen : "systemctl", "--user"};
    args.insert(args.end(), AArgs.begin(), AArgs.end());
    return RunChild(args, {}, true, AQuiet);
}

// Whether a systemd user instance answers (it may run with failed units: "degraded").
bool SystemdAnswers() {
    // The exit code is ignored and only the first word printed is checked, because a degraded
    // instance answers with a non-zero exit but still runs timers.
    const std::string state = Systemctl({"is-system-running"}).Out;
    for (const char* answer : {"running", "degraded", "starting", "initializing"})
        if (state.rfind(answer, 0) == 0)
            return true;
    return false;
}

void RequireSystemctl(const std::vector<std::string>& AArgs) {
    // Not quiet here, so systemctl's own complaint is shown before the exception. A negative Exit
    // adds no exit number to the message.
    if (const TChildResult result = Systemctl(AArgs, false); result.Exit != 0) {
        std::string command = "systemctl --user";
        for (const std::string& arg : AArgs)
            command += " " + arg;
        throw std::runtime_error(
            command + " failed" +
            (result.Exit > 0 ? " (exit " + std::to_string(result.Exit) + ")" : std::string()));
    }
}

// An argument of ExecStart: quoted, with systemd's specifiers and variables kept literal.
std::string UnitWord(const std::string& AWord) {
    // In ExecStart, a backslash or double quote inside the quotes is escaped. `%` is doubled so
    // systemd reads no specifier, and `$` is doubled so it expands no variable.
    std::string quoted = "\"";
    for (const char c : AWord)
        switch (c) {
        case '\\':
        case '"':
            quoted += '\\';
            quoted += c;
            break;
        case '%':
            quoted += "%%";
            break;
        case '$':
            quoted += "$$";
            break;
        default:
            quoted += c;
        }
    return quoted + "\"";
}

// A word as a shell reads it: quoted unless it holds only characters that need no quoting.
std::string ShellWord(const std::string& AWord) {
    // An empty word falls through to quoting and becomes '' so it still counts as one argument.
    if (!AWord.empty() && AWord.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuv"
                                                  "wxyz0123456789_./@:=+-,") == std::string::npos)
        return AWord;
    std::string quoted = "'";
    for (const char c : AWord)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A word of a crontab line: as a shell reads it, with cron's '%' (a line break) escaped.
std::string CronWord(const std::string& AWord) {
    std::string escaped;
    // Escaped after the shell quoting, because cron turns an unescaped `%` into a line break even
    // inside quotes.
    for (const char c : ShellWord(AWord))
        escaped += c == '%' ? std::string("\\%") : std::string(1, c);
    return escaped;
}

// The days as OnCalendar names them ("Mon..Fri,Sun "), empty for every day.
std::string CalendarDays(std::uint8_t ADays) {
    std::string days = ScheduleDaysText(ADays);
    if (days.empty())
        return {};
    std::string calendar;
    // Each `-` range becomes `..`, and each day name's first letter is capitalized after the
    // start, a comma or a dash: "mon-fri,sun" becomes "Mon..Fri,Sun ".
    for (size_t i = 0; i < days.size(); ++i)
        if (days[i] == '-')
            calendar += "..";
        else
            calendar += i == 0 || days[i - 1] == ',' || days[i - 1] == '-'
                            ? static_cast<char>(std::toupper(static_cast<unsigned char>(days[i])))
                            : days[i];
    // The trailing space separates the days from the date part that CmdScheduleSet appends.
    return calendar + " ";
}

// The days as cron's fifth field names them: 1 Monday to 7 Sunday.
std::string CronDays(std::uint8_t ADays) {
    std::string days = ScheduleDaysText(ADays);
    if (days.empty())
        return "*";
    static const char* const names[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    // Each name is replaced wherever it occurs: "mon-fri,sun" becomes "1-5,7". The digits put in
    // never spell a name, so the loop ends.
    for (int day = 0; day < 7; ++day)
        for (size_t at; (at = days.find(names[day])) != std::string::npos;)
            days.replace(at, 3, std::to_string(day + 1));
    return days;
}

struct TServerSchedule {
    TSchedule When;
    std::vector<std::string> Command;
};

TServerSchedule ScheduleOf(const TOptions& Options, const std::string& AFolder) {
    TServerSchedule schedule;
    // Every option is checked before any file is written. ParseAlertRule's result is dropped
    // because the rules are only validated here and are passed on as text.
    try {
        ParseScheduleTime(Options.At, schedule.When.Hour, schedule.When.Minute);
        schedule.When.Days = ParseScheduleDays(Options.Days);
        for (const std::string& rule : Options.Alerts)
            ParseAlertRule(rule);
    } catch (const std::invalid_argument& e) {
        throw TUsageError{e.what()};
    }
    if (!Options.MailTo.empty())
        RequireMailAddress(Options.MailTo);
    // The command names the running binary by its real path, read from /proc, so the timer runs
    // the same program later whatever the current directory is.
    schedule.Command = {fs::read_symlink("/proc/self/exe").string(), "--dir", AFolder, "run",
                        "--save"};
    if (Options.Ranks)
        schedule.Command.push_back("--ranks");
    for (const std::string& rule : Options.Alerts) {
        schedule.Command.push_back("--alert");
        schedule.Command.push_back(rule);
    }
    if (!Options.MailTo.empty()) {
        schedule.Command.push_back("--mail-to");
        schedule.Command.push_back(Options.MailTo);
    }
    return schedule;
}

void WriteUnit(const std::string& AFile, const std::string& AText) {
    // The file is truncated, so setting a schedule again replaces the old units.
    std::ofstream out(AFile, std::ios::binary | std::ios::trunc);
    out << AText;
    out.close();
    // Closing first lets a failed flush show in the stream state as well as a failed open.
    if (!out)
        throw TUsageError{"cannot write " + AFile + ": " + std::strerror(errno)};
}

std::string CrontabLine(const TServerSchedule& ASchedule) {
    // The minute and hour fields are followed by `* *` for any day of month and any month. Monday
    // to Friday at 7:30 gives "30 7 * * 1-5" and then the command.
    std::string line = std::to_string(ASchedule.When.Minute) + " " +
                       std::to_string(ASchedule.When.Hour) + " * * " +
                       CronDays(ASchedule.When.Days);
    for (const std::string& word : ASchedule.Command)
        line += " " + CronWord(word);
    return line;
}

std::string MomentText(std::time_t AMoment) {
    std::tm local{};
    localtime_r(&AMoment, &local);
    char text[32];
    // Local time, down to the minute.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

std::string WhenText(const TSchedule& ASchedule) {
    const std::string days = ScheduleDaysText(ASchedule.Days);
    return ScheduleTimeText(ASchedule.Hour, ASchedule.Minute) + " " +
           (days.empty() ? "every day" : days);
}

// The marks the timer keeps for `schedule show`, read back; At empty when there is no timer.
struct TTimerMarks {
    // Filled only from the marks, so a timer file without them reads as nothing scheduled.
    std::string At;
    std::string Days;
    std::string Command;
};

constexpr const char* kAtMark = "# vesk-cli schedule at: ";
constexpr const char* kDaysMark = "# vesk-cli schedule days: ";
constexpr const char* kCommandMark = "# vesk-cli schedule command: ";

TTimerMarks ReadMarks(const std::string& ATimer) {
    TTimerMarks marks;
    std::ifstream in(ATimer);
    // A missing file fails to open, so the loop reads nothing and every field stays empty. A mark
    // that appears twice keeps its last value.
    for (std::string line; std::getline(in, line);)
        for (const auto& [mark, into] :
             {std::pair{kAtMark, &marks.At}, std::pair{kDaysMark, &marks.Days},
              std::pair{kCommandMark, &marks.Command}})
            if (line.rfind(mark, 0) == 0)
                *into = line.substr(std::strlen(mark));
    return marks;
}

} // namespace

int CmdScheduleSet(const TOptions& Options) {
    const std::string folder = AbsoluteFolder(Options);
    const TServerSchedule schedule = ScheduleOf(Options, folder);
    const std::string units = UnitFolder();
    const std::string name = UnitName(folder);
    std::error_code error;
    // create_directories reports no error when the folder already exists.
    fs::create_directories(units, error);
    if (error)
        throw TUsageError{"cannot make " + units + ": " + error.message()};
    std::string description = "Vesk scheduled run of ";
    // `%` in the description is doubled because systemd expands specifiers in Description too.
    for (const char c : folder)
        description += c == '%' ? std::string("%%") : std::string(1, c);
    // The command is built twice: execStart quoted for systemd, shown quoted for a shell, so the
    // mark and `schedule show` print a line a user can paste.
    std::string execStart;
    for (const std::string& word : schedule.Command)
        execStart += (execStart.empty() ? "" : " ") + UnitWord(word);
    std::string shown;
    for (const std::string& word : schedule.Command)
        shown += (shown.empty() ? "" : " ") + ShellWord(word);
    // The service is written before the timer so that the timer's unit exists when systemd reads
    // both.
    WriteUnit(units + name + ".service", "[Unit]\nDescription=" + description +
                                             "\n\n[Service]\nType=oneshot\nExecStart=" + execStart +
                                             "\n");
    const std::string days = ScheduleDaysText(schedule.When.Days);
    // The marks start with `#`, which systemd skips as comments. Persistent=true makes a run
    // missed while the machine was off happen at the next boot.
    WriteUnit(units + name + ".timer",
              std::string(kAtMark) + ScheduleTimeText(schedule.When.Hour, schedule.When.Minute) +
                  "\n" + kDaysMark + days + "\n" + kCommandMark + shown + "\n[Unit]\nDescription=" +
                  description + "\n\n[Timer]\nOnCalendar=" + CalendarDays(schedule.When.Days) +
                  "*-*-* " + ScheduleTimeText(schedule.When.Hour, schedule.When.Minute) +
                  ":00\nPersistent=true\n\n[Install]\nWantedBy=timers.target\n");
    std::cout << "wrote " << units << name << ".service and " << name << ".timer: " << folder
              << " runs at " << WhenText(schedule.When) << "\n";
    // The files stay written even when systemd does not answer, so a later `schedule remove` still
    // finds them.
    if (SystemdAnswers()) {
        // Runs before enable so systemd sees the newly written or changed files. Both calls throw
        // on failure, and `--now` also starts the timer.
        RequireSystemctl({"daemon-reload"});
        RequireSystemctl({"enable", "--now", name + ".timer"});
        std::cout << "enabled " << name << ".timer; next run "
                  << MomentText(NextRun(schedule.When, std::time(nullptr))) << "\n";
    } else {
        std::cout << "systemd is not running for this user, so the timer is not enabled; add "
                     "this line to the crontab instead (crontab -e):\n"
                  << CrontabLine(schedule) << "\n";
    }
    return kExitOk;
}

int CmdScheduleShow(const TOptions& Options) {
    const std::string folder = AbsoluteFolder(Options);
    const std::string timer = UnitFolder() + UnitName(folder) + ".timer";
    const TTimerMarks marks = ReadMarks(timer);
    if (marks.At.empty()) {
        std::cout << "nothing is scheduled for " << folder << "\n";
        return kExitOk;
    }
    TSchedule when;
    try {
        // The marks are parsed with the same functions as the options, so a hand-edited mark that
        // no longer parses is reported with the timer file's path.
        ParseScheduleTime(marks.At, when.Hour, when.Minute);
        when.Days = ParseScheduleDays(marks.Days);
    } catch (const std::invalid_argument& e) {
        throw TUsageError{timer + ": " + e.what()};
    }
    std::string state = "systemd is not running for this user (see the crontab line of "
                        "`schedule set`)";
    if (SystemdAnswers())
        state = Systemctl({"is-enabled", UnitName(folder) + ".timer"}).Exit == 0 ? "enabled"
                                                                                 : "not enabled";
    std::cout << "folder:   " << folder << "\nruns at:  " << WhenText(when)
              << "\ncommand:  " << marks.Command
              << "\nnext run: " << MomentText(NextRun(when, std::time(nullptr)))
              << "\ntimer:    " << timer << ": " << state << "\n";
    return kExitOk;
}

int CmdScheduleRemove(const TOptions& Options) {
    const std::string folder = AbsoluteFolder(Options);
    const std::string units = UnitFolder();
    const std::string name = UnitName(folder);
    // Either file alone counts as a schedule, so a pair that was only partly written is still
    // removed.
    if (!fs::exists(units + name + ".timer") && !fs::exists(units + name + ".service")) {
        std::cout << "nothing is scheduled for " << folder << "\n";
        return kExitOk;
    }
    const bool systemd = SystemdAnswers();
    // Disabling comes before removal because systemctl needs the unit file to find the enable
    // links and to stop the timer.
    if (systemd)
        RequireSystemctl({"disable", "--now", name + ".timer"});
    for (const char* kind : {".timer", ".service"}) {
        std::error_code error;
        // A file that is already missing is not an error for remove with an error_code, so only
        // the other file of a partial pair is removed.
        fs::remove(units + name + kind, error);
        if (error)
            throw TUsageError{"cannot remove " + units + name + kind + ": " + error.message()};
    }
    if (systemd)
        RequireSystemctl({"daemon-reload"});
    std::cout << "removed " << name << ".timer and " << name << ".service"
              << (systemd ? "" : "; remove its line from the crontab if you added one") << "\n";
    return kExitOk;
}

} // namespace vesk::cli
