#pragma once
// The command that makes a program folder.

namespace vesk::cli {

struct TOptions;

// A new program folder, made with its parents where it does not exist: the shipped query
// definitions, an empty site list and the history database, each only where it is missing;
// nothing that exists is overwritten.
int CmdInit(TOptions Options);

} // namespace vesk::cli
