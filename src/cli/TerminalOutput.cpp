/*
 * Turns grids of cells into an aligned table or CSV text, writes times as ISO 8601 and waits as
 * clock times, and puts a run's progress into words and a bar redrawn on one terminal line.
 * FormatTable measures every row before writing any, so columns line up across the whole grid.
 * TProgressBar shares one flag, FShown, among its methods: Show sets it while the bar sits on an
 * unfinished line, and Note and Finish end that line and clear it, so a note never lands inside
 * the bar.
 */
#include "cli/TerminalOutput.h"

#include "core/app/CodePage.h"
#include "core/app/Export.h"

#include <algorithm>
#include <ctime>

namespace vesk::cli {

std::string FormatTable(const TGrid& Grid) {
    std::vector<int> widths;
    for (const auto& row : Grid) {
        // Rows may differ in length, so widths grows to the longest row seen; a column's width is
        // the largest DisplayWidth of its cells, not their byte counts.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
    std::string out;
    for (const auto& row : Grid) {
        std::string line;
        for (size_t c = 0; c < row.size(); ++c) {
            if (c > 0)
                line.append(2, ' ');
            line += row[c];
            // Pads each cell to its column's width: in a column 5 wide, a cell 3 wide gets 2
            // spaces, then 2 more separate it from the next cell.
            line.append(static_cast<size_t>(widths[c] - DisplayWidth(row[c])), ' ');
        }
        // Drops the padding after the last cell; a line of only empty cells becomes empty, since
        // npos + 1 wraps to 0.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + '\n';
    }
    return out;
}

std::string FormatCsv(const TGrid& Grid) {
    std::string out;
    for (const auto& row : Grid)
        out += CsvRecord(row);
    return out;
}

std::string IsoTime(TDateTime Value) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::seconds>(
            std::chrono::system_clock::time_point(Value.time_since_epoch())));
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[40];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    // +0800 -> +08:00
    std::string iso(text, n - 2);
    // Keeps everything up to the offset's last two digits, the minutes, then appends the colon and
    // those two digits.
    iso += ':';
    iso.append(text + n - 2, 2);
    return iso;
}

namespace {

// "45 s", "3 min 20 s", "2 h 5 min".
std::string DurationWords(std::int64_t ASeconds) {
    if (ASeconds < 60)
        return std::to_string(ASeconds) + " s";
    if (ASeconds < 3600)
        return std::to_string(ASeconds / 60) + " min " + std::to_string(ASeconds % 60) + " s";
    return std::to_string(ASeconds / 3600) + " h " + std::to_string(ASeconds % 3600 / 60) + " min";
}

// A time to wait for: its clock time, and its date too when it is not ANow's day.
std::string UntilText(std::chrono::system_clock::time_point AUntil,
                      std::chrono::system_clock::time_point ANow) {
    const auto local = [](std::chrono::system_clock::time_point ATime) {
        const std::time_t t = std::chrono::system_clock::to_time_t(ATime);
        std::tm parts{};
        localtime_r(&t, &parts);
        return parts;
    };
    const std::tm until = local(AUntil);
    const std::tm now = local(ANow);
    char when[32];
    // Same day means the same year and the same day of the year; only then is the date left out.
    const bool sameDay = until.tm_year == now.tm_year && until.tm_yday == now.tm_yday;
    std::strftime(when, sizeof when, sameDay ? "%H:%M:%S" : "%Y-%m-%d %H:%M:%S", &until);
    return when;
}

} // namespace

std::string ProgressText(const TRunProgress& AProgress,
                         std::chrono::system_clock::time_point ANow) {
    std::string text;
    // The items show when the run has figure queries, or when it has no keyword queries at all, so
    // an empty run still reads "0/0 items, 0 failed".
    if (AProgress.Total > 0 || AProgress.RankTotal == 0)
        text = std::to_string(AProgress.Done) + "/" + std::to_string(AProgress.Total) +
               " items, " + std::to_string(AProgress.Failed) + " failed";
    if (AProgress.RankTotal > 0)
        text += (text.empty() ? "" : ", ") + std::to_string(AProgress.RankDone) + "/" +
                std::to_string(AProgress.RankTotal) + " keyword queries, " +
                std::to_string(AProgress.RankFailed) + " failed, " +
                std::to_string(AProgress.PagesRead) + " pages read";
    if (AProgress.Wait.Waiting)
        text += ", waiting for " + AProgress.Wait.Host + " until " +
                UntilText(AProgress.Wait.Until, ANow) + " (" + AProgress.Wait.Why + ")";
    // Both kinds of work count together: with 90/90 items and 8/8 queries done the estimate is
    // hidden, even if SecondsLeft is still positive.
    if (AProgress.SecondsLeft > 0 &&
        AProgress.Done + AProgress.RankDone < AProgress.Total + AProgress.RankTotal)
        text += ", about " + DurationWords(AProgress.SecondsLeft) + " left";
    return text;
}

void TProgressBar::Show(const TRunProgress& AProgress) {
    constexpr int kWidth = 30;
    const int total = AProgress.Total + AProgress.RankTotal;
    const int filled =
        total > 0 ? std::min(kWidth, (AProgress.Done + AProgress.RankDone) * kWidth / total) : 0;
    // The text's length changes: the rest of the line is cleared after it.
    std::fprintf(FOut, "\r[%s%s] %s\x1b[K", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '-').c_str(),
                 ProgressText(AProgress, std::chrono::system_clock::now()).c_str());
    std::fflush(FOut);
    FShown = true;
}

std::string NoticeText(const TRunNotice& ANotice, std::chrono::system_clock::time_point ANow) {
    std::string failures;
    for (const std::string& failure : ANotice.Failures)
        failures += (failures.empty() ? "" : "; ") + failure;
    return ANotice.Host + ": every proxy failed (" + failures + "); waiting until " +
           UntilText(ANotice.Until, ANow);
}

void TProgressBar::Note(const std::string& AText) {
    // A line of its own, above the bar, which is drawn again at its next update.
    std::fprintf(FOut, FShown ? "\r\x1b[K%s\n" : "%s\n", AText.c_str());
    std::fflush(FOut);
    FShown = false;
}

void TProgressBar::Finish() {
    // Only a bar still shown leaves the cursor on an unfinished line, so only then is the line
    // ended.
    if (FShown)
        std::fputc('\n', FOut);
    FShown = false;
}

} // namespace vesk::cli
