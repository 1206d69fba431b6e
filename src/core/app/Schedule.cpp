/*
 * Turns a schedule's texts into a TSchedule and back, finds its moments in the system's local
 * time, and keeps it in vesk.ini through ProgramSetting, SetProgramSetting and
 * RemoveProgramSetting. Every moment is found one local day at a time. DayAfter picks the day by
 * its noon, and the day's bit in Days decides whether it counts. MomentOn then turns the day and
 * the schedule's time into a moment, settling clock changes. NextRun walks forward from a moment
 * and LatestRun backward; RunDue and ScheduleStartDay compare the latest run's day, as DayText
 * writes it, with the recorded day.
 */
#include "core/app/Schedule.h"

#include "core/app/Helpers.h"
#include "core/app/ProgramSettings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <regex>
#include <stdexcept>
#include <vector>

namespace vesk {

namespace {

constexpr std::array<const char*, 7> kDayNames = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// Bit of a tm_wday (0 Sunday) in TSchedule::Days (bit 0 Monday).
std::uint8_t DayBit(int AWeekDay) {
    // Shifts the week to start on Monday: Sunday (0) gives (0+6)%7 = 6, bit 0x40; Monday (1) gives
    // 0, bit 0x01.
    return static_cast<std::uint8_t>(1u << ((AWeekDay + 6) % 7));
}

// Position of a day name in kDayNames, compared with SameText; -1 for a name that is none of them,
// which ParseScheduleDays turns into a refusal.
int DayIndex(const std::string& AName) {
    for (size_t i = 0; i < kDayNames.size(); ++i)
        if (SameText(AName, kDayNames[i]))
            return static_cast<int>(i);
    return -1;
}

std::tm Local(std::time_t AMoment) {
    std::tm local{};
    localtime_r(&AMoment, &local);
    return local;
}

// Noon of the local day ADays after the day of AMoment: a moment of that day whatever its
// clock changes, which happen at night.
std::tm DayAfter(std::time_t AMoment, int ADays) {
    std::tm day = Local(AMoment);
    // mktime normalises a day of the month out of range, so going back three days from the 2nd
    // lands in the month before.
    day.tm_mday += ADays;
    day.tm_hour = 12;
    day.tm_min = day.tm_sec = 0;
    // -1 lets mktime decide whether summer time is in force at that noon, rather than keep
    // AMoment's setting.
    day.tm_isdst = -1;
    const std::time_t noon = std::mktime(&day);
    return Local(noon);
}

bool SameDay(const std::tm& A, const std::tm& B) {
    return A.tm_year == B.tm_year && A.tm_yday == B.tm_yday;
}

// The scheduled moment of ADay (which holds the date): the first moment of that day whose local
// clock reads the schedule's time or later. Where the clock falls back over the time, that is
// the first of its two moments; where it springs forward over it, the end of the gap.
std::time_t MomentOn(const TSchedule& ASchedule, const std::tm& ADay) {
    std::optional<std::time_t> found;
    std::time_t earliest = 0;
    // The time read in standard and in summer time: where it exists twice, both moments.
    for (const int dst : {0, 1}) {
        std::tm wanted = ADay;
        wanted.tm_hour = ASchedule.Hour;
        wanted.tm_min = ASchedule.Minute;
        wanted.tm_sec = 0;
        // A forced tm_isdst makes mktime read the time as standard or as summer time; on an
        // ordinary day the wrong reading lands an hour off and fails the check below.
        wanted.tm_isdst = dst;
        const std::time_t moment = std::mktime(&wanted);
        const std::tm local = Local(moment);
        if (SameDay(local, ADay) && local.tm_hour == ASchedule.Hour &&
            local.tm_min == ASchedule.Minute)
            found = found ? std::min(*found, moment) : moment;
        earliest = dst == 0 ? moment : std::min(earliest, moment);
    }
    if (found)
        return *found;
    // In a gap: the first minute after it, searched from before either reading of the time.
    std::time_t moment = earliest - 3 * 3600;
    moment -= moment % 60;
    for (int minute = 0; minute < 2 * 24 * 60; ++minute, moment += 60) {
        const std::tm local = Local(moment);
        if (SameDay(local, ADay) &&
            local.tm_hour * 60 + local.tm_min >= ASchedule.Hour * 60 + ASchedule.Minute)
            return moment;
    }
    return earliest; // no clock reads the time that day
}

// The latest scheduled moment up to ANow, with its day; none in the week before.
std::optional<std::pair<std::time_t, std::tm>> LatestRun(const TSchedule& ASchedule,
                                                         std::time_t ANow) {
    // Today and eight days back: each weekday occurs in that span, so a day bit that is set finds
    // a day whose moment is not after ANow; a moment still ahead today is passed over for an
    // earlier day.
    for (int back = 0; back <= 8; ++back) {
        const std::tm day = DayAfter(ANow, -back);
        if (!(ASchedule.Days & DayBit(day.tm_wday)))
            continue;
        const std::time_t moment = MomentOn(ASchedule, day);
        if (moment <= ANow)
            return std::pair{moment, day};
    }
    return std::nullopt;
}

// Fixed width, so that for four-digit years comparing two texts as strings orders them as days,
// which RunDue relies on.
std::string DayText(const std::tm& ADay) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", ADay.tm_year + 1900, ADay.tm_mon + 1,
                  ADay.tm_mday);
    return text;
}

std::invalid_argument Refused(const std::string& AWhat, const std::string& AText,
                              const std::string& AHow) {
    return std::invalid_argument(AWhat + " '" + AText + "': " + AHow);
}

} // namespace

void ParseScheduleTime(const std::string& AText, int& AHour, int& AMinute) {
    // The hour takes one or two digits up to 23, the minute exactly two, and regex_match must
    // cover the whole text: "8:05" and "08:05" pass, "24:00", "8:5" and " 8:05" do not.
    static const std::regex pattern(R"(([01]?[0-9]|2[0-3]):([0-5][0-9]))");
    std::smatch match;
    if (!std::regex_match(AText, match, pattern))
        throw Refused("time", AText, "write the time of day as HH:MM, from 00:00 to 23:59");
    AHour = std::stoi(match[1].str());
    AMinute = std::stoi(match[2].str());
}

std::string ScheduleTimeText(int AHour, int AMinute) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", AHour, AMinute);
    return text;
}

std::uint8_t ParseScheduleDays(const std::string& AText) {
    if (AText.empty())
        return kEveryDay;
    std::vector<std::string> parts;
    SplitString(AText, ",", parts);
    std::uint8_t days = 0;
    for (const std::string& part : parts) {
        const size_t dash = part.find('-');
        const int from = DayIndex(part.substr(0, dash));
        // A part without '-' names one day, used as both ends; with a dash, each side must be a
        // day name.
        const int to = dash == std::string::npos ? from : DayIndex(part.substr(dash + 1));
        if (from < 0 || to < 0)
            throw Refused("days", AText,
                          "name days as mon, tue, wed, thu, fri, sat, sun, joined by commas or "
                          "as a range: mon-fri, mon,wed,sat, sat-sun");
        // Sets each day from from to to, stepping past Sunday back to Monday: fri-mon sets bits 4,
        // 5, 6 and 0, mon-mon only bit 0. Stepping mod 7 reaches to within seven steps, so the
        // loop ends.
        for (int day = from;; day = (day + 1) % 7) {
            days |= static_cast<std::uint8_t>(1u << day);
            if (day == to)
                break;
        }
    }
    return days;
}

std::string ScheduleDaysText(std::uint8_t ADays) {
    // Any value with all seven day bits set writes nothing, so that StoreSchedule can leave the
    // key out.
    if ((ADays & kEveryDay) == kEveryDay)
        return {};
    std::string text;
    // Each run of set bits from Monday to Sunday becomes one item, a day or a range: 0x1f gives
    // "mon-fri", 0x45 "mon,wed,sun". Runs are not joined across Sunday, so fri-mon comes back as
    // "mon,fri-sun".
    for (int day = 0; day < 7;) {
        if (!(ADays & (1u << day))) {
            ++day;
            continue;
        }
        int last = day;
        while (last + 1 < 7 && (ADays & (1u << (last + 1))))
            ++last;
        text += (text.empty() ? "" : ",") + std::string(kDayNames[static_cast<size_t>(day)]);
        if (last > day)
            text += "-" + std::string(kDayNames[static_cast<size_t>(last)]);
        day = last + 1;
    }
    return text;
}

TScheduleRuns ParseScheduleRuns(const std::string& AText) {
    // Compares against each value's own text, so parsing accepts what ScheduleRunsText writes.
    for (const TScheduleRuns runs :
         {TScheduleRuns::Figures, TScheduleRuns::Ranks, TScheduleRuns::Both})
        if (SameText(AText, ScheduleRunsText(runs)))
            return runs;
    throw Refused("runs", AText, "write figures, ranks or both");
}

const char* ScheduleRunsText(TScheduleRuns ARuns) {
    switch (ARuns) {
    case TScheduleRuns::Ranks:
        return "ranks";
    case TScheduleRuns::Both:
        return "both";
    case TScheduleRuns::Figures:
        break;
    }
    return "figures";
}

std::time_t NextRun(const TSchedule& ASchedule, std::time_t AAfter) {
    // Starts with AAfter's own day, whose time may still be ahead; a moment equal to AAfter is
    // passed over for the next one.
    for (int ahead = 0;; ++ahead) {
        const std::tm day = DayAfter(AAfter, ahead);
        if (!(ASchedule.Days & DayBit(day.tm_wday)))
            continue;
        const std::time_t moment = MomentOn(ASchedule, day);
        if (moment > AAfter)
            return moment;
    }
}

std::string LocalDay(std::time_t AMoment) {
    return DayText(Local(AMoment));
}

bool RunDue(const TSchedule& ASchedule, const std::string& ALastDay, std::time_t ANow) {
    const auto latest = LatestRun(ASchedule, ANow);
    // Compares day texts as strings. An empty ALastDay is below every day, so the first scheduled
    // moment makes a run due. A last day equal to or after the latest moment's day (a clock set
    // back) makes it not due.
    return latest && DayText(latest->second) > ALastDay;
}

std::string ScheduleStartDay(const TSchedule& ASchedule, std::time_t ANow) {
    const auto latest = LatestRun(ASchedule, ANow);
    // The day of the moment already past, so RunDue stays false until a later one passes; empty
    // when none lies in the week before.
    return latest ? DayText(latest->second) : std::string();
}

namespace {

constexpr const char* kScheduleOn = "schedule";
constexpr const char* kScheduleAt = "schedule_at";
constexpr const char* kScheduleDays = "schedule_days";
constexpr const char* kScheduleRuns = "schedule_runs";
constexpr const char* kScheduleLast = "schedule_last";

} // namespace

TSchedule StoredSchedule(const std::string& AProgramDir) {
    TSchedule schedule;
    const std::string at = ProgramSetting(AProgramDir, kScheduleAt);
    // No time means no schedule: the defaults, On false, whatever the other keys hold.
    if (at.empty())
        return schedule;
    try {
        ParseScheduleTime(at, schedule.Hour, schedule.Minute);
        schedule.Days = ParseScheduleDays(ProgramSetting(AProgramDir, kScheduleDays));
        const std::string runs = ProgramSetting(AProgramDir, kScheduleRuns);
        schedule.Runs = runs.empty() ? TScheduleRuns::Figures : ParseScheduleRuns(runs);
    } catch (const std::invalid_argument& e) {
        // The refusal "time '25:00': ..." becomes AProgramDir followed by "vesk.ini: schedule time
        // '25:00': ...".
        throw std::invalid_argument(AProgramDir + kProgramSettingsName + ": schedule " + e.what());
    }
    // Only "off" turns a stored schedule off; a missing or other value leaves it on.
    schedule.On = !SameText(ProgramSetting(AProgramDir, kScheduleOn), "off");
    return schedule;
}

void StoreSchedule(const std::string& AProgramDir, const TSchedule& ASchedule) {
    // Each call rewrites vesk.ini by itself, so a failure partway leaves the earlier keys written;
    // schedule_last is not touched.
    SetProgramSetting(AProgramDir, kScheduleOn, ASchedule.On ? "on" : "off");
    SetProgramSetting(AProgramDir, kScheduleAt, ScheduleTimeText(ASchedule.Hour, ASchedule.Minute));
    const std::string days = ScheduleDaysText(ASchedule.Days);
    // Every day is stored by removing schedule_days, which ParseScheduleDays reads back as every
    // day.
    if (days.empty())
        RemoveProgramSetting(AProgramDir, kScheduleDays);
    else
        SetProgramSetting(AProgramDir, kScheduleDays, days);
    SetProgramSetting(AProgramDir, kScheduleRuns, ScheduleRunsText(ASchedule.Runs));
}

std::string LastScheduledRun(const std::string& AProgramDir) {
    return ProgramSetting(AProgramDir, kScheduleLast);
}

void StoreLastScheduledRun(const std::string& AProgramDir, const std::string& ADay) {
    SetProgramSetting(AProgramDir, kScheduleLast, ADay);
}

} // namespace vesk
