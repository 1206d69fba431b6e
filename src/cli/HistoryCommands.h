#pragma once
// The commands that read the stored history: a site's rows, a spreadsheet of the figures, and
// every row copied into another database.

namespace vesk::cli {

struct TOptions;

int CmdHistory(const TOptions& Options);

int CmdExport(const TOptions& Options);

// Every history row from one database into another that holds none, in one transaction, with
// the counts checked; a file to copy into is created when it is missing.
int CmdMigrate(const TOptions& Options);

} // namespace vesk::cli
