#pragma once
// The program's start-up decision. A start either finishes a self-update (the running file is
// the downloaded new version "Vesk.bak"), hands over to an instance that already runs, or starts
// normally. The front end asks GetStartupMode first and acts on the answer.

#include "core/ui/UpdateView.h"

#include <functional>
#include <string>

namespace vesk {

// The program file, and the name a downloaded new version is saved under next to it.
inline constexpr const char* kExeFileName = "Vesk";
inline constexpr const char* kUpdateExeFileName = "Vesk.bak";

// How long finishing an update waits for the program it replaces to end. The program ends right
// after the user agreed to restart, but a slow machine, a run to stop or a busy disk may hold it
// up for a while; only a program still running after this long keeps its file ("覆盖失败！").
inline constexpr int kFinishUpdateWaitMs = 60000;

enum class TStartupMode { smFinishUpdate, smHandOver, smNormal };

// The full path of the running executable.
std::string GetExeFileName();

// Decides from ExeFile, the running executable's full path: a file name containing ".bak"
// (exact case) finishes an update; otherwise at least two running processes named "Vesk" mean
// handing over; otherwise a normal start.
TStartupMode GetStartupMode(const std::string& ExeFile);

// The finishing mode, for ExeFile as above. Only a file named exactly "Vesk.bak" that exists
// does anything: it waits up to TimeoutMs for "Vesk" in its folder to be free, copies itself
// over it (atomically, keeping it executable) and starts it; when "Vesk" stays busy or missing,
// ShowMessage gets kOverwriteFailed. A failed copy is silent. The caller then ends the process.
void FinishUpdate(const std::string& ExeFile,
                  const std::function<void(const TUpdateMessage&)>& ShowMessage,
                  int TimeoutMs = kFinishUpdateWaitMs);

} // namespace vesk
