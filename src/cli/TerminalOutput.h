#pragma once
// What vesk-cli prints: the site list and a site's history as an aligned table, CSV or JSON,
// and the progress bar of a run.

#include "core/engine/SearchDataItem.h"
#include "core/engine/USearchSite.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::cli {

using TGrid = std::vector<std::vector<std::string>>;

// The grid's first row is the header; columns are padded to their widest cell and separated by
// two spaces; trailing spaces are left out.
std::string FormatTable(const TGrid& Grid);
std::string FormatCsv(const TGrid& Grid);
// ISO 8601 in local time with its offset, e.g. 2026-12-13T10:00:00+08:00.
std::string IsoTime(TDateTime Value);

// Where a run stands, in words: "45/90 items, 2 failed, 3/8 keyword queries, 0 failed, 5 pages
// read, waiting for www.baidu.com until 10:32:05 (pacing), about 3 min 20 s left" (the items
// only when the run has figure queries or no keyword queries, the keyword queries only when it
// has some). The wait is named only while the run waits; the
// estimate only while items are left and one is known. ANow is the time the wait is told against
// (a wait into another day shows its date).
std::string ProgressText(const TRunProgress& AProgress,
                         std::chrono::system_clock::time_point ANow);
// A notice of the run for stderr: "www.baidu.com: every proxy failed (proxy http://p:3128:
// connection refused; …); waiting until 10:42:00".
std::string
NoticeText(const TRunNotice& ANotice,
           std::chrono::system_clock::time_point ANow = std::chrono::system_clock::now());

// A one-line bar redrawn in place: "[#####-----] " and the progress text.
class TProgressBar {
public:
    explicit TProgressBar(std::FILE* AOut) : FOut(AOut) {}
    void Show(const TRunProgress& AProgress);
    // Writes AText as a line of its own (the bar, if shown, is cleared first).
    void Note(const std::string& AText);
    // Ends the line.
    void Finish();

private:
    std::FILE* FOut;
    bool FShown = false;
};

} // namespace vesk::cli
