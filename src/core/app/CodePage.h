#pragma once
// Text conversions between UTF-8 (the program's own strings), UTF-16 and the legacy 8-bit code
// page GB18030 (a superset of code page 936). Conversions never fail: what cannot be decoded
// becomes U+FFFD, what the target cannot represent becomes '?'.

#include <string>
#include <string_view>

namespace vesk {

std::u16string Utf8ToUtf16(std::string_view Text);
std::string Utf16ToUtf8(std::u16string_view Text);

// Valid UTF-8 with every invalid byte sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view Text);

// The legacy code page.
// A byte the legacy code page never uses inside a multi-byte character (0x00 to 0x2F, 0x3A to
// 0x3F): it always decodes as itself, and a new character starts after it.
constexpr bool IsLegacySingleByte(unsigned char Byte) {
    return Byte < 0x30 || (Byte >= 0x3A && Byte <= 0x3F);
}
std::string AnsiToUtf8(std::string_view Text);
std::string Utf16ToAnsi(std::u16string_view Text);
std::u16string AnsiToUtf16(std::string_view Text);

// Any encoding iconv knows (by name, e.g. "GBK") to UTF-8; false when the name is unknown.
bool ToUtf8(std::string_view Text, const std::string& Encoding, std::string& Result);

// Columns a terminal or a spreadsheet needs for UTF-8 text: East Asian wide and full-width
// characters take two, combining marks none.
int DisplayWidth(std::string_view Utf8);

} // namespace vesk
