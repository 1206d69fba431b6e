/*
 * Runs another program to its end through posix_spawnp: one pipe feeds its stdin and, with
 * ACatchOut, a second pipe brings its stdout back. Both pipes are close-on-exec, so the child
 * keeps only the ends that dup2 puts on its standard descriptors. The parent closes its copies of
 * the child's ends right after the spawn, writes all input, closes stdin, reads the output to end
 * of file, then reaps the child.
 */
#include "cli/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace vesk::cli {

TChildResult RunChild(const std::vector<std::string>& AArgs, const std::string& AInput,
                      bool ACatchOut, bool AQuiet) {
    TChildResult result;
    int input[2];
    int output[2] = {-1, -1};
    if (pipe2(input, O_CLOEXEC) != 0 || (ACatchOut && pipe2(output, O_CLOEXEC) != 0)) {
        result.Problem = "cannot start " + AArgs[0] + ": " + std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ACatchOut ? output[1] : STDERR_FILENO,
                                     STDOUT_FILENO);
    if (AQuiet)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : AArgs)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of output[1], or the read below would never see end of file.
    close(input[0]);
    if (ACatchOut)
        close(output[1]);
    // posix_spawnp returns its error number rather than setting errno, hence strerror(started).
    if (started != 0) {
        close(input[1]);
        if (ACatchOut)
            close(output[0]);
        result.Problem = "cannot start " + AArgs[0] + ": " + std::strerror(started);
        return result;
    }
    // A child that ends before reading everything must not end vesk-cli with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    for (size_t done = 0; done < AInput.size();) {
        const ssize_t wrote = write(input[1], AInput.data() + done, AInput.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        // A write that returns zero or fails stops the feeding, yet the child is still read and
        // reaped.
        if (wrote <= 0)
            break;
        done += static_cast<size_t>(wrote);
    }
    close(input[1]);
    if (ACatchOut) {
        char buffer[4096];
        // read returns 0 only once every write end of the pipe is closed, normally when the child
        // exits.
        for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) != 0;)
            if (got > 0)
                result.Out.append(buffer, static_cast<size_t>(got));
            else if (errno != EINTR)
                break;
        close(output[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // When a signal ended the child, Exit keeps its default of -1.
    if (WIFEXITED(status))
        result.Exit = WEXITSTATUS(status);
    else
        result.Problem = AArgs[0] + " was ended by signal " + std::to_string(WTERMSIG(status));
    return result;
}

} // namespace vesk::cli
