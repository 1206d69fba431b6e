#include "core/update/UCheckUpdateThread.h"

#include "core/app/BuildSettings.h"
#include "core/app/Helpers.h"
#include "core/net/HttpClient.h"
#include "core/pool/Logger_Unt.h"
#include "core/pool/Synchronize.h"
#include "support/LocalHttpServer.h"
#include "support/MemoryUpdateView.h"
#include "support/SigningKey.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::LocalHttpServer;
using test::TempDir;
using test::THttpRequest;
using test::THttpResponse;
using test::TMemoryUpdateView;

const std::string kFolder = "/UpdateFile/Vesk/";

// Runs hand-overs on the main thread until Done holds; false after TimeoutMs.
bool DrainUntil(const std::function<bool()>& Done, int TimeoutMs = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (!Done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        CheckSynchronize(5);
    }
    return true;
}

// The last Count texts (the window's status line is written while it is still hidden, too).
std::vector<std::string> Tail(const std::vector<std::string>& Texts, size_t Count) {
    return {Texts.end() - static_cast<std::ptrdiff_t>(std::min(Count, Texts.size())), Texts.end()};
}

// The version the startup probe carries (tests/CMakeLists.txt).
const std::string kRelease = "1.0.0.5";

// A release: the startup probe, which finishes an update when started as "Vesk.bak" and notes
// what it did in its folder's probe.log; padded so that its download reports progress several
// times.
std::string ReleaseProgram() {
    return test::ReadFile(VESK_STARTUP_PROBE) + std::string(300 * 1024, '\0');
}

// The progress values written from the start of the last download on.
std::vector<int> DownloadProgress(const std::vector<int>& Progress) {
    const auto start = std::find(Progress.rbegin(), Progress.rend(), 0);
    if (start == Progress.rend())
        return {};
    return {start.base() - 1, Progress.end()};
}

// An update check that reports when it has freed itself; nothing of it runs after that report
// but the return from its thread function.
class TWatchedThread : public TCheckUpdateThread {
public:
    explicit TWatchedThread(std::atomic<bool>& Freed) : TCheckUpdateThread(5), FFreed(Freed) {}
    ~TWatchedThread() override { FFreed.store(true); }

private:
    std::atomic<bool>& FFreed;
};

class CheckUpdateTest : public testing::Test {
protected:
    void SetUp() override { SetLogFolder(LogDir.Path()); }
    void TearDown() override { SetLogFolder(""); }

    // Offers Version with Program and its signature.
    void Publish(const std::string& Version, const std::string& Program) {
        Server.Page(kFolder + "Update.txt", Version + "\r\n", 200, "text/plain");
        Server.Page(kFolder + "Vesk", Program, 200, "application/octet-stream");
        Server.Page(kFolder + "Vesk.sig", FKey.Sign(Program), 200, "application/octet-stream");
    }

    // A check of the running version 1.0.0.4 against BaseUrl, not started yet.
    TCheckUpdateThread* NewCheck(const std::string& BaseUrl) {
        auto* thread = new TWatchedThread(Freed); // frees itself when it ends
        thread->SetDownLoadPath(BaseUrl);
        thread->SetProgramPath(Dir.Path());
        thread->SetCurrentVersion("1.0.0.4");
        thread->SetPublicKey(FKey.PublicHex);
        thread->SetView(&View);
        thread->SetOnTerminateApp([this] {
            ++TerminateApp;
            WindowOpenAtEnd = View.Visible;
        });
        thread->SetOnBeforeRestart([this] {
            ++BeforeRestart;
            return Settled;
        });
        thread->SetOnTerminate([this](TBaseThread*) { Ended = true; });
        return thread;
    }
    // Waits, serving hand-overs, until the thread has ended and freed itself.
    void WaitFreed() {
        ASSERT_TRUE(DrainUntil([&] { return Freed.load(); })) << "the update thread did not end";
        EXPECT_TRUE(Ended);
        EXPECT_FALSE(View.HasStopHandler()); // the window no longer reaches the freed thread
        Ended = false;
        Freed.store(false);
    }
    void RunCheck(const std::string& BaseUrl) {
        NewCheck(BaseUrl)->Resume();
        WaitFreed();
    }
    void RunCheck() { RunCheck(Server.Url(kFolder)); }

    int Requests(const std::string& Name) {
        return static_cast<int>(Server.Requests(kFolder + Name).size());
    }
    bool Saved() const { return fs::exists(Dir.File("Vesk.bak")); }
    // The messages of the update check's entries in the daily log, in order.
    std::vector<std::string> LogEntries() const {
        const std::string tag = std::string("[") + kUpdateLogModule + "][1]:";
        std::vector<std::string> messages;
        for (const auto& entry : fs::directory_iterator(LogDir.Path())) {
            const std::string content = test::ReadFile(entry.path().string());
            size_t start = 0;
            for (size_t end; (end = content.find("\r\n", start)) != std::string::npos;
                 start = end + 2) {
                const std::string line = UnscrambleLogLine(content.substr(start, end - start));
                const size_t at = line.find(tag);
                if (at != std::string::npos && line.ends_with("[#End#]"))
                    messages.push_back(
                        line.substr(at + tag.size(), line.size() - at - tag.size() - 7));
            }
        }
        return messages;
    }
    // Files in the program folder, to see that nothing half-written stays behind.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    LocalHttpServer Server;
    TempDir Dir;
    TempDir LogDir;
    TMemoryUpdateView View;
    int TerminateApp = 0;
    // The program's answer before a restart (unsaved results settled), and how often it was asked.
    bool Settled = true;
    int BeforeRestart = 0;
    bool WindowOpenAtEnd = false; // whether the window was still open when the program was ended
    bool Ended = false;
    std::atomic<bool> Freed{false};
    test::TSigningKey FKey;
};

// The build gives a test program the version it is asked to, and the padding keeps it.
TEST(ReleaseProbeTest, CarriesTheVersionItWasBuiltWith) {
    TempDir dir;
    test::WriteFile(dir.File("Vesk"), ReleaseProgram());
    EXPECT_EQ(GetFileVersionStr(dir.File("Vesk")), kRelease);
}

TEST_F(CheckUpdateTest, VersionsNotNewerShowNothingAndDownloadNothing) {
    // Equal, older, and of another length than the running 1.0.0.4.
    for (const char* offered : {"1.0.0.4", "1.0.0.3", "1.0.5", "1.0.0.5\tbeta"}) {
        SCOPED_TRACE(offered);
        Publish(offered, ReleaseProgram());
        RunCheck();
        EXPECT_EQ(test::ReadFile(Dir.File("Update.txt")), std::string(offered) + "\r\n");
    }
    EXPECT_EQ(Requests("Vesk"), 0);
    EXPECT_EQ(View.Shows, 0);
    EXPECT_TRUE(View.Questions.empty());
    EXPECT_FALSE(Saved());
}

TEST_F(CheckUpdateTest, NoServerNoManifestNoAddressOrNoKeyShowsNothing) {
    int closedPort = 0;
    {
        LocalHttpServer gone;
        closedPort = gone.Port();
    }
    RunCheck("http://127.0.0.1:" + std::to_string(closedPort) + kFolder);
    RunCheck(); // the server answers 404
    EXPECT_EQ(Requests("Update.txt"), 1);
    Publish(kRelease, ReleaseProgram());
    RunCheck(""); // the check is switched off
    TCheckUpdateThread* keyless = NewCheck(Server.Url(kFolder));
    keyless->SetPublicKey(""); // a build without a key could install nothing
    keyless->Resume();
    WaitFreed();
    EXPECT_EQ(Server.Requests().size(), 1u);
    EXPECT_EQ(View.Shows, 0);
    EXPECT_TRUE(View.Questions.empty());
    EXPECT_TRUE(Files().empty());
}

TEST_F(CheckUpdateTest, AnInstalledProgramLeavesItsUpdatesToThePackageManager) {
    Publish(kRelease, ReleaseProgram());
    EXPECT_EQ(UpdateAddress({Dir.Path(), false}), UpdateBaseUrl());
    EXPECT_TRUE(LogEntries().empty());

    RunCheck(UpdateAddress({Dir.Path(), true}));
    EXPECT_TRUE(Server.Requests().empty());
    EXPECT_EQ(View.Shows, 0);
    EXPECT_EQ(LogEntries(),
              std::vector<std::string>{"程序装在不能写的文件夹里，由软件包管理器更新：不检查更新"});
}

struct TRestartCase {
    const char* Name;
    bool Restart; // the answer to the restart question
    bool Settled; // the program's answer before the restart
};

class NewerVersionTest : public CheckUpdateTest,
                         public testing::WithParamInterface<TRestartCase> {};

TEST_P(NewerVersionTest, DownloadsVerifiesSavesAndAsksToRestart) {
    const std::string program = ReleaseProgram();
    Publish(kRelease, program);
    fs::create_directory(Dir.File("Data"));
    test::WriteFile(Dir.File("Data/Update.txt"), "stale");
    test::WriteFile(Dir.File("Vesk"), "the running version");
    View.OnAsk = [](const TUpdateMessage&) { return GetParam().Restart; };
    Settled = GetParam().Settled;
    RunCheck();

    EXPECT_FALSE(fs::exists(Dir.File("Data/Update.txt")));
    EXPECT_EQ(View.Shows, 1);
    EXPECT_EQ(View.Version, "1.0.0.5");
    EXPECT_EQ(Tail(View.Infos, 2), (std::vector<std::string>{kUpdateStarting, kUpdateDownloaded}));
    // The download's progress starts at 0 and climbs to 100.
    const std::vector<int> progress = DownloadProgress(View.Progress);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
    EXPECT_GT(
        std::count_if(progress.begin(), progress.end(), [](int p) { return p > 0 && p < 100; }), 0);
    EXPECT_EQ(View.Questions, (std::vector<std::string>{kAskRestart.Text}));
    ASSERT_TRUE(Saved());
    EXPECT_EQ(test::ReadFile(Dir.File("Vesk.bak")), program);
    EXPECT_NE(fs::status(Dir.File("Vesk.bak")).permissions() & fs::perms::owner_exec,
              fs::perms::none);
    // The update client sends the same request headers as the query workers.
    EXPECT_EQ(Server.Requests(kFolder + "Vesk").at(0).Header("User-Agent"),
              THttpClient::kUserAgent);

    // Either answer closes the window, without the question meant for a user who closes it, and
    // before the program is ended.
    EXPECT_EQ(View.Closes, 1);
    EXPECT_FALSE(View.Visible);
    EXPECT_EQ(BeforeRestart, GetParam().Restart ? 1 : 0);
    if (GetParam().Restart && GetParam().Settled) {
        // The started Vesk.bak puts itself in place of Vesk and starts it.
        EXPECT_EQ(TerminateApp, 1);
        EXPECT_FALSE(WindowOpenAtEnd);
        const auto log = [&] {
            return fs::exists(Dir.File("probe.log")) ? test::ReadFile(Dir.File("probe.log")) : "";
        };
        EXPECT_TRUE(DrainUntil(
            [&] {
                return log().find("Vesk.bak: finished\n") != std::string::npos &&
                       log().find("Vesk: started\n") != std::string::npos;
            },
            10000))
            << log();
        EXPECT_EQ(test::ReadFile(Dir.File("Vesk")), program);
    } else {
        // The program goes on, and so does its version: Vesk.bak waits for a later start.
        EXPECT_EQ(TerminateApp, 0);
        EXPECT_EQ(test::ReadFile(Dir.File("Vesk")), "the running version");
        EXPECT_FALSE(fs::exists(Dir.File("probe.log")));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, NewerVersionTest,
                         testing::Values(TRestartCase{"Ok", true, true},
                                         TRestartCase{"Cancel", false, true},
                                         TRestartCase{"OkButTheProgramStays", true, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct TRejectCase {
    const char* Name;
    std::function<void(THttpResponse& Program, THttpResponse& Signature)> Spoil;
};

class RejectedDownloadTest : public CheckUpdateTest,
                             public testing::WithParamInterface<TRejectCase> {};

TEST_P(RejectedDownloadTest, IsNeverSavedAndTakesTheFailurePath) {
    const std::string program = ReleaseProgram();
    Publish(kRelease, program);
    THttpResponse programResponse{200, program, "application/octet-stream", {}};
    THttpResponse signatureResponse{200, FKey.Sign(program), "application/octet-stream", {}};
    GetParam().Spoil(programResponse, signatureResponse);
    // The server's threads answer from copies the server owns.
    const auto answer = [](THttpResponse Fixed) {
        return [Fixed](const THttpRequest&, THttpResponse& Response) { Response = Fixed; };
    };
    Server.Handle(kFolder + "Vesk", answer(programResponse));
    Server.Handle(kFolder + "Vesk.sig", answer(signatureResponse));
    View.OnAsk = [](const TUpdateMessage&) { return false; };
    RunCheck();

    EXPECT_EQ(Tail(View.Infos, 2), (std::vector<std::string>{kUpdateStarting, kUpdateFailed}));
    EXPECT_EQ(View.Questions, (std::vector<std::string>{kAskRetry.Text}));
    EXPECT_EQ(View.Closes, 1);
    EXPECT_EQ(TerminateApp, 0);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Update.txt"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RejectedDownloadTest,
    testing::Values(
        TRejectCase{"BadSignature",
                    [](THttpResponse&, THttpResponse& Signature) { Signature.Body[0] ^= 1; }},
        TRejectCase{"SignatureOfOtherProgram",
                    [](THttpResponse& Program, THttpResponse&) { Program.Body.back() = '!'; }},
        TRejectCase{"MissingSignature",
                    [](THttpResponse&, THttpResponse& Signature) { Signature.Status = 404; }},
        TRejectCase{"TruncatedBody",
                    [](THttpResponse& Program, THttpResponse&) {
                        Program.DeclaredLength = static_cast<std::int64_t>(Program.Body.size());
                        Program.Body.resize(Program.Body.size() / 2);
                    }},
        TRejectCase{"NoContentLength",
                    [](THttpResponse& Program, THttpResponse&) { Program.Chunked = true; }},
        TRejectCase{"ServerError",
                    [](THttpResponse& Program, THttpResponse&) { Program.Status = 500; }}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TReleaseCase {
    const char* Name;
    const char* Running; // the running program's version
    const char* Offered; // the version Update.txt offers
    bool Versioned;      // the download is the release 1.0.0.5, else a file without a version
    bool Installed;
};

class ReleaseVersionTest : public CheckUpdateTest,
                           public testing::WithParamInterface<TReleaseCase> {};

// Every download here is signed: the version it carries decides.
TEST_P(ReleaseVersionTest, OnlyTheOfferedVersionIsInstalled) {
    const TReleaseCase& c = GetParam();
    Publish(c.Offered, c.Versioned ? ReleaseProgram() : "#!/bin/sh\nexit 0\n");
    View.OnAsk = [](const TUpdateMessage&) { return false; };
    TCheckUpdateThread* thread = NewCheck(Server.Url(kFolder));
    thread->SetCurrentVersion(c.Running);
    thread->Resume();
    WaitFreed();

    EXPECT_EQ(Requests("Vesk"), 1);
    EXPECT_EQ(View.Infos.back(), c.Installed ? kUpdateDownloaded : kUpdateFailed);
    EXPECT_EQ(View.Questions,
              (std::vector<std::string>{c.Installed ? kAskRestart.Text : kAskRetry.Text}));
    const std::vector<std::string> installed{"Update.txt", "Vesk.bak"};
    const std::vector<std::string> refused{"Update.txt"}; // and nothing half-saved
    EXPECT_EQ(Files(), c.Installed ? installed : refused);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseVersionTest,
    testing::Values(TReleaseCase{"TheOfferedVersion", "1.0.0.4", "1.0.0.5", true, true},
                    // A server passing an older release off as a newer one: a downgrade.
                    TReleaseCase{"OlderReleaseOfferedAsNewer", "1.0.0.6", "1.0.0.7", true, false},
                    TReleaseCase{"RunningReleaseOfferedAsNewer", "1.0.0.5", "1.0.0.6", true, false},
                    TReleaseCase{"NewerReleaseThanOffered", "1.0.0.3", "1.0.0.4", true, false},
                    TReleaseCase{"ReleaseWithoutVersion", "1.0.0.4", "1.0.0.5", false, false}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TVersionLineCase {
    const char* Name;
    std::string Line; // the manifest's first line
    bool Offered;
    std::string Logged; // the log's words on a refused line
};

class VersionLineTest : public CheckUpdateTest,
                        public testing::WithParamInterface<TVersionLineCase> {};

// The offered version is shown and compared only when it is a plain version; any other first
// line ends the check as a missing manifest does, with the reason in the log.
TEST_P(VersionLineTest, OnlyAPlainVersionIsOffered) {
    const TVersionLineCase& c = GetParam();
    Publish(c.Line, ReleaseProgram());
    RunCheck();

    EXPECT_EQ(Requests("Vesk"), c.Offered ? 1 : 0);
    EXPECT_EQ(View.Shows, c.Offered ? 1 : 0);
    const std::vector<std::string> log = LogEntries();
    if (c.Offered) {
        EXPECT_EQ(View.Version, Trim(c.Line));
        EXPECT_TRUE(log.empty());
        return;
    }
    EXPECT_EQ(View.Version, "版本信息"); // never written
    EXPECT_TRUE(View.Questions.empty());
    EXPECT_EQ(log, (std::vector<std::string>{"Update.txt的版本无效：" + c.Logged}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionLineTest,
    testing::Values(TVersionLineCase{"Plain", "1.0.0.5", true, {}},
                    TVersionLineCase{"SpacesAround", "  1.0.0.5 ", true, {}},
                    TVersionLineCase{"NineDigitPieces", "1.0.0.999999999", true, {}},
                    TVersionLineCase{"TenDigitPiece", "1.0.0.1000000005", false,
                                     "1.0.0.1000000005"},
                    TVersionLineCase{"FivePieces", "1.0.0.0.5", false, "1.0.0.0.5"},
                    TVersionLineCase{"EmptyPiece", "1.0..5", false, "1.0..5"},
                    TVersionLineCase{"Letter", "1.0.0.5a", false, "1.0.0.5a"},
                    // In UTF-8, as its byte-order mark says.
                    TVersionLineCase{"FullWidthDigit",
                                     "\xef\xbb\xbf"
                                     "1.0.0.\xef\xbc\x95",
                                     false, "1.0.0.\xef\xbc\x95"},
                    TVersionLineCase{"SecondField", "1.0.1.0\tbeta", false, "1.0.1.0,beta"},
                    TVersionLineCase{"ErrorPage", "<html>502 Bad Gateway</html>", false,
                                     "\"<html>502 Bad Gateway</html>\""},
                    TVersionLineCase{"Empty", "", false, ""},
                    // Only the line's start goes into the log.
                    TVersionLineCase{"JunkAfterTab", "1.0.1.0\t" + std::string(60 * 1024, '7'),
                                     false, "1.0.1.0," + std::string(56, '7') + "…"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A version line of 50 MB: the manifest is broken off at its cap, so no part of the line reaches
// the window, and reading stops long before its end.
TEST_F(CheckUpdateTest, AHugeVersionLineIsBrokenOffUnread) {
    Publish(kRelease, ReleaseProgram());
    THttpResponse response{200, "1.0.1.0\t" + std::string(50 * 1024 * 1024, '7'), "text/plain", {}};
    response.Chunked = true; // without an announced length only reading tells the size
    const auto size = static_cast<std::int64_t>(response.Body.size());
    Server.Handle(kFolder + "Update.txt",
                  [response = std::move(response)](const THttpRequest&, THttpResponse& Response) {
                      Response = response;
                  });
    RunCheck();

    EXPECT_EQ(View.Shows, 0);
    EXPECT_EQ(View.Version, "版本信息");
    EXPECT_EQ(Requests("Vesk"), 0);
    EXPECT_FALSE(fs::exists(Dir.File("Update.txt")));
    EXPECT_LT(Server.SentBytes(kFolder + "Update.txt"), size / 8);
}

struct TManifestSizeCase {
    const char* Name;
    std::int64_t Size;
    bool Chunked; // sent without announcing its length
    bool Read;
};

class ManifestSizeTest : public CheckUpdateTest,
                         public testing::WithParamInterface<TManifestSizeCase> {};

TEST_P(ManifestSizeTest, AManifestOverItsCapOffersNothing) {
    const TManifestSizeCase& c = GetParam();
    Publish(kRelease, ReleaseProgram());
    std::string manifest = kRelease + "\r\n";
    manifest.resize(static_cast<size_t>(c.Size), '#'); // a second line, ignored
    THttpResponse response{200, manifest, "text/plain", {}};
    response.Chunked = c.Chunked;
    Server.Handle(kFolder + "Update.txt", [response](const THttpRequest&, THttpResponse& Response) {
        Response = response;
    });
    RunCheck();

    EXPECT_EQ(Requests("Update.txt"), 1);
    EXPECT_EQ(Requests("Vesk"), c.Read ? 1 : 0);
    EXPECT_EQ(View.Shows, c.Read ? 1 : 0);
    EXPECT_EQ(fs::exists(Dir.File("Update.txt")), c.Read);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestSizeTest,
    testing::Values(TManifestSizeCase{"AtTheCap", kMaxManifestSize, false, true},
                    TManifestSizeCase{"AtTheCapUnannounced", kMaxManifestSize, true, true},
                    TManifestSizeCase{"OverTheCap", kMaxManifestSize + 1, false, false},
                    TManifestSizeCase{"OverTheCapUnannounced", kMaxManifestSize + 1, true, false}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TProgramSizeCase {
    const char* Name;
    std::int64_t CapOverSize; // the cap minus the executable's size
    bool Installed;
};

class ProgramSizeTest : public CheckUpdateTest,
                        public testing::WithParamInterface<TProgramSizeCase> {};

TEST_P(ProgramSizeTest, AnExecutableOverItsCapIsBrokenOffAndRefused) {
    const TProgramSizeCase& c = GetParam();
    const std::string program = ReleaseProgram();
    Publish(kRelease, program);
    View.OnAsk = [](const TUpdateMessage&) { return false; };
    TCheckUpdateThread* thread = NewCheck(Server.Url(kFolder));
    thread->SetMaxProgramSize(static_cast<std::int64_t>(program.size()) + c.CapOverSize);
    thread->Resume();
    WaitFreed();

    EXPECT_EQ(Saved(), c.Installed);
    EXPECT_EQ(View.Infos.back(), c.Installed ? kUpdateDownloaded : kUpdateFailed);
    // Refused as soon as its announced length was known, it never arrived whole.
    const std::vector<int> progress = DownloadProgress(View.Progress);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(*std::max_element(progress.begin(), progress.end()) == 100, c.Installed);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramSizeTest,
                         testing::Values(TProgramSizeCase{"AtTheCap", 0, true},
                                         TProgramSizeCase{"OverTheCap", -1, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CheckUpdateTest, FailedDownloadAnsweredYesStartsAnotherAttempt) {
    const std::string program = ReleaseProgram();
    Publish(kRelease, program);
    auto programRequests = std::make_shared<std::atomic<int>>(0);
    Server.Handle(kFolder + "Vesk",
                  [program, programRequests](const THttpRequest&, THttpResponse& Response) {
                      Response.Status = ++*programRequests == 1 ? 503 : 200;
                      Response.Body = program;
                  });
    // Yes to trying again, Cancel to restarting.
    View.OnAsk = [](const TUpdateMessage& Message) {
        return std::string_view(Message.Text) == kAskRetry.Text;
    };
    RunCheck();

    EXPECT_EQ(Requests("Update.txt"), 2);
    EXPECT_EQ(Requests("Vesk"), 2);
    EXPECT_EQ(View.Shows, 2);
    EXPECT_EQ(View.Questions, (std::vector<std::string>{kAskRetry.Text, kAskRestart.Text}));
    EXPECT_EQ(test::ReadFile(Dir.File("Vesk.bak")), program);
}

TEST_F(CheckUpdateTest, ClosingTheWindowDuringTheDownloadEndsTheCheckQuietly) {
    Publish(kRelease, ReleaseProgram());
    Server.Slow(kFolder + "Vesk", ReleaseProgram()); // answers only when the test ends
    // OK to quit; a Yes to any question after it would start another attempt.
    View.OnAsk = [](const TUpdateMessage&) { return true; };
    NewCheck(Server.Url(kFolder))->Resume();
    // Close while the executable is being fetched; the client would wait 30 s on its own.
    bool closed = false;
    ASSERT_TRUE(DrainUntil([&] {
        if (!closed && Server.WaitForHeld(1, 0)) {
            View.UserClose();
            closed = true;
        }
        return closed;
    }));
    WaitFreed();

    // The broken-off download is no failure to report or try again.
    EXPECT_EQ(View.Questions, (std::vector<std::string>{kAskQuit.Text}));
    EXPECT_EQ(View.Infos.back(), kUpdateStarting);
    EXPECT_EQ(View.Closes, 0); // closed by the user alone
    EXPECT_EQ(Requests("Update.txt"), 1);
    EXPECT_FALSE(Saved());
    EXPECT_FALSE(View.HasStopHandler());
}

TEST_F(CheckUpdateTest, ShutdownDuringTheDownloadEndsTheCheckAtOnceWithoutAsking) {
    Publish(kRelease, ReleaseProgram());
    Server.Slow(kFolder + "Vesk", ReleaseProgram());
    View.OnAsk = [](const TUpdateMessage&) { return true; };
    TCheckUpdateThread* thread = NewCheck(Server.Url(kFolder));
    thread->Resume();
    ASSERT_TRUE(DrainUntil([&] { return Server.WaitForHeld(1, 0); }));
    ASSERT_EQ(View.Shows, 1);

    thread->Shutdown(); // the application ends: the thread is gone when this returns
    EXPECT_TRUE(Freed.load());
    EXPECT_TRUE(Ended);
    EXPECT_TRUE(View.Questions.empty());
    EXPECT_EQ(TerminateApp, 0);
    EXPECT_FALSE(Saved());
}

} // namespace
} // namespace vesk
