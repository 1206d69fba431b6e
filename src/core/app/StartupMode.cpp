/*
 * Decides how a start goes and carries out the end of a self-update: the new file waits until the
 * program it replaces lets go of its file, copies itself over it and starts it.
 */
#include "core/app/StartupMode.h"

#include "core/app/Helpers.h"

#include <filesystem>
#include <system_error>

namespace vesk {

namespace {

std::string FileNamePart(const std::string& Path) {
    return std::filesystem::path(Path).filename().string();
}

} // namespace

std::string GetExeFileName() {
    std::error_code ec;
    // /proc/self/exe links to the running file; with the error_code overload, a link that cannot
    // be read gives an empty path.
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

TStartupMode GetStartupMode(const std::string& ExeFile) {
    if (FileNamePart(ExeFile).find(".bak") != std::string::npos)
        return TStartupMode::smFinishUpdate;
    if (IsSecondInstance(kExeFileName))
        return TStartupMode::smHandOver;
    return TStartupMode::smNormal;
}

void FinishUpdate(const std::string& ExeFile,
                  const std::function<void(const TUpdateMessage&)>& ShowMessage, int TimeoutMs) {
    std::error_code ec;
    if (FileNamePart(ExeFile) != kUpdateExeFileName || !std::filesystem::exists(ExeFile, ec))
        return;
    const std::string folder = std::filesystem::path(ExeFile).parent_path().string() + "/";
    const std::string program = folder + kExeFileName;
    // The old program holds its file until it has ended.
    if (!WaitFileFree(program, TimeoutMs)) {
        if (ShowMessage)
            ShowMessage(kOverwriteFailed);
        return;
    }
    // The new program is started only after a successful copy.
    if (CopyFileTo(ExeFile, program))
        RunExeFile(program);
}

} // namespace vesk
