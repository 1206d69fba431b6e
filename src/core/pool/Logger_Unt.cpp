#include "core/pool/Logger_Unt.h"

#include "core/app/CodePage.h"
#include "core/app/Helpers.h"
#include "core/app/ProgramFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <mutex>

namespace vesk {

namespace {

std::mutex gLogLock;
std::string gLogFolder;

const std::string& VersionText() {
    static const std::string version = GetFileVersionStr("/proc/self/exe");
    return version;
}

std::string FormatNow(const char* Format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[64];
    return std::string(text, std::strftime(text, sizeof text, Format, &local));
}

// Units that scrambling leaves as they are (see Logger_Unt.h).
constexpr bool IsKeptUnit(char16_t Unit) {
    return (Unit >= 0xD800 && Unit <= 0xDFFF) || (Unit >= 0xE766 && Unit <= 0xE864);
}

// Only a private-use character can come out as a line break.
constexpr bool IsPrivateUseBelowKept(char16_t Unit) {
    return Unit >= 0xE000 && Unit < 0xE766;
}
static_assert(IsPrivateUseBelowKept(u'\r' ^ kLogMask) && IsPrivateUseBelowKept(u'\n' ^ kLogMask));

// Its own inverse: a unit and its image are swapped only when neither is kept.
void Scramble(std::u16string& Text) {
    for (char16_t& unit : Text) {
        const auto image = static_cast<char16_t>(unit ^ kLogMask);
        if (!IsKeptUnit(unit) && !IsKeptUnit(image))
            unit = image;
    }
}

} // namespace

void SetLogFolder(const std::string& Folder) {
    std::lock_guard lock(gLogLock);
    gLogFolder = Folder;
}

std::string CurrentExceptionMessage() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown exception";
    }
}

void WriteLog(const std::string& Message, const std::string& Module, int Level) {
    try {
        std::lock_guard lock(gLogLock);
        if (gLogFolder.empty())
            gLogFolder = CurrentProgramFolder().Dir + "log/";
        std::error_code ec;
        std::filesystem::create_directories(gLogFolder, ec);
        if (ec)
            return;
        const std::string fileName = gLogFolder + FormatNow("%Y%m%d") + ".LOG1";

        // "[time][version]" + "[module][level]:message" + "[#End#]", built by appending (GCC 12
        // mistakes a chain of string additions here for an overlapping copy).
        std::string full;
        for (const std::string& piece :
             {std::string("["), FormatNow("%Y-%m-%d %H:%M:%S"), std::string("]["), VersionText(),
              std::string("]["), Module, std::string("]["), std::to_string(Level),
              std::string("]:"), Message, std::string("[#End#]")})
            full += piece;
        std::u16string text = Utf8ToUtf16(full);
        Scramble(text);
        // One write() of the whole line with O_APPEND: entries of other processes writing the
        // same file land whole, one after another.
        const std::string line = Utf16ToAnsi(text) + "\r\n";
        const int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
        ::close(fd);
    } catch (...) {
        // Out of memory or a failing conversion: the entry is lost, the caller goes on.
    }
}

std::string UnscrambleLogLine(const std::string& Line) {
    std::u16string text = AnsiToUtf16(Line);
    Scramble(text);
    return Utf16ToUtf8(text);
}

} // namespace vesk
