/*
 * Tests the daily schedule: parsing and printing its time, weekdays and run kind, working out the
 * next run and whether a run is due, and storing it in the ini file. The run cases set real time
 * zones through TZoneSetting, so local times follow each zone's daylight-saving rules. Moment and
 * MomentText turn the test texts into time_t values and back. Each carries an explicit offset, so
 * a local time that occurs twice around a clock change still names one exact moment.
 */
#include "core/app/Schedule.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>

using namespace vesk;
using vesk::test::ReadFile;
using vesk::test::TempDir;
using vesk::test::WriteFile;

namespace {

// Sets TZ for the life of the object, then puts back what it was.
class TZoneSetting {
public:
    // Keeps the old TZ, or nothing when it was unset, so the destructor can restore or unset it.
    // tzset makes the C library reread TZ now rather than keep the zone it loaded before.
    explicit TZoneSetting(const char* AZone) {
        if (const char* old = std::getenv("TZ"))
            FOld = old;
        setenv("TZ", AZone, 1);
        tzset();
    }
    ~TZoneSetting() {
        if (FOld)
            setenv("TZ", FOld->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> FOld;
};

// "2026-03-29 03:00+02:00": a moment with the offset its local clock had.
std::time_t Moment(const std::string& AText) {
    // The text is local wall time plus its offset. timegm reads the fields as UTC, and subtracting
    // the offset gives the moment: 03:00+02:00 becomes 01:00 UTC.
    int year, month, day, hour, minute, offsetHours, offsetMinutes;
    char sign;
    EXPECT_EQ(std::sscanf(AText.c_str(), "%d-%d-%d %d:%d%c%d:%d", &year, &month, &day, &hour,
                          &minute, &sign, &offsetHours, &offsetMinutes),
              8)
        << AText;
    std::tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    // The sign applies to both hours and minutes. So -05:00 gives -18000 seconds, and 01:59-05:00
    // becomes 06:59 UTC.
    const int offset = (sign == '-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    return timegm(&utc) - offset;
}

// The moment as Moment reads it, with the local clock's offset.
std::string MomentText(std::time_t AMoment) {
    // The moment is printed in whatever zone TZ currently names.
    std::tm local{};
    localtime_r(&AMoment, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M%z", &local);
    std::string written = text;
    // strftime's %z writes +0200. A colon put two characters from the end gives +02:00, the form
    // Moment reads, so expected and actual texts compare as plain strings.
    return written.insert(written.size() - 2, ":");
}

// Zone, At and Days build the schedule. An empty LastDay means the schedule has never run.
struct TRunCase {
    const char* Name;
    const char* Zone;
    const char* At;
    const char* Days;
    const char* LastDay; // the day of the last scheduled run
    const char* Now;
    const char* Next; // NextRun(Now)
    bool Due;         // RunDue(LastDay, Now)
};

// Each case builds the schedule in its zone. NextRun from Now must print as Next with that zone's
// offset, and RunDue with LastDay as the last run day must match Due. A time inside a skipped
// spring hour runs at the first valid minute after the gap, and a doubled autumn time runs once,
// at its first occurrence. Runs missed on earlier days are due at once. Setting the clock back
// never makes a day that already ran due again.
TEST(ScheduleTest, NextRunAndDueAcrossDaysWeekdaysMissedRunsClockChangesAndDst) {
    const char* const berlin = "Europe/Berlin";
    const char* const newYork = "America/New_York";
    const char* const shanghai = "Asia/Shanghai";
    const TRunCase cases[] = {
        {"before today's time", berlin, "08:00", "", "2026-12-14", "2026-12-15 07:59+01:00",
         "2026-12-15 08:00+01:00", false},
        {"at the time", berlin, "08:00", "", "2026-12-14", "2026-12-15 08:00+01:00",
         "2026-12-16 08:00+01:00", true},
        {"already run today", berlin, "08:00", "", "2026-12-15", "2026-12-15 20:00+01:00",
         "2026-12-16 08:00+01:00", false},
        {"missed while off, caught up before today's time", berlin, "08:00", "", "2026-12-11",
         "2026-12-15 07:00+01:00", "2026-12-15 08:00+01:00", true},
        {"the caught-up run stands for today's", berlin, "08:00", "", "2026-12-15",
         "2026-12-15 08:30+01:00", "2026-12-16 08:00+01:00", false},
        {"clock set back after today's run", berlin, "08:00", "", "2026-12-15",
         "2026-12-15 07:30+01:00", "2026-12-15 08:00+01:00", false},
        {"clock set back a day", berlin, "08:00", "", "2026-12-15", "2026-12-14 09:00+01:00",
         "2026-12-15 08:00+01:00", false},
        {"clock set forward past the time", berlin, "08:00", "", "2026-12-14",
         "2026-12-15 11:00+01:00", "2026-12-16 08:00+01:00", true},
        {"never run", berlin, "08:00", "", "", "2026-12-15 07:00+01:00", "2026-12-15 08:00+01:00",
         true},
        {"weekdays: Friday evening to Monday", berlin, "08:00", "mon-fri", "2026-12-18",
         "2026-12-18 09:00+01:00", "2026-12-21 08:00+01:00", false},
        {"weekdays: the weekend owes nothing", berlin, "08:00", "mon-fri", "2026-12-18",
         "2026-12-20 23:00+01:00", "2026-12-21 08:00+01:00", false},
        {"weekdays: Monday after a weekend off", berlin, "08:00", "mon-fri", "2026-12-18",
         "2026-12-21 08:01+01:00", "2026-12-22 08:00+01:00", true},
        {"weekend only, from a Monday", berlin, "06:15", "sat-sun", "2026-12-13",
         "2026-12-14 10:00+01:00", "2026-12-19 06:15+01:00", false},
        {"spring forward: the missing time runs after the gap", berlin, "02:30", "", "2026-03-28",
         "2026-03-29 00:00+01:00", "2026-03-29 03:00+02:00", false},
        {"spring forward: due after the gap", berlin, "02:30", "", "2026-03-28",
         "2026-03-29 03:00+02:00", "2026-03-30 02:30+02:00", true},
        {"fall back: the first of the doubled time", berlin, "02:30", "", "2026-10-24",
         "2026-10-25 00:00+02:00", "2026-10-25 02:30+02:00", false},
        {"fall back: not again at the second", berlin, "02:30", "", "2026-10-25",
         "2026-10-25 02:30+02:00", "2026-10-26 02:30+01:00", false},
        {"fall back: the second is no new run", berlin, "02:30", "", "2026-10-25",
         "2026-10-25 02:30+01:00", "2026-10-26 02:30+01:00", false},
        {"New York spring forward", newYork, "02:15", "", "2026-03-07", "2026-03-08 01:59-05:00",
         "2026-03-08 03:00-04:00", false},
        {"New York fall back", newYork, "01:30", "", "2026-10-31", "2026-11-01 01:00-04:00",
         "2026-11-01 01:30-04:00", false},
        {"New York after the first of the doubled time", newYork, "01:30", "", "2026-11-01",
         "2026-11-01 01:30-04:00", "2026-11-02 01:30-05:00", false},
        {"Shanghai chosen days", shanghai, "23:59", "mon,wed,sat", "2026-12-19",
         "2026-12-19 23:59+08:00", "2026-12-21 23:59+08:00", false},
        {"Shanghai across the year", shanghai, "00:00", "", "2026-12-30", "2026-12-31 12:00+08:00",
         "2027-01-01 00:00+08:00", true},
    };
    for (const TRunCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TZoneSetting zone(c.Zone);
        TSchedule schedule;
        schedule.On = true;
        ParseScheduleTime(c.At, schedule.Hour, schedule.Minute);
        schedule.Days = ParseScheduleDays(c.Days);
        const std::time_t now = Moment(c.Now);
        const std::time_t next = NextRun(schedule, now);
        EXPECT_EQ(MomentText(next), c.Next);
        EXPECT_EQ(RunDue(schedule, c.LastDay, now), c.Due);
        // A schedule made now first runs at the next time, and is due then.
        const std::string start = ScheduleStartDay(schedule, now);
        EXPECT_FALSE(RunDue(schedule, start, now));
        EXPECT_FALSE(RunDue(schedule, start, next - 60));
        EXPECT_TRUE(RunDue(schedule, start, next));
    }
}

// Each text is parsed and printed back, and accepted texts must come out in canonical form.
// "fri-mon" wraps and prints as "mon,fri-sun". "mon-sun" means every day and prints as empty.
// Repeated days collapse, and letter case is dropped. A refused text throws invalid_argument whose
// message starts with the kind, the quoted text and a colon, such as "time '8': ".
TEST(ScheduleTest, ReadsTimesDaysAndRunsAndNamesWhatItRefuses) {
    struct TTextCase {
        const char* Kind;
        const char* Text;
        const char* Read; // as written back; null: refused
    };
    const TTextCase cases[] = {
        {"time", "08:00", "08:00"},
        {"time", "8:05", "08:05"},
        {"time", "23:59", "23:59"},
        {"time", "00:00", "00:00"},
        {"time", "25:00", nullptr},
        {"time", "8", nullptr},
        {"time", "08:60", nullptr},
        {"time", "", nullptr},
        {"time", " 08:00", nullptr},
        {"time", "08:00pm", nullptr},
        {"days", "", ""},
        {"days", "mon-fri", "mon-fri"},
        {"days", "MON,wed,sat", "mon,wed,sat"},
        {"days", "sat-sun", "sat-sun"},
        {"days", "fri-mon", "mon,fri-sun"},
        {"days", "mon-sun", ""},
        {"days", "tue,tue", "tue"},
        {"days", "monday", nullptr},
        {"days", "mon-", nullptr},
        {"days", "mon,,fri", nullptr},
        {"days", "weekdays", nullptr},
        {"runs", "figures", "figures"},
        {"runs", "Ranks", "ranks"},
        {"runs", "both", "both"},
        {"runs", "all", nullptr},
    };
    for (const TTextCase& c : cases) {
        SCOPED_TRACE(std::string(c.Kind) + " '" + c.Text + "'");
        const std::string kind = c.Kind;
        try {
            std::string read;
            if (kind == "time") {
                // Starting at -1 exposes a field that parsing left unset.
                int hour = -1, minute = -1;
                ParseScheduleTime(c.Text, hour, minute);
                read = ScheduleTimeText(hour, minute);
            } else if (kind == "days") {
                read = ScheduleDaysText(ParseScheduleDays(c.Text));
            } else {
                read = ScheduleRunsText(ParseScheduleRuns(c.Text));
            }
            // A text that should have been refused ends the test here, with the value it was read
            // as in the message.
            ASSERT_NE(c.Read, nullptr) << "accepted as " << read;
            EXPECT_EQ(read, c.Read);
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(c.Read, nullptr) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(kind + " '" + c.Text + "': ", 0), 0u) << e.what();
        }
    }
}

// The schedule is stored as the keys schedule, schedule_at, schedule_days, schedule_runs and
// schedule_last, added after the file's existing keys. When the schedule is turned off with every
// day set, no schedule_days key stays in the file. A bad stored value makes StoredSchedule throw
// invalid_argument whose message starts with the file's path and then the parse error.
TEST(ScheduleTest, TheWindowsScheduleIsKeptInVeskIni) {
    TempDir dir;
    // A folder with no ini file reads as a schedule that is off.
    EXPECT_FALSE(StoredSchedule(dir.Path()).On) << "no file, no schedule";
    WriteFile(dir.File("vesk.ini"), "[vesk]\ndatabase=vesk.db\n");
    TSchedule schedule;
    schedule.On = true;
    schedule.Hour = 7;
    schedule.Minute = 5;
    schedule.Days = ParseScheduleDays("mon-fri");
    schedule.Runs = TScheduleRuns::Both;
    StoreSchedule(dir.Path(), schedule);
    StoreLastScheduledRun(dir.Path(), "2026-12-15");
    EXPECT_EQ(ReadFile(dir.File("vesk.ini")),
              "[vesk]\ndatabase=vesk.db\nschedule=on\nschedule_at=07:05\nschedule_days=mon-fri\n"
              "schedule_runs=both\nschedule_last=2026-12-15\n");
    const TSchedule read = StoredSchedule(dir.Path());
    EXPECT_TRUE(read.On);
    EXPECT_EQ(ScheduleTimeText(read.Hour, read.Minute), "07:05");
    EXPECT_EQ(ScheduleDaysText(read.Days), "mon-fri");
    EXPECT_EQ(read.Runs, TScheduleRuns::Both);
    EXPECT_EQ(LastScheduledRun(dir.Path()), "2026-12-15");

    schedule.On = false;
    schedule.Days = kEveryDay;
    StoreSchedule(dir.Path(), schedule);
    EXPECT_FALSE(StoredSchedule(dir.Path()).On);
    EXPECT_EQ(ReadFile(dir.File("vesk.ini")).find("schedule_days"), std::string::npos);

    WriteFile(dir.File("vesk.ini"), "schedule_at=8\n");
    try {
        StoredSchedule(dir.Path());
        ADD_FAILURE() << "read";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).rfind(dir.File("vesk.ini") + ": schedule time '8'", 0), 0u)
            << e.what();
    }
}

} // namespace
