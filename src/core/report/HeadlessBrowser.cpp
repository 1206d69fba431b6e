/*
 * Finds a Chromium-style browser and has it print an HTML file to PDF. PrintToPdf makes a scratch
 * folder, removed by TScratch on every way out. It forks a child running the browser in its own
 * process group, with input from /dev/null and output to a log. It polls the child with a
 * two-minute deadline and kills the group on timeout. It accepts the result only if the exit
 * status is 0 and the PDF is not empty, then copies the PDF to APdf before the folder goes.
 */
#include "core/report/HeadlessBrowser.h"

#include "core/app/Helpers.h"
#include "core/report/ReportHtml.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace vesk {

namespace {

namespace fs = std::filesystem;

// A file: address of a local file, every byte but the unreserved ones and '/' percent-encoded.
std::string FileUrl(const std::string& APath) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : fs::absolute(APath).lexically_normal().string()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            url += static_cast<char>(c);
        else
            url += {'%', kHex[c >> 4], kHex[c & 15]};
    }
    return url;
}

// A file that cannot be opened gives an empty string.
std::string ReadWhole(const fs::path& AFile) {
    std::ifstream file(AFile, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The last lines of what the browser wrote, for a message.
std::string Tail(const std::string& AText) {
    // Keeps the last 600 bytes, prefixed with an ellipsis.
    constexpr size_t kMost = 600;
    return AText.size() > kMost ? "…" + AText.substr(AText.size() - kMost) : AText;
}

// A folder removed with its contents when it goes.
struct TScratch {
    fs::path Path;
    ~TScratch() {
        // Errors are ignored because a destructor must not throw.
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
};

} // namespace

std::string FindHeadlessBrowser() {
    // A set but empty VESK_CHROMIUM counts as unset.
    if (const char* named = std::getenv("VESK_CHROMIUM"); named && *named)
        return named;
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"})
        if (std::string found = FindProgram(name); !found.empty())
            return found;
    return {};
}

void PrintToPdf(const std::string& ABrowser, const std::string& AHtml, const std::string& APdf) {
    std::string pattern = (fs::temp_directory_path() / "vesk-print-XXXXXX").string();
    // mkdtemp replaces XXXXXX in place and creates the folder.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "a temporary folder");
    // Made right after the folder exists, so any later throw removes it.
    const TScratch scratch{pattern};
    const fs::path pdf = scratch.Path / "report.pdf";
    const fs::path log = scratch.Path / "browser.log";
    // Flags that let it run as root and in a sandbox, ask nothing of the network and leave no
    // trace in a profile of the user's.
    std::vector<std::string> args{ABrowser,
                                  "--headless",
                                  "--no-sandbox",
                                  "--disable-gpu",
                                  "--disable-quic",
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--user-data-dir=" + (scratch.Path / "profile").string(),
                                  "--no-pdf-header-footer",
                                  "--print-to-pdf=" + pdf.string(),
                                  FileUrl(AHtml)};
    // argv points into args, which is built before fork and lives until exec, so the child
    // allocates nothing.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0)
        throw std::system_error(errno, std::generic_category(), ABrowser);
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec. Its own process group, so that a
        // browser that hangs goes with all its helpers.
        ::setpgid(0, 0);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Exit status 127 is what the parent reports as "could not be started".
        if (in < 0 || out < 0)
            ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::close_range(3, ~0U, 0);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    pid_t ended = 0;
    // Polls without blocking every 100 ms, retrying after EINTR.
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 || (ended < 0 && errno == EINTR)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-child, SIGKILL);
            ::waitpid(child, &status, 0);
            throw EPrintError(ABrowser + " made no PDF within two minutes");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::error_code error;
    // A missing PDF sets error and fails like an empty one.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || fs::file_size(pdf, error) == 0 || error)
        throw EPrintError(ABrowser + " made no PDF" +
                          (WIFEXITED(status) && WEXITSTATUS(status) == 127
                               ? std::string(": it could not be started")
                               : ": " + Tail(ReadWhole(log))));
    // The PDF is read into memory and written out while the scratch folder still exists.
    WriteReportFile(ReadWhole(pdf), APdf);
}

} // namespace vesk
