#pragma once
// The update check. Once per program start it fetches the manifest "Update.txt" from the update
// folder and, when it offers a newer version than the running program's, shows the update
// window, downloads the new executable with its signature, saves it as "Vesk.bak" when the
// signature is good and the executable carries the version the manifest offered, and asks to
// restart. A failed download may be tried again; one the user breaks off by closing the window
// ends the check without a question. Nothing is shown when there is no newer version, the
// manifest names none or the server cannot be reached. Without an address or a public key there
// is no check at all.
//
// The thread frees itself when it ends: create it with new, set it up, Resume it and do not
// touch it afterwards except through its end notification (SetOnTerminate, run on the main
// thread before it frees itself). It reaches the window and the application only on the main
// thread, by hand-over.

#include "core/app/ProgramFolder.h"
#include "core/pool/Base_Thread.h"
#include "core/ui/UpdateView.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vesk {

class THttpClient;

// Status texts of the update window.
inline constexpr const char* kUpdateStarting = "开始更新，下载更新程序";
inline constexpr const char* kUpdateDownloaded = "下载更新程序成功,准备更新!";
inline constexpr const char* kUpdateFailed = "下载更新程序失败!";

// The module that the update check's entries in the daily log name.
inline constexpr const char* kUpdateLogModule = "Update";

// The largest manifest and executable the check takes; a larger answer is broken off as soon as
// it is known to be larger and fails like any other.
inline constexpr std::int64_t kMaxManifestSize = 64 * 1024;
inline constexpr std::int64_t kMaxProgramSize = 256 * 1024 * 1024;

// The address the update check asks: none for an installed program, which its package manager
// updates (the log says so), else the build's.
std::string UpdateAddress(const TProgramFolder& AFolder);

class TCheckUpdateThread : public TBaseThread {
public:
    // The settings come from the build (UpdateBaseUrl, UpdatePublicKey), the program folder
    // and the running executable's version; tests and tools may change them before Resume.
    explicit TCheckUpdateThread(int iExitTimeout = 5);
    ~TCheckUpdateThread() override;

    // 0 checking or downloading, 1 downloaded and saved, -1 download failed.
    int UpdateState() const { return FUpdateState.load(); }
    // The update folder's address ending with '/'; empty switches the check off.
    const std::string& DownLoadPath() const { return FDownLoadPath; }
    void SetDownLoadPath(const std::string& Value) { FDownLoadPath = Value; }
    // The key the executable's signature must verify with (64 hexadecimal digits); empty
    // switches the check off, as nothing could ever be installed.
    void SetPublicKey(const std::string& Value) { FPublicKey = Value; }
    // The folder the manifest and "Vesk.bak" are saved in, ending with '/'.
    void SetProgramPath(const std::string& Value) { FProgramPath = Value; }
    // The running program's version, which an offered version must be newer than.
    void SetCurrentVersion(const std::string& Value) { FCurrentVersion = Value; }
    // The largest executable taken, kMaxProgramSize unless a test sets it lower.
    void SetMaxProgramSize(std::int64_t Value) { FMaxProgramSize = Value; }

    // Main thread only. The update window; null until it exists (the thread may start first).
    void SetView(TUpdateView* Value) { FView = Value; }
    // Main thread only. Ends the application at once after the user agreed to restart (the
    // update window is closed by then); it asks nothing more, as the started "Vesk.bak" can
    // replace the program only once the program has ended.
    void SetOnTerminateApp(std::function<void()> Value) { FOnTerminateApp = std::move(Value); }
    // Main thread only. Asked after the user agreed to restart and before the new version is
    // started (whose wait for this program's end is limited): what the program holds unsaved is
    // settled here. False keeps the program running, as a Cancel to the restart question does.
    void SetOnBeforeRestart(std::function<bool()> Value) { FOnBeforeRestart = std::move(Value); }

    // Main thread only, when the application ends while the check may still run (the end
    // notification has not come yet): forgets the window and the application, stops the check
    // and serves its hand-overs until it has freed itself. A thread blocked in a hand-over that
    // nobody serves any more would otherwise hold up the end of the process.
    void Shutdown();

    // Whether the manifest file offers a newer version; sets the offered version text. A first
    // line that is no version (IsVersionText) offers none, and the daily log says why.
    bool CheckVerInfo(const std::string& AFileName);

protected:
    void InitJob() override;
    void RunJob() override;
    void DoneJob() override;
    // Aborts the fetch in progress at once.
    void StopJob() override;

private:
    // Downloads, checks and saves the new executable; false when any step fails.
    bool DownloadNewVersion();
    // The body of Url; fails once the answer is known to be larger than MaxSize bytes.
    std::string Fetch(const std::string& Url, std::int64_t MaxSize);
    void DoProgress(std::int64_t Received, std::int64_t Total);
    // Run on the main thread.
    void ShowForm();
    void UpdateForm();

    std::unique_ptr<THttpClient> FHttp;
    std::atomic<int> FUpdateState{0};
    std::string FDownLoadPath;
    std::string FPublicKey;
    std::string FProgramPath;
    std::string FCurrentVersion;
    std::string FVersion;
    std::int64_t FMaxProgramSize = kMaxProgramSize;
    int FProgress = 0;
    bool FbTry = false;
    TUpdateView* FView = nullptr;
    std::function<void()> FOnTerminateApp;
    std::function<bool()> FOnBeforeRestart;
    // Set by the destructor; Shutdown keeps its own reference to it.
    std::shared_ptr<std::atomic<bool>> FFreed = std::make_shared<std::atomic<bool>>(false);
};

} // namespace vesk
