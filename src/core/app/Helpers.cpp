/*
 * Stateless helpers for files, processes, text and versions, built on POSIX and Linux calls.
 * CopyFileTo replaces a file by writing a temporary file beside it, syncing it and renaming it
 * over the destination, so the destination holds either its old or its new content. Process
 * lookups read /proc: IsSecondInstance counts the processes of the effective user whose executable
 * link has the given file name, and RunExeFile detaches a new program with a double fork.
 * GetFileVersionStr parses ELF64 section headers to find a note section, while IsNewerVersion
 * splits versions with SplitString and compares them as digit strings. Trim, GroupThousands and
 * SameText work byte by byte on ASCII.
 */
#include "core/app/Helpers.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

namespace vesk {

namespace {

// Everything after the last '/', or the whole path when there is none: "/usr/bin/vesk" gives
// "vesk".
std::string BaseName(const std::string& Path) {
    const auto slash = Path.rfind('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

// Keeps the trailing slash so callers can append a name: "/usr/bin/vesk" gives "/usr/bin/", and a
// path without a slash gives "./".
std::string DirName(const std::string& Path) {
    const auto slash = Path.rfind('/');
    return slash == std::string::npos ? std::string("./") : Path.substr(0, slash + 1);
}

// A file descriptor that closes itself.
class Fd {
public:
    // Takes ownership of the descriptor; release hands it back unclosed, which CopyFileTo uses so
    // that it can check the result of close itself.
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// write may take fewer bytes than asked, so the loop advances by what was written; EINTR is
// retried, and any other error returns false with part of the data already written.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The file name of a process's executable when the process runs as this user; empty for
// another user's process and for one whose /proc/<pid>/exe cannot be read. Only that link
// counts: argv[0] is whatever the starter chose ("exec -a Vesk sleep"). A replaced executable
// reads as "name (deleted)".
std::string OwnProcessExeName(const std::string& PidDir) {
    // The /proc/<pid> folder belongs to the process's user, so another user's process gives an
    // empty name before its link is read.
    struct stat st {};
    if (::stat(PidDir.c_str(), &st) != 0 || st.st_uid != ::geteuid())
        return {};
    char target[PATH_MAX];
    // readlink does not add a terminating NUL; the string is built from the returned length, and a
    // failure (n < 0) or an empty result gives an empty name.
    const ssize_t n = ::readlink((PidDir + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    std::string path(target, static_cast<size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    // "/opt/x/vesk (deleted)" becomes "/opt/x/vesk", so a process whose executable was replaced
    // still matches its name.
    if (path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    return BaseName(path);
}

} // namespace

// The cast makes bytes of 0x80 and above (UTF-8) count as above the space, so they stay: " \tab\n"
// gives "ab", and an all-blank text gives "".
std::string Trim(const std::string& Text) {
    size_t first = 0;
    size_t last = Text.size();
    while (first < last && static_cast<unsigned char>(Text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(Text[last - 1]) <= ' ')
        --last;
    return Text.substr(first, last - first);
}

// Inside each run of digits, a comma goes before digit k when the digits left from k are a
// multiple of three. For "1234567" the run spans 0 to 7: at k=1 six digits remain and at k=4 three
// remain, giving "1,234,567". Characters that are not digits are copied unchanged.
std::string GroupThousands(const std::string& AText) {
    std::string out;
    size_t i = 0;
    while (i < AText.size()) {
        if (AText[i] < '0' || AText[i] > '9') {
            out += AText[i++];
            continue;
        }
        size_t end = i;
        while (end < AText.size() && AText[end] >= '0' && AText[end] <= '9')
            ++end;
        for (size_t k = i; k < end; ++k) {
            if (k > i && (end - k) % 3 == 0)
                out += ',';
            out += AText[k];
        }
        i = end;
    }
    return out;
}

// The '+' flag always writes a sign: 12.345 gives "+12.3%", and zero gives "+0.0%".
std::string PercentText(double APercent) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f%%", APercent);
    return text;
}

// Equal lengths are checked first; only A-Z are folded, so any other byte, including non-ASCII,
// must match exactly.
bool SameText(const std::string& A, const std::string& B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

std::string LowerAscii(std::string Text) {
    for (char& c : Text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return Text;
}

// The exact path wins when it exists. Otherwise the folder is scanned and the first entry in
// directory order that matches ignoring case is returned; an error in either step falls back to
// the exact path. Folder must end with '/', since the two parts are joined directly.
std::string FileNoCase(const std::string& Folder, const std::string& Name) {
    const std::string exact = Folder + Name;
    std::error_code error;
    if (std::filesystem::exists(exact, error))
        return exact;
    for (std::filesystem::directory_iterator it(Folder, error), end; !error && it != end;
         it.increment(error))
        if (SameText(it->path().filename().string(), Name))
            return it->path().string();
    return exact;
}

// readlink of /proc/self/exe gives the executable's absolute path; when it fails, the current
// folder "./" stands in.
std::string GetExePath() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "./";
    return DirName(std::string(path, static_cast<size_t>(n)));
}

// Opening needs write permission, so a missing or read-only file also counts as in use; the lock
// is released when fd closes on return.
bool IsFileInUse(const std::string& FileName) {
    // A running executable fails with ETXTBSY; another process holding an exclusive lock fails
    // the non-blocking flock.
    Fd fd(::open(FileName.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return true;
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
}

// The first check happens at once. Elapsed time counts only the sleeps: with TimeoutMs 1000 the
// file is checked after each of up to ten 100 ms sleeps, and false comes right after the tenth
// sleep without another check.
bool WaitFileFree(const std::string& FileName, int TimeoutMs) {
    int elapsed = 0;
    while (IsFileInUse(FileName)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        elapsed += 100;
        if (elapsed >= TimeoutMs)
            return false;
    }
    return true;
}

// Only a regular source file is copied; a folder or device fails.
bool CopyFileTo(const std::string& Source, const std::string& Dest) {
    if (SameText(Source, Dest))
        return true;
    Fd in(::open(Source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;

    // mkostemp replaces XXXXXX with a unique suffix and creates the file with mode 0600; because
    // it sits in Dest's folder, the rename stays within one file system.
    std::string temp = Dest + ".XXXXXX";
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0)
        return false;
    // The mask 07777 carries the setuid, setgid and sticky bits as well as rwx, so a copied
    // executable stays executable.
    bool ok = ::fchmod(out.get(), st.st_mode & 07777) == 0;
    char buffer[64 * 1024];
    while (ok) {
        const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
        // An interrupted read is retried; 0 is end of file, which counts as success, and a
        // negative result is a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = WriteAll(out.get(), buffer, static_cast<size_t>(n));
    }
    // fsync before the rename makes the data durable before the new name points at it; close is
    // also checked, since it can report a write error.
    ok = ok && ::fsync(out.get()) == 0;
    ok = ::close(out.release()) == 0 && ok;
    // rename() replaces the destination in one step, also a running executable.
    ok = ok && ::rename(temp.c_str(), Dest.c_str()) == 0;
    // On any failure the temporary file is removed and Dest keeps its old content.
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

// realpath makes the path absolute, so it still names the file after the grandchild changes into
// the file's folder.
void RunExeFile(const std::string& FileName) {
    char resolved[PATH_MAX];
    if (::access(FileName.c_str(), F_OK) != 0 || ::realpath(FileName.c_str(), resolved) == nullptr)
        return;
    const std::string path = resolved;
    const std::string folder = DirName(path);
    // argv is built before fork because allocating after fork in a threaded process is not
    // async-signal-safe.
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};

    // Double fork: the grandchild is adopted by init, so no zombie and no handle stays here.
    // Between fork and exec only async-signal-safe calls are made.
    const pid_t child = ::fork();
    if (child < 0)
        return;
    // The child starts a new session, away from the terminal, forks the grandchild that execs, and
    // exits at once so the parent's wait returns quickly; the grandchild's exit code 127 on
    // failure never reaches this process.
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            if (::chdir(folder.c_str()) != 0)
                ::_exit(127);
            ::close_range(3, ~0U, 0); // no inherited handles
            ::execv(path.c_str(), argv);
            ::_exit(127);
        }
        ::_exit(0);
    }
    // Reaps only the intermediate child, retrying when a signal interrupts the wait.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// The running program counts itself, so a second instance shows as two matches. Only /proc entries
// starting with 1-9 are pids, and the scan stops at the second match.
bool IsSecondInstance(const std::string& ExeName) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return false;
    int matches = 0;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        if (SameText(OwnProcessExeName(std::string("/proc/") + entry->d_name), ExeName) &&
            ++matches >= 2)
            break;
    }
    ::closedir(proc);
    return matches >= 2;
}

// Empty PATH entries are skipped, so the current folder is never searched; a candidate must be a
// regular file that this user may execute.
std::string FindProgram(const std::string& AName) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty())
            continue;
        const std::string candidate = folder + "/" + AName;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// Only 64-bit ELF files are accepted, and only when the section header size matches Elf64_Shdr and
// the index of the name table is in range; anything else gives "".
std::string GetFileVersionStr(const std::string& FileName) {
    // Reads the ".note.vesk.version" section that every executable of the project carries.
    std::ifstream file(FileName, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum)
        return {};

    std::vector<Elf64_Shdr> sections(header.e_shnum);
    file.seekg(static_cast<std::streamoff>(header.e_shoff));
    if (!file.read(reinterpret_cast<char*>(sections.data()),
                   static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr))))
        return {};
    // Reads are capped (1 MiB for the name table, 4096 bytes for the note), so a corrupt size
    // cannot force a huge allocation; a failed read gives an empty string.
    const auto readSection = [&file](const Elf64_Shdr& s, size_t limit) {
        std::string data(std::min<size_t>(s.sh_size, limit), '\0');
        file.seekg(static_cast<std::streamoff>(s.sh_offset));
        if (!file.read(data.data(), static_cast<std::streamsize>(data.size())))
            data.clear();
        return data;
    };
    const std::string names = readSection(sections[header.e_shstrndx], 1 << 20);
    // sh_name is an offset into the name table and is bounds-checked first; c_str() guarantees a
    // terminating NUL for strcmp.
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_NOTE || section.sh_name >= names.size() ||
            std::strcmp(names.c_str() + section.sh_name, ".note.vesk.version") != 0)
            continue;
        const std::string note = readSection(section, 4096);
        Elf64_Nhdr nh{};
        if (note.size() < sizeof nh)
            return {};
        std::memcpy(&nh, note.data(), sizeof nh);
        // A note is its header, then the name padded to four bytes, then the descriptor: a name of
        // size 5 pads to 8, so the descriptor starts at 12 + 8 = 20.
        const size_t descAt = sizeof nh + (nh.n_namesz + 3) / 4 * 4;
        if (descAt + nh.n_descsz > note.size())
            return {};
        // The version is the descriptor's text up to its first NUL, or the whole descriptor when
        // it has none.
        return std::string(note.c_str() + descAt, strnlen(note.c_str() + descAt, nh.n_descsz));
    }
    return {};
}

// Empty pieces between separators are kept ("1..2" gives "1", "", "2"), but a trailing separator
// adds none ("1.2." gives "1", "2"). An empty separator gives the whole trimmed text as one piece,
// and an empty text gives an empty list.
void SplitString(const std::string& Text, const std::string& Separator,
                 std::vector<std::string>& List) {
    List.clear();
    if (Text.empty())
        return;
    size_t start = 0;
    if (!Separator.empty()) {
        for (size_t at; (at = Text.find(Separator, start)) != std::string::npos;
             start = at + Separator.size())
            List.push_back(Trim(Text.substr(start, at - start)));
    }
    if (start < Text.size())
        List.push_back(Trim(Text.substr(start)));
}

bool IsNewerVersion(const std::string& Current, const std::string& Candidate) {
    std::vector<std::string> current;
    std::vector<std::string> candidate;
    SplitString(Current, ".", current);
    SplitString(Candidate, ".", candidate);
    if (current.size() != candidate.size())
        return false;
    // A piece is decimal digits only: "+5", "-1", "0x5" or an empty piece make the versions
    // incomparable, and an incomparable version is never offered as an update.
    const auto isNumber = [](const std::string& piece) {
        return !piece.empty() &&
               std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!std::all_of(current.begin(), current.end(), isNumber) ||
        !std::all_of(candidate.begin(), candidate.end(), isNumber))
        return false;
    // Compared as digit strings without leading zeros, so no piece is too long to compare.
    const auto digits = [](const std::string& piece) {
        // Leading zeros are dropped: "007" becomes "7", and "0" or "000" become empty, so they
        // compare equal.
        return std::string_view(piece).substr(std::min(piece.find_first_not_of('0'), piece.size()));
    };
    // The first position whose numbers differ decides, so 1.2.0.5 is older than 1.3.0.0.
    for (size_t i = 0; i < current.size(); ++i) {
        const std::string_view a = digits(current[i]);
        const std::string_view b = digits(candidate[i]);
        // A longer digit string is the larger number ("10" beats "9"); at equal length, the string
        // order equals the numeric order.
        if (a.size() != b.size())
            return b.size() > a.size();
        if (a != b)
            return b > a;
    }
    // Equal versions are not newer.
    return false;
}

bool IsVersionText(const std::string& Text) {
    constexpr int kMaxPieces = 4;
    constexpr int kMaxDigits = 9;
    int pieces = 1;
    int digits = 0;
    for (const char c : Text) {
        if (c == '.') {
            if (digits == 0 || ++pieces > kMaxPieces)
                return false;
            digits = 0;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        if (++digits > kMaxDigits)
            return false;
    }
    return digits > 0;
}

// On other C libraries this does nothing.
void KeepFreedMemoryForReuse() {
#ifdef __GLIBC__
    // Fixed thresholds also stop glibc from adapting them to the sizes freed.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
#endif
}

} // namespace vesk
