// A bare program entry for the finishing-mode test: it decides its start-up mode from its own
// file name as the desktop program does and notes in its folder what it did.

#include "core/app/Helpers.h"
#include "core/app/StartupMode.h"

#include <filesystem>
#include <fstream>

namespace {

void Note(const std::string& Line) {
    std::ofstream(vesk::GetExePath() + "probe.log", std::ios::app) << Line << '\n';
}

} // namespace

int main() {
    using namespace vesk;
    const std::string exe = GetExeFileName();
    const std::string name = std::filesystem::path(exe).filename().string();
    if (GetStartupMode(exe) == TStartupMode::smFinishUpdate) {
        FinishUpdate(exe, [](const TUpdateMessage& Message) { Note(Message.Text); });
        Note(name + ": finished");
    } else {
        Note(name + ": started");
    }
    return 0;
}
