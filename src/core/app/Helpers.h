#pragma once
// File, process and version helpers shared by start-up, the commands, the history store, the
// log and the self-update. They hold no state.

#include <string>
#include <vector>

namespace vesk {

// The folder of the running executable, ending with '/'.
std::string GetExePath();

// True when the file does not exist, or cannot be opened for writing with exclusive access
// (a running executable counts as in use).
bool IsFileInUse(const std::string& FileName);

// Polls IsFileInUse every 100 ms; false once the time-out has passed with the file still in use.
bool WaitFileFree(const std::string& FileName, int TimeoutMs);

// Copies Source over Dest. The destination is replaced atomically (a temporary file in the same
// folder, then a rename) and takes the source's permission bits. Paths equal ignoring case:
// true without copying.
bool CopyFileTo(const std::string& Source, const std::string& Dest);

// Starts the file as a detached process, with its own folder as working folder and its full path
// as the only argument. A missing file does nothing.
void RunExeFile(const std::string& FileName);

// True when at least two running processes of this user have an executable whose file name
// equals ExeName ignoring case. Only what a process's executable link says counts, so another
// user's program, or one started under a borrowed name, never stops a start.
bool IsSecondInstance(const std::string& ExeName);

// The program AName as a shell finds it: the first executable file of that name in the folders
// of PATH; empty when none has it.
std::string FindProgram(const std::string& AName);

// The version embedded in an executable file, read without running it; empty when it has none.
std::string GetFileVersionStr(const std::string& FileName);

// Fills List with the trimmed pieces of Text between occurrences of Separator.
void SplitString(const std::string& Text, const std::string& Separator,
                 std::vector<std::string>& List);

// True when Candidate is a newer version than Current: dotted numbers compared position by
// position, the first position that differs deciding. Different piece counts are never newer,
// nor is anything with a piece that is not decimal digits ("+5", "-1", "0x5", "").
bool IsNewerVersion(const std::string& Current, const std::string& Candidate);

// True when Text is a version as a release names it, and nothing else: one to four pieces of one
// to nine decimal digits, separated by dots ("1.0.0.5").
bool IsVersionText(const std::string& Text);

// Folder + Name, or the name of a file in Folder that equals Name ignoring letter case when
// Name itself is missing ("Config.xml" for "config.xml").
std::string FileNoCase(const std::string& Folder, const std::string& Name);

// Text without leading and trailing characters whose code is at most that of the space.
std::string Trim(const std::string& Text);

// "1234567" -> "1,234,567", in every run of digits of the text: figures as both front ends
// show them ("25150000000↓-20" -> "25,150,000,000↓-20").
std::string GroupThousands(const std::string& AText);

// A change in per cent as both front ends and the report write it: signed, one decimal
// ("+12.5%", "-3.0%").
std::string PercentText(double APercent);

// ASCII case-insensitive equality of two strings.
bool SameText(const std::string& A, const std::string& B);
// Text with the letters A-Z in lower case, the key under which SameText finds it equal.
std::string LowerAscii(std::string Text);

// Sets the C allocator up for a process that queries services: the memory of one answer freed
// by a worker is kept for the next answer instead of being handed back to the system and
// faulted in again, zeroed, for every query (glibc trims a heap whose free top exceeds a
// threshold that adapts down to a few hundred KB, about the size of two result pages). Freed
// memory above 4 MB at a heap's top still goes back; blocks of 1 MB and more are mapped apart.
// Called once at start-up, before the first thread starts.
void KeepFreedMemoryForReuse();

} // namespace vesk
