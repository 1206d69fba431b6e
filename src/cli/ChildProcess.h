#pragma once
// Other programs vesk-cli hands work to (sendmail, systemctl), run to their end.

#include <string>
#include <vector>

namespace vesk::cli {

struct TChildResult {
    // Its exit status; -1 when it could not be started or was ended by a signal (Problem).
    int Exit = -1;
    std::string Out;
    std::string Problem;
};

// Runs AArgs (the first found on PATH unless it names a path) with AInput on its stdin, all of
// it written before its output is read: a child must not be given both much input and
// ACatchOut. Its stdout is caught in Out with ACatchOut, else goes to vesk-cli's stderr, so
// that it never mixes with a table; its stderr is vesk-cli's unless AQuiet.
TChildResult RunChild(const std::vector<std::string>& AArgs, const std::string& AInput,
                      bool ACatchOut, bool AQuiet);

} // namespace vesk::cli
