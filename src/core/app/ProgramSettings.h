#pragma once
// vesk.ini in the program folder: the settings that the window and vesk-cli share. A key is read
// from the [vesk] section, or from before any section header; other sections belong to others.
//
//   [vesk]
//   database=postgresql://vesk@db.example.org/vesk
//   alerts=baidu<-10% failed
//
// The file is the user's as much as the program's: a key is written by changing its own line
// only, so that every other line, comment and section stays as the user wrote it.

#include <string>

namespace vesk {

inline constexpr const char* kProgramSettingsName = "vesk.ini";

// The value of AName in AProgramDir's vesk.ini (ending with '/'); empty when the file or the key
// is missing. A line that is no setting is skipped.
std::string ProgramSetting(const std::string& AProgramDir, const std::string& AName);

// Sets AName to AValue in AProgramDir's vesk.ini, making the file when there is none: the key's
// line is replaced (a repeated key keeps only its first line), or, for a new key, added at the
// end of the [vesk] section (a section made for it when the file has other sections only). The
// file is replaced at once, never left half written. Raises std::invalid_argument for a value
// that would not read back as it is (a line break, or spaces around it), std::runtime_error
// naming the file and the reason when it cannot be read or written.
void SetProgramSetting(const std::string& AProgramDir, const std::string& AName,
                       const std::string& AValue);

// Removes every line of AName from the [vesk] section, as SetProgramSetting writes; a missing
// file or key is left as it is.
void RemoveProgramSetting(const std::string& AProgramDir, const std::string& AName);

} // namespace vesk
