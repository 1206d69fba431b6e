#pragma once
// The engine's messages in both languages. The core words its reasons and errors in English,
// which vesk-cli prints as they are; the window speaks Chinese and shows each through
// ChineseWording. One table holds both wordings of every message, side by side.

#include <string>

namespace vesk {

// AText in Chinese when the table knows its wording: a query's failure reason ("HTTP 404",
// "no answer for 30 s"), a fault of config.xml or proxies.txt ("config.xml line 3: ..."), an
// expression's error, a database's or a file's error. The parts a message names (an address, a
// file, a figure) stay as they are, and a reason nested in another ("every proxy failed (...)")
// is put in Chinese too. Text the table does not know, Chinese text included, comes back
// unchanged.
std::string ChineseWording(const std::string& AText);

} // namespace vesk
