/*
 * Runs vesk-cli through the shell with APrefix in front, sends stdout and stderr to files in
 * AScratch, and reads both files back after std::system returns.
 */
#include "support/CliRunner.h"

#include "core/app/Helpers.h"
#include "support/TempDir.h"

#include <sys/wait.h>

#include <cstdlib>

namespace vesk::test {

TCliResult RunCli(const std::string& AArgs, const std::string& AScratch,
                  const std::string& APrefix) {
    const std::string out = AScratch + "out.txt";
    const std::string err = AScratch + "err.txt";
    const std::string command = APrefix + "'" + GetExePath() + "vesk-cli' " + AArgs + " > '" + out +
                                "' 2> '" + err + "' < /dev/null";
    const int status = std::system(command.c_str());
    TCliResult result;
    // A run ended by a signal fails WIFEXITED, so Exit stays -1.
    result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Out = ReadFile(out);
    result.Err = ReadFile(err);
    return result;
}

} // namespace vesk::test
