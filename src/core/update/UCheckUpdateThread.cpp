#include "core/update/UCheckUpdateThread.h"

#include "core/app/BuildSettings.h"
#include "core/app/CodePage.h"
#include "core/app/Helpers.h"
#include "core/app/StartupMode.h"
#include "core/net/HttpClient.h"
#include "core/pool/Logger_Unt.h"
#include "core/pool/Synchronize.h"
#include "core/update/TxtDat_Unt.h"
#include "core/update/UpdateSignature.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string_view>

namespace vesk {

namespace {

namespace fs = std::filesystem;

// Writes Data under a temporary name next to FileName and renames it over FileName only when
// it is complete and Accept (when given) approves the written file, so a reader never finds
// half a file nor a refused one.
void SaveFile(const std::string& FileName, const std::string& Data, fs::perms Permissions,
              const std::function<bool(const std::string& Written)>& Accept = {}) {
    const std::string temp = FileName + ".part";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    const bool written =
        out.write(Data.data(), static_cast<std::streamsize>(Data.size())) && out.flush();
    out.close();
    std::error_code ec;
    if (written && !out.fail() && (!Accept || Accept(temp))) {
        fs::permissions(temp, Permissions, ec);
        if (!ec)
            fs::rename(temp, FileName, ec);
        if (!ec)
            return;
    }
    fs::remove(temp, ec);
    throw std::runtime_error("Cannot write file \"" + FileName + "\"");
}

void RemoveFile(const std::string& FileName) {
    std::error_code ec;
    fs::remove(FileName, ec);
}

// The start of a refused version line, enough to tell what the server sent without writing a
// junk line of any length into the log.
std::string LogExcerpt(const std::string& Text) {
    constexpr size_t kMaxBytes = 64;
    if (Text.size() <= kMaxBytes)
        return Text;
    return SanitizeUtf8(std::string_view(Text).substr(0, kMaxBytes)) + "…";
}

} // namespace

std::string UpdateAddress(const TProgramFolder& AFolder) {
    if (!AFolder.Packaged)
        return UpdateBaseUrl();
    WriteLog("程序装在不能写的文件夹里，由软件包管理器更新：不检查更新", kUpdateLogModule, 1);
    return {};
}

TCheckUpdateThread::TCheckUpdateThread(int iExitTimeout)
    : TBaseThread(iExitTimeout), FHttp(std::make_unique<THttpClient>()),
      FDownLoadPath(UpdateBaseUrl()), FPublicKey(UpdatePublicKey()), FProgramPath(GetExePath()),
      FCurrentVersion(GetFileVersionStr("/proc/self/exe")) {
    // The program's length is checked against the announced one, which compression would
    // change; a large program may take long over a slow line (stalls still end by the read
    // time-out).
    FHttp->SetAcceptCompressed(false);
    FHttp->SetDeadline(0);
    // Set here rather than when the body starts, so a thread terminated before it ran is
    // freed as well.
    SetFreeOnTerminate(true);
}

TCheckUpdateThread::~TCheckUpdateThread() {
    FFreed->store(true);
}

void TCheckUpdateThread::Shutdown() {
    const std::shared_ptr<std::atomic<bool>> freed = FFreed;
    FView = nullptr;
    FOnTerminateApp = nullptr;
    Stop();
    // From here on this object may be gone at any moment.
    while (!freed->load())
        CheckSynchronize(5);
}

void TCheckUpdateThread::InitJob() {
    TBaseThread::InitJob();
    FUpdateState.store(0);
    FHttp->SetOnProgress(
        [this](std::int64_t Received, std::int64_t Total) { DoProgress(Received, Total); });
    FProgress = 0;
    FbTry = false;
}

void TCheckUpdateThread::DoneJob() {
    // From here on the window must not reach this object any more.
    Synchronize([this] {
        if (FView)
            FView->SetOnStop(nullptr);
    });
    TBaseThread::DoneJob();
}

void TCheckUpdateThread::StopJob() {
    FHttp->Abort();
}

void TCheckUpdateThread::RunJob() {
    if (FDownLoadPath.empty() || FPublicKey.empty())
        return;
    do {
        FUpdateState.store(0);
        FbTry = false;
        RemoveFile(FProgramPath + "Data/Update.txt");
        RemoveFile(FProgramPath + kUpdateExeFileName);
        try {
            SaveFile(FProgramPath + "Update.txt",
                     Fetch(FDownLoadPath + "Update.txt", kMaxManifestSize), fs::perms(0644));
        } catch (const std::exception&) {
            return; // no manifest: no update, and nothing to tell
        }
        if (!CheckVerInfo(FProgramPath + "Update.txt"))
            continue;

        FInfo = kUpdateStarting;
        Synchronize([this] { ShowForm(); });
        FProgress = 0;
        Synchronize([this] { UpdateForm(); });
        const bool downloaded = DownloadNewVersion();
        // Stopped by the user closing the window, or by the program's end: nothing is asked, as
        // no answer could install anything or start another attempt.
        if (Terminated())
            return;
        if (downloaded) {
            FInfo = kUpdateDownloaded;
            FUpdateState.store(1);
        } else {
            FInfo = kUpdateFailed;
            FUpdateState.store(-1);
        }
        Synchronize([this] { UpdateForm(); });
    } while (!Terminated() && FbTry);
}

bool TCheckUpdateThread::DownloadNewVersion() {
    const std::string address = FDownLoadPath + kExeFileName;
    try {
        const std::string program = Fetch(address, FMaxProgramSize);
        // A body of another length than announced is incomplete or padded; one without an
        // announced length cannot be told complete.
        if (FHttp->ContentLength() < 0 ||
            FHttp->ContentLength() != static_cast<std::int64_t>(program.size()))
            return false;
        // Only code signed with the release key may ever be started.
        if (!VerifyUpdateSignature(
                program, Fetch(address + ".sig", static_cast<std::int64_t>(kUpdateSignatureSize)),
                FPublicKey))
            return false;
        // The signature proves that the file is one of our releases, not which one: a server
        // that offers an older signed release as a newer version must not get it installed.
        // The version the release carries must be the offered one, newer than the running one.
        SaveFile(FProgramPath + kUpdateExeFileName, program, fs::perms(0755),
                 [this](const std::string& Written) {
                     const std::string version = GetFileVersionStr(Written);
                     return version == FVersion && IsNewerVersion(FCurrentVersion, version);
                 });
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string TCheckUpdateThread::Fetch(const std::string& Url, std::int64_t MaxSize) {
    // The client breaks the transfer off once it passes the size, so a too large answer is
    // never held whole.
    FHttp->SetMaxBodySize(MaxSize);
    return FHttp->Get(Url);
}

bool TCheckUpdateThread::CheckVerInfo(const std::string& AFileName) {
    if (AFileName.empty())
        return false;
    TTxtDatFile file;
    file.LoadFromFile(AFileName);
    const std::string offered = file.Count() > 0 ? CommaText(*file.Lines(0)) : std::string();
    // The offered version is shown in the window: a first line that is anything but a version
    // (an error page, junk) offers nothing.
    if (!IsVersionText(offered)) {
        WriteLog("Update.txt的版本无效：" + LogExcerpt(offered), kUpdateLogModule, 1);
        return false;
    }
    FVersion = offered;
    return IsNewerVersion(FCurrentVersion, FVersion);
}

void TCheckUpdateThread::DoProgress(std::int64_t Received, std::int64_t Total) {
    // Without an announced length there is no percentage to show.
    const int progress =
        Total > 0 ? static_cast<int>(std::clamp<std::int64_t>(Received * 100 / Total, 0, 100)) : 0;
    // Every hand-over waits for the main thread; only a changed figure is worth one.
    if (progress == FProgress)
        return;
    FProgress = progress;
    Synchronize([this] {
        if (FView)
            UpdateForm();
    });
}

void TCheckUpdateThread::ShowForm() {
    if (!FView)
        return;
    FView->SetInfo(FInfo);
    FView->SetVersion(FVersion);
    FView->SetOnStop([this] { Stop(); });
    FView->ShowView();
}

void TCheckUpdateThread::UpdateForm() {
    if (!FView)
        return;
    FView->SetInfo(FInfo);
    FView->SetProgress(FProgress);
    FView->Repaint();
    const int state = FUpdateState.load();
    if (state == -1) {
        FbTry = FView->Ask(kAskRetry);
        if (!FbTry)
            FView->CloseView();
    } else if (state == 1) {
        bool restart = FView->Ask(kAskRestart);
        // Closed by the program, so without the question meant for a user who breaks a download
        // off: once Vesk.bak is started nothing may delay the program's end, which it waits for.
        FView->CloseView();
        if (restart && FOnBeforeRestart)
            restart = FOnBeforeRestart();
        if (restart) {
            RunExeFile(FProgramPath + kUpdateExeFileName);
            if (FOnTerminateApp)
                FOnTerminateApp();
        }
    }
}

} // namespace vesk
