#pragma once
// The daily diagnostics log: program folder + "log/yyyymmdd.LOG1". Each entry is
// "[date time][version][module][level]:message[#End#]", every UTF-16 unit XOR-ed with
// kLogMask, written in the legacy code page (GB18030) and ended with CR LF.

#include <cstdint>
#include <string>

namespace vesk {

constexpr char16_t kLogMask = 0x5A3C;

// Appends one entry to today's file. Never raises; a failed write loses the entry.
void WriteLog(const std::string& Message, const std::string& Module, int Level);

// Where the log files go; by default the program folder + "log/". Tools and tests point it
// elsewhere. The folder ends with '/'.
void SetLogFolder(const std::string& Folder);

// The clear text of one scrambled line as read from a log file (without CR LF), in UTF-8.
std::string UnscrambleLogLine(const std::string& Line);

} // namespace vesk
