#pragma once
// The daily diagnostics log: program folder + "log/yyyymmdd.LOG1". Each entry is
// "[date time][version][module][level]:message[#End#]", scrambled, written in the legacy code
// page (GB18030) and ended with CR LF.
//
// Scrambling XORs every UTF-16 unit with kLogMask, except that a unit stays as it is when it, or
// its image under the mask, is a surrogate or one of U+E766 to U+E864 (private-use points that
// GB18030 editions map differently; iconv cannot write some of them). So surrogate pairs stay
// pairs, and every character outside the private-use area comes back from the file: the mask
// sends CR and LF, and the rest of U+0000 to U+07FF, into the private-use area below U+E766
// (GB18030's two-byte user-defined codes), so no such character comes out as a line break.
// Scrambling twice gives the text back.

#include <cstdint>
#include <string>

namespace vesk {

constexpr char16_t kLogMask = 0xE35A;

// Appends one entry to today's file. Never raises; a failed write loses the entry.
void WriteLog(const std::string& Message, const std::string& Module, int Level);

// The message of the exception being handled (inside a catch block), for the log.
std::string CurrentExceptionMessage();

// Where the log files go; by default the program folder + "log/". Tools and tests point it
// elsewhere. The folder ends with '/'.
void SetLogFolder(const std::string& Folder);

// The clear text of one scrambled line as read from a log file (without CR LF), in UTF-8.
std::string UnscrambleLogLine(const std::string& Line);

} // namespace vesk
