/*
 * Tests the application helper functions: splitting, trimming and digit grouping of strings,
 * version comparison, probes of files and executables, replacing a file, starting a detached
 * program, counting running instances, reading an embedded version, legacy code-page conversion
 * and finding a file in any letter case. Each test builds its own files in a TempDir, so the tests
 * share no files. RunningCopy gives the process tests a live child to look at, and WaitForFile
 * lets a test wait for output from a detached child. A RunningCopy must stay alive through every
 * check that needs its child running, because its destructor kills and reaps the child.
 */
#include "core/app/CodePage.h"
#include "core/app/Helpers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <optional>
#include <thread>

using namespace vesk;
using vesk::test::ReadFile;
using vesk::test::TempDir;
using vesk::test::WriteFile;

namespace {

// /bin/sleep running until the object goes away: the program file Path (a copy of /bin/sleep,
// made when missing), started under the name Argv0 (Path when empty), as the user AsUser (this
// user when empty).
class RunningCopy {
public:
    // Forks a child that switches to AsUser when one is given, then runs Path with argv[0] set to
    // name and the single argument 30, so the child sleeps 30 seconds unless it is killed first.
    // The parent returns once the child's exe link names Path's file name, or after 200 polls of
    // 10 ms (about 2 seconds), and it does not say which of the two happened.
    explicit RunningCopy(const std::string& Path, std::optional<uid_t> AsUser = {},
                         const std::string& Argv0 = {}) {
        // An existing file is used as it is, so a test that needs some other executable at Path
        // must create it before this runs.
        if (!std::filesystem::exists(Path))
            std::filesystem::copy_file("/bin/sleep", Path);
        // argv[0] is the name the process list shows, which lets a test run /bin/sleep under a
        // borrowed name while its executable stays /bin/sleep.
        const std::string name = Argv0.empty() ? Path : Argv0;
        FPid = ::fork();
        if (FPid == 0) {
            // setgroups comes first because it needs the privileges that setuid gives up, and the
            // uid is also used as the gid. A failure ends the child with 126, which differs from
            // the 127 of a failed exec.
            if (AsUser &&
                (::setgroups(0, nullptr) != 0 || ::setgid(*AsUser) != 0 || ::setuid(*AsUser) != 0))
                ::_exit(126);
            ::execl(Path.c_str(), name.c_str(), "30", nullptr);
            ::_exit(127);
        }
        // Wait until the child has replaced its image, so /proc shows the new executable.
        const std::string exe = "/proc/" + std::to_string(FPid) + "/exe";
        for (int i = 0; i < 200; ++i) {
            std::error_code ec;
            // Because ec is passed, a missing or unreadable link gives an empty path instead of
            // throwing, and the loop keeps polling while the child is still the forked copy of the
            // test binary.
            if (std::filesystem::read_symlink(exe, ec).filename() ==
                std::filesystem::path(Path).filename())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // SIGKILL ends the sleep at once, and waitpid reaps the child so that no zombie stays behind
    // and the executable file is no longer running once the object is gone.
    ~RunningCopy() {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
    }

private:
    // Pid of the forked child, which the destructor kills and reaps.
    pid_t FPid;
};

// Polls every 10 ms for at most 500 tries, about 5 seconds. It checks once more at the end, so a
// file that appears during the last sleep still counts.
bool WaitForFile(const std::string& Path) {
    for (int i = 0; i < 500 && !std::filesystem::exists(Path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(Path);
}

} // namespace

// Trailing whitespace after the last separator gives an empty last piece ("a,  " gives "a" and
// ""), but a separator at the very end gives none ("a, b," gives "a" and "b"). Empty text gives no
// pieces, and an empty separator returns the whole trimmed text as one piece.
TEST(SplitString, PiecesAreTrimmedAndKeepEmptyOnes) {
    struct Case {
        std::string text, separator;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a, b,", ",", {"a", "b"}},
        {",a", ",", {"", "a"}},
        {"a,,b", ",", {"a", "", "b"}},
        {"a,  ", ",", {"a", ""}},
        {"", ",", {}},
        {" a,b ", "", {"a,b"}},
        {"1::2::3", "::", {"1", "2", "3"}},
    };
    for (const Case& c : cases) {
        // The stale entry checks that SplitString clears the output vector before filling it.
        std::vector<std::string> pieces{"stale"};
        SplitString(c.text, c.separator, pieces);
        EXPECT_EQ(pieces, c.pieces) << "'" << c.text << "' on '" << c.separator << "'";
    }
}

// Pieces compare as numbers, not as text: "1.10" ranks above "1.9", leading zeros are ignored, and
// values wider than 64 bits still order correctly. Both strings must have the same number of
// pieces, and spaces around a piece are trimmed, so " 1 . 0 . 0 . 5 " reads as 1.0.0.5.
TEST(IsNewerVersion, FirstDifferingPositionDecides) {
    struct Case {
        const char* current;
        const char* candidate;
        bool newer;
    };
    const Case cases[] = {
        {"1.0.0.4", "1.0.0.5", true},
        {"1.0.0.4", "1.0.0.4", false},
        {"1.3.0.0", "1.2.0.5", false}, // an older program is never an update
        {"1.2.0.5", "1.3.0.0", true},
        {"1.0.0.4", "1.0.1", false}, // different piece counts
        {"1.0.0.4", "2", false},
        {"1.0.0.4", " 1 . 0 . 0 . 5 ", true},
        {"", "", false},
        {"1.10.0.0", "1.9.0.0", false},
        {"1.0.0.9", "1.0.0.010", true}, // leading zeros do not change a number
        {"1.0.0.5", "1.0.0.005", false},
        {"1.0.0.99999999999999999999", "1.0.0.100000000000000000000", true}, // past 64 bits
        {"1.0.0.100000000000000000000", "1.0.0.99999999999999999999", false},
        // Pieces are decimal digits only: anything else is never newer, on either side.
        {"1.0.0.4", "1.0.0.+5", false},
        {"1.0.0.4", "2.0.0.+5", false},
        {"1.-1.0.0", "1.0.0.1", false},
        {"1.x.0.0", "1.0.0.1", false},
        {"1.0.0.4", "2.0x0.0.0", false},
        {"1.0.0.4", "1.0.0.5a", false},
        {"1.0.0.4", "1.0..5", false},
        {"1.0.0.4", "1.0.0.1e3", false},
        {"1.0.0.4", "1.0.0.\xef\xbc\x95", false}, // a full-width digit
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNewerVersion(c.current, c.candidate), c.newer)
            << c.current << " -> " << c.candidate;
}

// Control bytes such as \x01 are stripped from both ends along with whitespace, while bytes of
// multibyte UTF-8 text are kept as they are.
TEST(Trim, RemovesSpacesAndControlCharacters) {
    EXPECT_EQ(Trim("\t\r\n  a b \x01"), "a b");
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim("中文 "), "中文");
}

// Each run of digits is grouped on its own, counting from the right. In "656496↓-1500" the two
// runs become "656,496" and "1,500". In "+519.9%" both runs are shorter than four digits and stay
// as they are. Signs, arrows and other characters pass through unchanged.
TEST(GroupThousands, EveryRunOfDigitsIsGrouped) {
    for (const auto& [text, grouped] : std::initializer_list<std::pair<const char*, const char*>>{
             {"", ""},
             {"-", "-"},
             {"999", "999"},
             {"1000", "1,000"},
             {"25150000000", "25,150,000,000"},
             {"656496↓-1500", "656,496↓-1,500"},
             {"120↓+5", "120↓+5"},
             {"1234567 -> 7654321 (+6419754, +519.9%)",
              "1,234,567 -> 7,654,321 (+6,419,754, +519.9%)"},
         })
        EXPECT_EQ(GroupThousands(text), grouped) << text;
}

// The expected value resolves /proc/self/exe to its canonical form and adds a slash, so the
// returned folder must also have symlinks resolved and end in '/'.
TEST(GetExePath, IsTheFolderOfThisExecutable) {
    const std::string path = GetExePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), '/');
    EXPECT_EQ(std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/", path);
}

// A missing file counts as in use, so a caller waiting for it never sees it as free. An exclusive
// flock held by this same process is enough to count, and closing the descriptor releases it. The
// running copy covers the ETXTBSY case, which the kernel reports when a running executable is
// opened for writing.
TEST(IsFileInUse, MissingLockedAndRunningFiles) {
    TempDir dir;
    const std::string plain = dir.File("plain.txt");
    EXPECT_TRUE(IsFileInUse(dir.File("missing")));
    WriteFile(plain, "x");
    EXPECT_FALSE(IsFileInUse(plain));

    {
        const int fd = ::open(plain.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        EXPECT_TRUE(IsFileInUse(plain));
        ::close(fd);
    }
    EXPECT_FALSE(IsFileInUse(plain));

    const std::string exe = dir.File("Vesk");
    RunningCopy running(exe);
    EXPECT_TRUE(IsFileInUse(exe)); // ETXTBSY
}

// A free file succeeds even with a zero timeout. A missing file counts as in use and is retried;
// with 250 ms the call still takes at least 300 ms, so the last step is taken whole instead of
// being cut to the time left.
TEST(WaitFileFree, FreeFileAtOnceMissingFileAfterWholeSteps) {
    TempDir dir;
    WriteFile(dir.File("free"), "");
    EXPECT_TRUE(WaitFileFree(dir.File("free"), 0));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitFileFree(dir.File("missing"), 250));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

// The destination starts out longer than the new content, so a copy that overwrote without
// truncating would leave the old tail behind. Mode 0751 must carry over from the source, and
// afterwards the folder must hold only these two files.
TEST(CopyFileTo, ReplacesDestinationKeepingModeAndContent) {
    TempDir dir;
    const std::string source = dir.File("Vesk.bak");
    const std::string dest = dir.File("Vesk");
    WriteFile(source, "new program");
    ::chmod(source.c_str(), 0751);
    WriteFile(dest, "old program, longer than the new one");

    ASSERT_TRUE(CopyFileTo(source, dest));
    EXPECT_EQ(ReadFile(dest), "new program");
    struct stat st {};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator{}),
              2)
        << "no temporary file is left behind";
}

// Both failures return false: a missing source leaves the destination's content untouched, and a
// destination folder that does not exist is also refused.
TEST(CopyFileTo, FailuresLeaveTheDestinationWhole) {
    TempDir dir;
    WriteFile(dir.File("dest"), "keep me");
    EXPECT_FALSE(CopyFileTo(dir.File("missing"), dir.File("dest")));
    EXPECT_EQ(ReadFile(dir.File("dest")), "keep me");
    EXPECT_FALSE(CopyFileTo(dir.File("dest"), dir.File("no-such-folder/dest")));
}

// Paths that differ only in letter case count as the same file: the call returns true even though
// the source does not exist, and it creates nothing.
TEST(CopyFileTo, SamePathInOtherCaseCopiesNothing) {
    TempDir dir;
    EXPECT_TRUE(CopyFileTo(dir.File("Vesk.BAK"), dir.File("vesk.bak")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("vesk.bak")));
}

// Writing into a running executable in place fails with ETXTBSY, so a pass shows that CopyFileTo
// puts the new content at the path without writing into the busy file, while the child is still
// running.
TEST(CopyFileTo, ReplacesARunningExecutable) {
    TempDir dir;
    const std::string exe = dir.File("Vesk");
    RunningCopy running(exe);
    WriteFile(dir.File("Vesk.bak"), "#!/bin/sh\n");
    EXPECT_TRUE(CopyFileTo(dir.File("Vesk.bak"), exe));
    EXPECT_EQ(ReadFile(exe), "#!/bin/sh\n");
}

// The script writes its working folder, its $0 and its argument count to a temporary file, then
// renames it, so WaitForFile never sees half-written output. The test switches to / before the
// call, so a matching folder shows that RunExeFile sets the working folder itself, and "0" shows
// that no arguments are passed.
TEST(RunExeFile, StartsDetachedInTheFilesFolder) {
    TempDir dir;
    const std::string script = dir.File("probe.sh");
    WriteFile(script, "#!/bin/sh\npwd > \"$0.out.tmp\"\necho \"$0 $#\" >> \"$0.out.tmp\"\n"
                      "mv \"$0.out.tmp\" \"$0.out\"\n");
    ::chmod(script.c_str(), 0755);
    RunExeFile(dir.File("missing.sh")); // does nothing

    // Started from another working folder: the process must still run in the script's folder.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path("/");
    RunExeFile(script);
    // The old working folder is restored right away, so later tests are not affected while the
    // script may still be running.
    std::filesystem::current_path(cwd);

    ASSERT_TRUE(WaitForFile(script + ".out"));
    // TempDir paths end in a slash but pwd prints none, so the last character is dropped before
    // comparing.
    const std::string folder = dir.Path().substr(0, dir.Path().size() - 1);
    EXPECT_EQ(ReadFile(script + ".out"), folder + "\n" + script + " 0\n");
}

// One running copy gives false and two give true, so the count is of matching processes, with the
// folder ignored and letter case ignored. The name is longer than the kernel's truncated process
// name, so a match on that short name alone could not pass.
TEST(IsSecondInstance, CountsProcessesByFileNameIgnoringCase) {
    TempDir first;
    TempDir second;
    // Longer than the kernel's 15-character process name.
    const std::string name = "VeskInstanceProbeWithALongName";
    EXPECT_FALSE(IsSecondInstance(name));
    RunningCopy one(first.File(name));
    EXPECT_FALSE(IsSecondInstance(name));
    RunningCopy two(second.File(name)); // another folder counts too
    EXPECT_TRUE(IsSecondInstance(name));
    EXPECT_TRUE(IsSecondInstance("veskinstanceprobewithalongname"));
}

// Another user's processes never count, whatever they are called, nor does a process whose
// executable only borrows the name (exec -a). Seen from a process of an ordinary user, which
// cannot read the executable link of another user's process.
TEST(IsSecondInstance, CountsOnlyThisUsersProcessesByTheirExecutable) {
    // Only root can start children under other user ids. 61001 and 61002 are used as plain
    // numbers, because setuid called by root accepts any id.
    if (::geteuid() != 0)
        GTEST_SKIP() << "running processes as other users needs root";
    constexpr uid_t kUser = 61001;
    constexpr uid_t kOtherUser = 61002;
    const std::string name = "VeskOtherUserProbeWithALongName";
    // What a process of kUser finds.
    const auto seenByUser = [&name] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kUser) != 0 || ::setuid(kUser) != 0)
                ::_exit(2);
            ::_exit(IsSecondInstance(name) ? 1 : 0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << "probe failed";
        return WIFEXITED(status) && WEXITSTATUS(status) == 1;
    };
    TempDir first;
    TempDir second;
    // Other users must reach the copies.
    for (const TempDir* dir : {&first, &second})
        std::filesystem::permissions(dir->Path(), std::filesystem::perms::owner_all |
                                                      std::filesystem::perms::group_exec |
                                                      std::filesystem::perms::others_exec);
    // The first copy runs as kUser through every case, so each case adds exactly one process and
    // the answer depends only on that process.
    const RunningCopy running(first.File(name), kUser);
    ASSERT_FALSE(seenByUser());

    struct Case {
        const char* what;
        uid_t user;
        bool borrowedName; // /bin/sleep started as "exec -a <name> sleep"
        bool counts;
    };
    const Case cases[] = {
        {"the user's second copy", kUser, false, true},
        {"the user's sleep under the name", kUser, true, false},
        {"another user's copy", kOtherUser, false, false},
        {"another user's sleep under the name", kOtherUser, true, false},
    };
    for (const Case& c : cases) {
        // In a borrowed-name case, /bin/sleep runs with argv[0] set to the probe name, so the name
        // matches but the executable does not. The other cases run the copy kept in the second
        // folder.
        const RunningCopy other(c.borrowedName ? std::string("/bin/sleep") : second.File(name),
                                c.user, c.borrowedName ? name : std::string());
        EXPECT_EQ(seenByUser(), c.counts) << c.what;
    }
}

// Reading this test's own executable must give the compiled-in version. An executable with no
// embedded version, a missing file and a file cut short after the ELF magic all give an empty
// string.
TEST(GetFileVersionStr, ReadsTheEmbeddedVersion) {
    EXPECT_EQ(GetFileVersionStr("/proc/self/exe"), VESK_VERSION);
    EXPECT_EQ(GetFileVersionStr("/bin/sh"), "");
    EXPECT_EQ(GetFileVersionStr("/no/such/file"), "");
    TempDir dir;
    WriteFile(dir.File("short"), "\x7f" "ELF");
    EXPECT_EQ(GetFileVersionStr(dir.File("short")), "");
}

// Round-trips Chinese text through the legacy code page and UTF-16 and checks one fixed byte pair
// in each direction. The long AnsiToUtf8 case mixes ASCII markup, two- and four-byte sequences,
// lead bytes followed by ASCII letters, and broken sequences. Each broken sequence becomes one
// replacement character, and the ASCII after it, such as "<", survives.
TEST(CodePage, LegacyAndUnicodeConversions) {
    const std::string chinese = "网站收录";
    EXPECT_EQ(AnsiToUtf8(Utf16ToAnsi(Utf8ToUtf16(chinese))), chinese);
    EXPECT_EQ(Utf16ToAnsi(Utf8ToUtf16("网")), "\xCD\xF8");
    EXPECT_EQ(Utf16ToUtf8(AnsiToUtf16("\xCD\xF8")), "网");
    // ASCII, two- and four-byte characters, letters as trail bytes, and broken sequences.
    EXPECT_EQ(AnsiToUtf8("<b>\xCD\xF8\xD5\xBE</b> a\x81\x30\x81\x30z \x81\x40x \x81<\xFF"),
              "<b>网站</b> a\xC2\x80z \xE4\xB8\x82x \xEF\xBF\xBD<\xEF\xBF\xBD");
    // Invalid bytes become U+FFFD and the rest survives.
    EXPECT_EQ(SanitizeUtf8("a\xFF" "b\xE7\xBD"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
    // As with the truncated \xE7\xBD above, which gives one replacement character per byte, the
    // pair starting with \xC0 (never valid in UTF-8) gives two. A U+FFFD already in the text and a
    // four-byte emoji pass through unchanged.
    EXPECT_EQ(SanitizeUtf8("网\xC0\xAF😀\xEF\xBF\xBD"), "网\xEF\xBF\xBD\xEF\xBF\xBD😀\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("😀")), "😀");
    // A lone surrogate cannot be represented in the legacy code page.
    EXPECT_EQ(Utf16ToAnsi(std::u16string(1, char16_t(0xD800))), "?");
    // ToUtf8 converts from an encoding given by name and returns false for a name it does not
    // know.
    std::string result;
    EXPECT_TRUE(ToUtf8("\xCD\xF8", "GBK", result));
    EXPECT_EQ(result, "网");
    EXPECT_FALSE(ToUtf8("x", "NO-SUCH-ENCODING", result));
}

// With no matching file, the exact-case path is returned, so a caller can create the file there. A
// single file in another case is found, and when both exist the exact name wins.
TEST(FileNoCase, FindsTheFileInAnyLetterCase) {
    TempDir dir;
    EXPECT_EQ(FileNoCase(dir.Path(), "config.xml"), dir.File("config.xml")) << "none there";
    WriteFile(dir.File("Config.XML"), "");
    EXPECT_EQ(FileNoCase(dir.Path(), "config.xml"), dir.File("Config.XML"));
    WriteFile(dir.File("config.xml"), "");
    EXPECT_EQ(FileNoCase(dir.Path(), "config.xml"), dir.File("config.xml")) << "exact name first";
}
