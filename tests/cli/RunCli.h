#pragma once
// Runs the built vesk-cli as a shell runs it, for the end-to-end tests.

#include "core/app/Helpers.h"
#include "support/TempDir.h"

#include <sys/wait.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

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

// Starts vesk-cli in AFolder without waiting for it; its output goes to AName.out and AName.err
// of the folder AScratch. AEnvironment: assignments for it ("TZ=UTC").
inline pid_t LaunchCli(const TempDir& AScratch, const std::string& AFolder, const std::string& Args,
                       const std::string& AName, const std::string& AEnvironment = {}) {
    const std::string command = AEnvironment + " exec '" + vesk::GetExePath() +
                                "vesk-cli' --dir '" + AFolder + "' " + Args + " > '" +
                                AScratch.File(AName + ".out") + "' 2> '" +
                                AScratch.File(AName + ".err") + "' < /dev/null";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
        ::_exit(127);
    }
    return pid;
}

// The exit status of a launched vesk-cli; one that has not ended within two minutes is killed
// (-1).
inline int FinishCli(pid_t APid) {
    int status = 0;
    for (int waited = 0; ::waitpid(APid, &status, WNOHANG) == 0; waited += 50) {
        if (waited > 120000) {
            ::kill(APid, SIGKILL);
            ::waitpid(APid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether ADone turns true within 30 seconds.
inline bool Eventually(const std::function<bool()>& ADone) {
    for (int waited = 0; waited < 30000; waited += 50) {
        if (ADone())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return ADone();
}

} // namespace vesk::test
