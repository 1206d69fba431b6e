/*
 * Reads and edits single keys of the settings file kProgramSettingsName in a program folder.
 * Reading goes through the inih parser, with TakeSetting keeping the last match from the unnamed
 * or [vesk] section. Writing edits raw lines instead, so comments, other sections, the line-break
 * style and the presence of a final break survive. ChangeSetting finds the key's lines and edits
 * the list, and WriteAtomically replaces the file through a synced temporary file and a rename,
 * keeping its permissions.
 */
#include "core/app/ProgramSettings.h"

#include "core/app/Helpers.h"

#include <ini.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vesk {

namespace {

// Name refers to the caller's string and is valid only while ini_parse runs.
struct TLookup {
    const std::string& Name;
    std::string Value;
};

// Section "" holds the keys before any header; section and key names are compared ignoring case.
int TakeSetting(void* AUser, const char* ASection, const char* AName, const char* AValue) {
    auto& lookup = *static_cast<TLookup*>(AUser);
    if ((*ASection == '\0' || SameText(ASection, "vesk")) && SameText(AName, lookup.Name))
        lookup.Value = AValue;
    return 1; // go on: a later line of the same name wins
}

// Unlike Trim, this strips only the listed whitespace characters and gives "" for an all-blank
// text.
std::string Trimmed(const std::string& AText) {
    const size_t first = AText.find_first_not_of(" \t\r\f\v");
    if (first == std::string::npos)
        return {};
    return AText.substr(first, AText.find_last_not_of(" \t\r\f\v") - first + 1);
}

// The file's lines without their '\n' (a '\r' before it stays with its line).
struct TIniLines {
    // EndsWithBreak is false when the last line has no '\n', so the file is written back the same
    // way; Break becomes "\r\n" when the first line ends with '\r'.
    std::vector<std::string> Lines;
    bool EndsWithBreak = true;
    std::string Break = "\n";
};

std::runtime_error FileError(const std::string& AVerb, const std::string& AFile, int AError) {
    return std::runtime_error("cannot " + AVerb + " " + AFile + ": " + std::strerror(AError));
}

// The file a name stands for, through symbolic links, so that replacing it keeps the link.
std::string LinkTarget(const std::string& AFile) {
    // When realpath fails, for example because the file is missing, the name is used as given.
    char target[PATH_MAX];
    if (realpath(AFile.c_str(), target))
        return target;
    return AFile;
}

TIniLines ReadLines(const std::string& AFile) {
    TIniLines ini;
    std::ifstream in(AFile, std::ios::binary);
    // A missing file reads as no lines, so the first setting creates the file; any other open
    // failure throws.
    if (!in) {
        if (errno == ENOENT)
            return ini;
        throw FileError("read", AFile, errno);
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    size_t from = 0;
    // "a\nb" gives lines "a" and "b" with EndsWithBreak false; "a\n" gives "a" with true; an empty
    // file gives no lines.
    while (from < content.size()) {
        const size_t end = content.find('\n', from);
        if (end == std::string::npos) {
            ini.Lines.push_back(content.substr(from));
            ini.EndsWithBreak = false;
            break;
        }
        ini.Lines.push_back(content.substr(from, end - from));
        from = end + 1;
    }
    if (!ini.Lines.empty() && !ini.Lines.front().empty() && ini.Lines.front().back() == '\r')
        ini.Break = "\r\n";
    return ini;
}

void WriteAtomically(const std::string& AFile, const std::string& AContent) {
    // The pid and counter make the name unique, and O_EXCL fails rather than reuse an existing
    // file.
    static std::atomic<unsigned> counter{0};
    const std::string temporary =
        AFile + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw FileError("write", AFile, errno);
    int error = 0;
    struct stat old {};
    // The settings may hold a database password: the file keeps the permissions it had.
    if (stat(AFile.c_str(), &old) == 0 && fchmod(fd, old.st_mode & 07777) != 0)
        error = errno;
    // Partial writes advance the offset, and EINTR is retried.
    for (size_t done = 0; !error && done < AContent.size();) {
        const ssize_t wrote = write(fd, AContent.data() + done, AContent.size() - done);
        if (wrote < 0 && errno != EINTR)
            error = errno;
        else if (wrote > 0)
            done += static_cast<size_t>(wrote);
    }
    if (!error && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && !error)
        error = errno;
    // The rename happens only when every earlier step succeeded; on error the temporary file is
    // removed and AFile is untouched.
    if (!error && rename(temporary.c_str(), AFile.c_str()) != 0)
        error = errno;
    if (error) {
        unlink(temporary.c_str());
        throw FileError("write", AFile, error);
    }
}

// Sets (AValue given) or removes AName in the file's [vesk] keys.
void ChangeSetting(const std::string& AProgramDir, const std::string& AName,
                   const std::optional<std::string>& AValue) {
    const std::string file = LinkTarget(AProgramDir + kProgramSettingsName);
    TIniLines ini = ReadLines(file);
    std::vector<size_t> found;
    // A new key goes after the last key of the first [vesk] section (its header when it has none).
    std::optional<size_t> sectionEnd;
    bool headers = false;
    // Keys before any header are read as settings (section ""), so they are matched too.
    bool ours = true; // before any header
    bool firstSection = false;
    for (size_t i = 0; i < ini.Lines.size(); ++i) {
        const std::string line = Trimmed(ini.Lines[i]);
        // A header starts with '[' and contains ']'; the name between them is trimmed and compared
        // ignoring case.
        if (!line.empty() && line.front() == '[' && line.find(']') != std::string::npos) {
            headers = true;
            ours = SameText(Trimmed(line.substr(1, line.find(']') - 1)), "vesk");
            firstSection = ours && !sectionEnd;
            if (firstSection)
                sectionEnd = i + 1;
            continue;
        }
        // Both '=' and ':' separate a key; comment lines and lines without a separator are
        // skipped.
        const size_t separator = line.find_first_of("=:");
        if (!ours || line.empty() || line.front() == ';' || line.front() == '#' ||
            separator == std::string::npos)
            continue;
        // sectionEnd moves past each key of the first [vesk] section only, so a new key follows
        // its last key and not any blank lines or comments after it.
        if (firstSection)
            sectionEnd = i + 1;
        if (SameText(Trimmed(line.substr(0, separator)), AName))
            found.push_back(i);
    }
    // Removing a key that is absent leaves the file unwritten.
    if (!AValue && found.empty())
        return;
    // New lines get '\r' in a CRLF file, because joining adds only '\n'.
    const std::string carriage = ini.Break == "\r\n" ? "\r" : "";
    for (size_t i = found.size(); i-- > (AValue ? 1 : 0);)
        ini.Lines.erase(ini.Lines.begin() + static_cast<std::ptrdiff_t>(found[i]));
    if (AValue) {
        const std::string line = AName + "=" + *AValue + carriage;
        if (!found.empty())
            ini.Lines[found.front()] = line;
        else if (sectionEnd)
            ini.Lines.insert(ini.Lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), line);
        else {
            // Without a [vesk] section the key goes at the end: after a blank line and a new
            // header when the file has sections, or as a headerless key otherwise.
            ini.EndsWithBreak = true;
            if (headers) {
                if (!Trimmed(ini.Lines.back()).empty())
                    ini.Lines.push_back(carriage);
                ini.Lines.push_back("[vesk]" + carriage);
            }
            ini.Lines.push_back(line);
        }
    }
    std::string content;
    for (size_t i = 0; i < ini.Lines.size(); ++i)
        content += ini.Lines[i] + (i + 1 < ini.Lines.size() || ini.EndsWithBreak ? "\n" : "");
    WriteAtomically(file, content);
}

} // namespace

std::string ProgramSetting(const std::string& AProgramDir, const std::string& AName) {
    TLookup lookup{AName, {}};
    // A missing file (-1) is no settings; a faulty line was skipped, and the rest is read.
    ini_parse((AProgramDir + kProgramSettingsName).c_str(), &TakeSetting, &lookup);
    return lookup.Value;
}

void SetProgramSetting(const std::string& AProgramDir, const std::string& AName,
                       const std::string& AValue) {
    // A line break would split the line, and surrounding spaces would be lost when the value is
    // read back.
    if (AValue.find_first_of("\r\n") != std::string::npos || Trimmed(AValue) != AValue)
        throw std::invalid_argument(AName + ": a setting of vesk.ini is one line without "
                                            "spaces around it");
    ChangeSetting(AProgramDir, AName, AValue);
}

void RemoveProgramSetting(const std::string& AProgramDir, const std::string& AName) {
    // Removes every matching key in the unnamed part and in each [vesk] section.
    ChangeSetting(AProgramDir, AName, std::nullopt);
}

} // namespace vesk
