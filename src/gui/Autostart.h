#pragma once
// The start at login: an XDG autostart entry that starts the program hidden in the tray
// (AutostartFlag), in $XDG_CONFIG_HOME/autostart/, by default ~/.config/autostart/.

#include <QString>

namespace vesk {

// The command-line flag of a start into the tray.
inline constexpr const char* kTrayFlag = "--tray";

// The entry's path.
QString AutostartFile();
// Whether the entry is there.
bool AutostartEnabled();
// Writes the entry starting AProgram (an absolute path) with kTrayFlag, or removes it. Raises
// std::runtime_error naming the file that could not be written or removed.
void SetAutostart(bool AEnabled, const QString& AProgram);
// AProgram as an argument of a desktop entry's Exec key: quoted, with the characters that
// quoting leaves special escaped, then escaped again as the key's string value.
QString ExecArgument(const QString& AProgram);

} // namespace vesk
