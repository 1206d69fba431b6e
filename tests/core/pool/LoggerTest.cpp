#include "core/app/CodePage.h"
#include "core/pool/Logger_Unt.h"
#include "core/pool/brDebuger_Unt.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

using namespace vesk;
using vesk::test::ReadFile;
using vesk::test::TempDir;

namespace {

std::string TodayFile(const std::string& Folder) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof name, "%Y%m%d.LOG1", &local);
    return Folder + name;
}

// The file's lines, each unscrambled; every line must end with CR LF.
std::vector<std::string> ReadLog(const std::string& FileName) {
    const std::string content = ReadFile(FileName);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(UnscrambleLogLine(content.substr(start, end - start)));
    EXPECT_EQ(start, content.size()) << "a line without CR LF";
    return lines;
}

const std::regex kEntry(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\[([^\]]*)\]\[(.*)\]\[(-?\d+)\]:(.*)\[#End#\])");

struct LogFolderFixture : ::testing::Test {
    TempDir dir;
    std::string folder = dir.Path() + "nested/log/";
    void SetUp() override { SetLogFolder(folder); }
    void TearDown() override { SetLogFolder(""); }
};

} // namespace

using WriteLogTest = LogFolderFixture;

TEST_F(WriteLogTest, EntryRoundTripsThroughUnscrambling) {
    WriteLog("作业异常：timeout", "ThreadPool", 1);
    WriteLog("", "ThreadPool", 1);
    const std::string file = TodayFile(folder);
    ASSERT_TRUE(std::filesystem::exists(file)) << "the folder is created on the first write";

    const std::string raw = ReadFile(file);
    EXPECT_EQ(raw.find("ThreadPool"), std::string::npos) << "entries are scrambled";

    const auto lines = ReadLog(file);
    ASSERT_EQ(lines.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, kEntry)) << lines[0];
    EXPECT_EQ(m[1], VESK_VERSION);
    EXPECT_EQ(m[2], "ThreadPool");
    EXPECT_EQ(m[3], "1");
    EXPECT_EQ(m[4], "作业异常：timeout");
    ASSERT_TRUE(std::regex_match(lines[1], m, kEntry)) << "an empty message keeps its brackets";
    EXPECT_EQ(m[4], "");
}

// Every character of the Basic Multilingual Plane outside the surrogates and the private-use
// area, and characters beyond it, come back from the file, and none of them breaks the line.
TEST_F(WriteLogTest, EveryCharacterOutsideThePrivateUseAreaRoundTrips) {
    std::u16string all;
    for (char32_t c = 0; c <= 0xFFFF; ++c)
        if ((c < 0xD800 || c > 0xDFFF) && (c < 0xE000 || c > 0xF8FF))
            all += static_cast<char16_t>(c);
    all += u"\U0001F600\U00020000"; // surrogate pairs
    WriteLog(Utf16ToUtf8(all), "ThreadPool", 1);

    const std::string raw = ReadFile(TodayFile(folder));
    ASSERT_TRUE(raw.ends_with("\r\n"));
    const std::string line = raw.substr(0, raw.size() - 2);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "one entry, one line";
    // '?' is what the code page writes for what it cannot represent; '?' itself is scrambled.
    EXPECT_EQ(line.find('?'), std::string::npos) << "a character the code page cannot write";

    const std::u16string text = Utf8ToUtf16(UnscrambleLogLine(line));
    const std::u16string expected = all + u"[#End#]";
    ASSERT_GE(text.size(), expected.size());
    const auto lost =
        std::mismatch(expected.begin(), expected.end(), text.end() - expected.size()).first;
    EXPECT_EQ(lost, expected.end())
        << "U+" << std::hex << static_cast<int>(*lost) << " does not come back";
}

TEST_F(WriteLogTest, ConcurrentWritersProduceWholeLines) {
    constexpr int kPerThread = 100;
    auto writer = [](const std::string& Tag) {
        for (int i = 0; i < kPerThread; ++i)
            WriteLog(Tag + std::to_string(i) + std::string(200, 'x'), "ThreadPool", 1);
    };
    std::thread a(writer, "a");
    std::thread b(writer, "b");
    a.join();
    b.join();
    const auto lines = ReadLog(TodayFile(folder));
    ASSERT_EQ(lines.size(), 2u * kPerThread);
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, kEntry)) << line;
}

TEST_F(WriteLogTest, UncreatableFolderLosesTheEntryQuietly) {
    const std::string blocker = dir.Path() + "file";
    vesk::test::WriteFile(blocker, "not a folder");
    SetLogFolder(blocker + "/log/");
    EXPECT_NO_THROW(WriteLog("lost", "ThreadPool", 1));
    EXPECT_FALSE(std::filesystem::exists(blocker + "/log"));
}

namespace {

// A datagram socket bound to the abstract address of the channel name; -1 when it is taken.
int BindChannel(const std::string& Name) {
    const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, Name.data(), Name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + Name.size());
    if (listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
        ::close(listener);
        return -1;
    }
    return listener;
}

// Whether Listener receives Text, printed again and again: the channel looks for a listener at
// most once a second, so this tries for a few seconds. Texts of other test processes of the
// same user may arrive in between.
bool ReceivesPrinted(int Listener, const std::string& Text) {
    timeval timeout{0, 100 * 1000};
    ::setsockopt(Listener, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    for (int i = 0; i < 30; ++i) {
        TbrDebuger::Print(Text);
        char buffer[256];
        for (ssize_t got; (got = ::recv(Listener, buffer, sizeof buffer, 0)) > 0;)
            if (std::string(buffer, static_cast<size_t>(got)) == Text)
                return true;
    }
    return false;
}

} // namespace

TEST(TbrDebuger, ListenerOnTheChannelReceivesPrintedTexts) {
    EXPECT_EQ(TbrDebuger::ChannelName(), "vesk-trace-" + std::to_string(::geteuid()));
    const int listener = BindChannel(TbrDebuger::ChannelName());
    if (listener < 0)
        GTEST_SKIP() << "another process listens on the trace channel";
    EXPECT_TRUE(ReceivesPrinted(listener, "线程1等待:5"));
    ::close(listener);
    TbrDebuger::Print("nobody listens now"); // must not fail or block
}

// An abstract name has no permissions, so another user can bind this user's channel first: it
// must receive nothing, and the channel works again once it has gone.
TEST(TbrDebuger, AnotherUsersListenerOnTheChannelReceivesNothing) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a listener of another user needs root";
    constexpr uid_t kOtherUser = 61002;
    const std::string channel = TbrDebuger::ChannelName(); // this user's
    int bound[2];
    int printed[2];
    ASSERT_EQ(::pipe(bound), 0);
    ASSERT_EQ(::pipe(printed), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(bound[0]);
        ::close(printed[1]);
        // Tells the test whether it listens (1) or found the name taken (0).
        char listening = 0;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            ::_exit(2);
        const int listener = BindChannel(channel);
        listening = listener >= 0 ? 1 : 0;
        if (::write(bound[1], &listening, 1) != 1 || !listening)
            ::_exit(3);
        // Until the test has printed: it closes the pipe then.
        while (::read(printed[0], &listening, 1) > 0) {
        }
        char buffer[256];
        ::_exit(::recv(listener, buffer, sizeof buffer, MSG_DONTWAIT) > 0 ? 1 : 0);
    }
    ::close(bound[1]);
    ::close(printed[0]);
    char listening = 0;
    const bool started = ::read(bound[0], &listening, 1) == 1 && listening == 1;
    if (started) {
        // Print across more than one look for a listener.
        for (int i = 0; i < 15; ++i) {
            TbrDebuger::Print("meant for this user only");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ::close(printed[1]); // the other user's listener counts what it got
    ::close(bound[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!started && WIFEXITED(status) && WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "another process listens on the trace channel";
    ASSERT_TRUE(started) << "the other user's listener did not start";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other user received a trace text";

    const int listener = BindChannel(channel);
    if (listener < 0)
        GTEST_SKIP() << "another process listens on the trace channel";
    EXPECT_TRUE(ReceivesPrinted(listener, "back to this user"));
    ::close(listener);
}
