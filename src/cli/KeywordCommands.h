#pragma once
// The keywords a site is ranked for and the positions kept for them: keyword add, remove,
// import and list, rank-history, and the rows of export --ranks.

#include "cli/CliSession.h"
#include "core/app/Export.h"

namespace vesk::cli {

// The engines of AOption (a comma list), each a rank definition of config.xml, in small
// letters; empty without them. Raises TUsageError naming one without a definition.
std::vector<std::string> ChosenEngines(TSession& Session, const std::string& AEngines,
                                       const std::string& AOption = "--engines");

int CmdKeywordAdd(const TOptions& Options);
int CmdKeywordRemove(const TOptions& Options);
int CmdKeywordImport(const TOptions& Options);
int CmdKeywordList(const TOptions& Options);
int CmdRankHistory(const TOptions& Options);

// Every kept position of the days --from to --to, one row per site, keyword, engine and day,
// after a header: positions as numbers, the change against the previous known position (up is
// better: 8 then 3 is 5), the date as DateText writes it.
void WriteRanks(TSession& Session, const TOptions& Options, TSheetWriter& AWriter);

} // namespace vesk::cli
