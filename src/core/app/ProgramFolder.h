#pragma once
// Where the program keeps its files. A program folder that can be written (a build folder, an
// unpacked copy) holds them itself; an installed program, whose folder belongs to the system,
// keeps them in the user's data folder and leaves its updates to the package manager. A folder
// that ships its data beside it (<prefix>/bin/ with <prefix>/share/vesk/) is installed even when
// it can be written, as /usr/bin/ can by root: the system's folders never get the user's files.

#include <string>

namespace vesk {

struct TProgramFolder {
    std::string Dir; // ends with '/'
    bool Packaged = false;
};

// AExeDir (ending with '/') when AExeDirWritable and not AInstalledLayout; else
// $XDG_DATA_HOME/vesk/, where an unset, empty or relative AXdgDataHome means AHome/.local/share.
// Throws std::runtime_error when the user's data folder cannot be named (no absolute AHome).
TProgramFolder ChooseProgramFolder(const std::string& AExeDir, bool AExeDirWritable,
                                   bool AInstalledLayout, const char* AXdgDataHome,
                                   const char* AHome);

// The choice for the running executable, its folder's permissions, a shipped config.xml in its
// ShippedDataFolder and the environment.
TProgramFolder CurrentProgramFolder();

// Where an installed program's shipped files lie: <prefix>/share/vesk/ for <prefix>/bin/.
std::string ShippedDataFolder(const std::string& AExeDir);

} // namespace vesk
