#pragma once
// A daily run at a time of day, on some days of the week, in the system's local time: when the
// next one is, and whether one is due now given the day of the last one. A run missed while
// the computer was off or asleep is due once at the next start or wake, and never a second
// time that day.

#include <cstdint>
#include <ctime>
#include <string>

namespace vesk {

enum class TScheduleRuns { Figures, Ranks, Both };

struct TSchedule {
    bool On = false;
    int Hour = 8;
    int Minute = 0;
    // Bit 0 Monday to bit 6 Sunday; kEveryDay when none was named.
    std::uint8_t Days = 0x7f;
    TScheduleRuns Runs = TScheduleRuns::Figures;
};

inline constexpr std::uint8_t kEveryDay = 0x7f;

// "08:00" or "8:00" into AHour and AMinute. Raises std::invalid_argument naming the text for
// anything else ("25:00", "8", "08:60", "").
void ParseScheduleTime(const std::string& AText, int& AHour, int& AMinute);
// "08:00".
std::string ScheduleTimeText(int AHour, int AMinute);

// The days of "mon-fri", "mon,wed,sat", "sat-sun" or "fri-mon" (a range may wrap past Sunday);
// empty: every day. Raises std::invalid_argument naming the text it cannot read.
std::uint8_t ParseScheduleDays(const std::string& AText);
// The days as ParseScheduleDays reads them, Monday first, two or more days in a row as a
// range: "mon-fri", "mon,wed,sat"; empty for every day.
std::string ScheduleDaysText(std::uint8_t ADays);

// "figures", "ranks" or "both"; raises std::invalid_argument naming any other text.
TScheduleRuns ParseScheduleRuns(const std::string& AText);
const char* ScheduleRunsText(TScheduleRuns ARuns);

// The first scheduled moment after AAfter (AAfter itself excluded). On a day whose clock
// springs forward over the time, the run is at the first minute after the gap; on a day whose
// clock falls back over it, at the first of the two moments the time names.
std::time_t NextRun(const TSchedule& ASchedule, std::time_t AAfter);

// The local day of a moment, "YYYY-MM-DD".
std::string LocalDay(std::time_t AMoment);

// Whether a run is due at ANow, given ALastDay, the local day (LocalDay) on which the last
// scheduled run was made: when the latest scheduled moment up to ANow falls on a later day.
// A run made at ANow is recorded with LocalDay(ANow), so that a run caught up in the morning
// stands for that day's and a clock set back repeats nothing. ALastDay empty: never run.
bool RunDue(const TSchedule& ASchedule, const std::string& ALastDay, std::time_t ANow);

// The day to record as the last run when a schedule is made or changed at ANow, so that its
// first run is the next scheduled moment rather than one already past.
std::string ScheduleStartDay(const TSchedule& ASchedule, std::time_t ANow);

// The window's schedule in the program folder's vesk.ini (ending with '/'):
//   schedule=on|off  schedule_at=08:00  schedule_days=mon-fri  schedule_runs=figures|ranks|both
//   schedule_last=2026-12-15 (the day of the last scheduled run)
// No schedule_at: none (On false). Raises std::invalid_argument naming vesk.ini and the value
// it cannot read.
TSchedule StoredSchedule(const std::string& AProgramDir);
// Raises std::runtime_error when vesk.ini cannot be written (SetProgramSetting).
void StoreSchedule(const std::string& AProgramDir, const TSchedule& ASchedule);
std::string LastScheduledRun(const std::string& AProgramDir);
void StoreLastScheduledRun(const std::string& AProgramDir, const std::string& ADay);

} // namespace vesk
