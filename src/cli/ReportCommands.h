#pragma once
// The report of a period as one HTML file, and as PDF where a headless browser is installed.

namespace vesk::cli {

struct TOptions;

// Exit 2 for a bad period, an unknown site or a file that cannot be written (nothing is left
// of it); exit 1 when the HTML was written but no PDF could be made of it, so that a scheduled
// run does not take half a report for a whole one.
int CmdReport(const TOptions& Options);

} // namespace vesk::cli
