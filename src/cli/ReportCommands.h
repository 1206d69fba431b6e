#pragma once
// The report of a period as one HTML file, and as PDF where a headless browser is installed.

#include <string>
#include <vector>

namespace vesk::cli {

struct TOptions;

// The English report of ASites (IDs or domains; empty: every listed site) from AFrom to ATo
// ("yyyy-mm-dd"; empty: the kReportDays days up to today) as one HTML document. Raises
// TUsageError for a bad period, an unknown site or a database that cannot be read.
std::string ReportDocument(const TOptions& Options, const std::vector<std::string>& ASites,
                           const std::string& AFrom, const std::string& ATo);

// Exit 2 for a bad period, an unknown site or a file that cannot be written (nothing is left
// of it); exit 1 when the HTML was written but no PDF could be made of it, so that a scheduled
// run does not take half a report for a whole one.
int CmdReport(const TOptions& Options);

} // namespace vesk::cli
