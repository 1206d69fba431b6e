#include "core/app/CodePage.h"
#include "core/pool/Logger_Unt.h"
#include "core/pool/brDebuger_Unt.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

TEST(TbrDebuger, ListenerOnTheChannelReceivesPrintedTexts) {
    const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const size_t n = std::strlen(TbrDebuger::kChannelName);
    std::memcpy(addr.sun_path + 1, TbrDebuger::kChannelName, n);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
        ::close(listener);
        GTEST_SKIP() << "another process listens on the trace channel";
    }
    timeval timeout{0, 100 * 1000};
    ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    // A listener is looked for at most once a second: keep printing until it is found.
    std::string received;
    for (int i = 0; i < 30 && received.empty(); ++i) {
        TbrDebuger::Print("线程1等待:5");
        char buffer[256];
        const ssize_t got = ::recv(listener, buffer, sizeof buffer, 0);
        if (got > 0)
            received.assign(buffer, static_cast<size_t>(got));
    }
    ::close(listener);
    EXPECT_EQ(received, "线程1等待:5");
    TbrDebuger::Print("nobody listens now"); // must not fail or block
}
