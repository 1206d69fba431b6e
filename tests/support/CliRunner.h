#pragma once
// Runs the built vesk-cli as a person would, from a shell, and catches what it prints.

#include <string>

namespace vesk::test {

struct TCliResult {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

// Runs "vesk-cli AArgs" with no standard input; its output goes through out.txt and err.txt of
// the folder AScratch (ending with '/'). APrefix: a command that vesk-cli runs under
// ("setpriv ..."). Exit is -1 when it did not exit by itself.
TCliResult RunCli(const std::string& AArgs, const std::string& AScratch,
                  const std::string& APrefix = {});

} // namespace vesk::test
