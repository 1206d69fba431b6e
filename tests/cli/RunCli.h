#pragma once
// Runs the built vesk-cli as a shell runs it, for the end-to-end tests.

#include "core/app/Helpers.h"
#include "support/TempDir.h"

#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace vesk::test {

struct TCliResult {
    int Exit = -1;
    std::string Out;
    std::string Err;
};

// vesk-cli with AArgs (shell words), --dir ADir unless it is empty, under APrefix ("setpriv
// ..."); its output is caught in files of the folder AScratch.
inline TCliResult RunCli(const TempDir& AScratch, const std::string& ADir, const std::string& AArgs,
                         const std::string& APrefix = {}) {
    const std::string out = AScratch.File("out.txt");
    const std::string err = AScratch.File("err.txt");
    const std::string command = APrefix + "'" + vesk::GetExePath() + "vesk-cli' " +
                                (ADir.empty() ? "" : "--dir '" + ADir + "' ") + AArgs + " > '" +
                                out + "' 2> '" + err + "' < /dev/null";
    const int status = std::system(command.c_str());
    TCliResult result;
    result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Out = ReadFile(out);
    result.Err = ReadFile(err);
    return result;
}

} // namespace vesk::test
