#pragma once
// vesk.ini in the program folder: the settings that the window and vesk-cli share. A key is read
// from the [vesk] section, or from before any section header; other sections belong to others.
//
//   [vesk]
//   database=postgresql://vesk@db.example.org/vesk

#include <string>

namespace vesk {

inline constexpr const char* kProgramSettingsName = "vesk.ini";

// The value of AName in AProgramDir's vesk.ini (ending with '/'); empty when the file or the key
// is missing. A line that is no setting is skipped.
std::string ProgramSetting(const std::string& AProgramDir, const std::string& AName);

} // namespace vesk
