#pragma once
// The commands that show and change the site list.

namespace vesk::cli {

struct TOptions;

int CmdSites(const TOptions& Options);

// Each domain is checked first: one that is no domain stops the command before anything is
// added (exit 2); one that is listed already is named and skipped (exit 1).
int CmdAdd(const TOptions& Options);

// A site list file: one domain a line, or a CSV whose first column holds them.
int CmdImport(const TOptions& Options);

int CmdRemove(const TOptions& Options);

// The site list as a WebSite.xml, replaced in one step as the program writes its own.
int CmdExportSites(const TOptions& Options);

} // namespace vesk::cli
