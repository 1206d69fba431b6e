#pragma once
// The commands that query the services: every site of the list, or one site, printed as the
// site list is.

namespace vesk::cli {

struct TOptions;

int CmdRun(const TOptions& Options);

// One site's row; a domain that is not listed is queried all the same (an ad-hoc check, added
// to nothing and stored nowhere).
int CmdQuery(const TOptions& Options);

} // namespace vesk::cli
