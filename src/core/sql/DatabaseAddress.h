#pragma once
// Database addresses as a user writes them, and the passwords they may hold: what a message, a
// log or a window may show of them.

#include <string>
#include <vector>

namespace vesk {

// A database address as a user may write it: a PostgreSQL address
// ("postgresql://…" or "postgres://…"), else the name of a SQLite file.
bool IsPostgresAddress(const std::string& AAddress);

// The address with the password of "user:password@" (and of a "password=" parameter) replaced
// by "***": what a message, a log or a window may show.
std::string MaskPassword(const std::string& AAddress);
// AText with every PostgreSQL address in it masked so (a message that may quote one).
std::string MaskPasswords(const std::string& AText);
// Overwrites, in place, every character of each password of the PostgreSQL addresses in AText
// with '*': a program's arguments, which every user of the machine may read (ps), keep no
// password once they have been parsed.
void WipePasswords(char* AText);
// The passwords of AAddress as written and percent-decoded; empty when it has none.
std::vector<std::string> AddressPasswords(const std::string& AAddress);

} // namespace vesk
