#pragma once
// The commands that look into how the query definitions read the services' answers: config.xml
// checked, a definition tried on one answer, and the archived answers listed, shown and read
// again.

namespace vesk::cli {

struct TOptions;

// config.xml (and proxies.txt) checked without the network; with --live, every definition
// queried once for one domain, printed as a table of outcomes.
int CmdCheck(const TOptions& Options);

// How one definition reads one answer, step by step: a page from a file, or the service's answer
// for a domain.
int CmdTry(const TOptions& Options);

int CmdAnswers(const TOptions& Options);

int CmdAnswer(const TOptions& Options);

// That day's archived answers read again with config.xml as it is now.
int CmdReparse(const TOptions& Options);

} // namespace vesk::cli
