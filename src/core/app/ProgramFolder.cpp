/*
 * Decides where the program keeps its files from the executable's folder, whether that folder can
 * be written, whether shipped data lies beside it, and the XDG_DATA_HOME and HOME variables.
 * CurrentProgramFolder gathers these facts, and ChooseProgramFolder decides using only its
 * arguments, so the decision can be tested with any inputs.
 */
#include "core/app/ProgramFolder.h"

#include "core/app/Helpers.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace vesk {

namespace {

// A null or relative value is both false, so an unset, empty or relative XDG_DATA_HOME falls back
// to HOME.
bool IsAbsolute(const char* APath) {
    return APath != nullptr && APath[0] == '/';
}

// "/home/a" becomes "/home/a/"; a path already ending in '/' is unchanged.
std::string WithSlash(std::string APath) {
    if (APath.empty() || APath.back() != '/')
        APath += '/';
    return APath;
}

} // namespace

TProgramFolder ChooseProgramFolder(const std::string& AExeDir, bool AExeDirWritable,
                                   bool AInstalledLayout, const char* AXdgDataHome,
                                   const char* AHome) {
    if (AExeDirWritable && !AInstalledLayout)
        return {AExeDir, false};
    // The XDG base directory rules ignore a relative value.
    if (IsAbsolute(AXdgDataHome))
        return {WithSlash(AXdgDataHome) + "vesk/", true};
    if (!IsAbsolute(AHome))
        throw std::runtime_error("the program folder " + AExeDir +
                                 (AExeDirWritable ? " is installed" : " cannot be written") +
                                 " and HOME names no folder for the data");
    // HOME "/home/a" gives "/home/a/.local/share/vesk/".
    return {WithSlash(AHome) + ".local/share/vesk/", true};
}

TProgramFolder CurrentProgramFolder() {
    const std::string exeDir = GetExePath();
    std::error_code ec;
    // An error while checking counts as not installed.
    const bool installed =
        std::filesystem::is_regular_file(ShippedDataFolder(exeDir) + "config.xml", ec);
    return ChooseProgramFolder(exeDir, ::access(exeDir.c_str(), W_OK) == 0, installed,
                               std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

std::string ShippedDataFolder(const std::string& AExeDir) {
    // "/usr/bin/" gives "/usr/bin/../share/vesk", which normalizes to "/usr/share/vesk", then
    // "/usr/share/vesk/"; the normalization is lexical and does not follow links.
    return WithSlash(std::filesystem::path(AExeDir + "../share/vesk").lexically_normal().string());
}

} // namespace vesk
