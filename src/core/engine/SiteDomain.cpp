#include "core/engine/SiteDomain.h"

#include "core/app/CodePage.h"

#include <string_view>
#include <vector>

namespace vesk {

namespace {

constexpr size_t kMaxName = 253;
constexpr size_t kMaxLabel = 63;

bool IsSpace(char32_t C) {
    return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\v' || C == '\f' ||
           C == 0x00A0 || C == 0x3000 || C == 0xFEFF;
}

// The text as code points; false for bytes that are not UTF-8.
bool CodePoints(const std::string& AText, std::u32string& APoints) {
    if (SanitizeUtf8(AText) != AText)
        return false;
    const std::u16string units = Utf8ToUtf16(AText);
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        APoints.push_back(c);
    }
    return true;
}

std::string Utf8(const std::u32string& APoints) {
    std::u16string units;
    for (const char32_t c : APoints) {
        if (c >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    return Utf16ToUtf8(units);
}

std::u32string Trimmed(const std::u32string& AText) {
    size_t first = 0;
    size_t last = AText.size();
    while (first < last && IsSpace(AText[first]))
        ++first;
    while (last > first && IsSpace(AText[last - 1]))
        --last;
    return AText.substr(first, last - first);
}

// A character a host name may hold: ASCII letters, digits and hyphens, and any letter of
// another script (every code point from U+0080 on that is no space, control, separator
// punctuation of the full-width forms or private use).
bool IsNameChar(char32_t C) {
    if (C < 0x80)
        return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') ||
               C == '-';
    if (C < 0xA0 || IsSpace(C) || (C >= 0xE000 && C <= 0xF8FF) || (C >= 0xFFF0 && C <= 0xFFFF))
        return false;
    // Full-width forms of the characters refused below.
    return !(C >= 0xFF01 && C <= 0xFF0F) && !(C >= 0xFF1A && C <= 0xFF20) && C != 0xFF3C &&
           C != 0xFF3F;
}

// The full stops a user may type instead of "." (ideographic, full-width, half-width).
bool IsDot(char32_t C) {
    return C == '.' || C == 0x3002 || C == 0xFF0E || C == 0xFF61;
}

// The character as a message names it, in Chinese or (AEnglish) in English.
std::string Quoted(char32_t C, bool AEnglish = false) {
    if (IsSpace(C))
        return AEnglish ? "a space" : "空格";
    if (C < 0x20 || C == 0x7F)
        return AEnglish ? "a control character" : "控制字符";
    const std::string text = Utf8(std::u32string(1, C));
    return AEnglish ? "'" + text + "'" : "“" + text + "”";
}

TDomainCheck Refused(std::string AMessage, std::string AEnglish) {
    return {false, {}, std::move(AMessage), std::move(AEnglish)};
}

} // namespace

TDomainCheck CheckDomain(const std::string& AText) {
    std::u32string text;
    if (!CodePoints(AText, text))
        return Refused("域名含有无法识别的字符", "the name holds bytes that are not UTF-8");
    text = Trimmed(text);
    if (text.empty())
        return Refused("域名为空", "the name is empty");

    // A pasted address: its host, without user name or port.
    std::string note;
    std::string noteEnglish;
    const std::u32string scheme = U"://";
    if (const size_t found = text.find(scheme); found != std::u32string::npos) {
        const std::u32string original = text;
        text = text.substr(found + scheme.size());
        text = text.substr(0, text.find_first_of(U"/?#"));
        if (const size_t at = text.rfind(U'@'); at != std::u32string::npos)
            text = text.substr(at + 1);
        if (const size_t colon = text.find(U':'); colon != std::u32string::npos)
            text = text.substr(0, colon);
        note = "已从地址中取出域名：" + Utf8(text);
        noteEnglish = "took the host name out of the address: " + Utf8(text);
    }

    std::u32string name;
    for (const char32_t c : text)
        name.push_back(IsDot(c) ? U'.' : c);
    // A fully qualified name may end with its root's dot.
    if (!name.empty() && name.back() == U'.')
        name.pop_back();
    if (name.empty())
        return Refused("域名为空", "the name is empty");
    if (name.size() > kMaxName)
        return Refused("域名太长（最多 " + std::to_string(kMaxName) + " 个字符）",
                       "the name is too long (at most " + std::to_string(kMaxName) +
                           " characters)");
    for (const char32_t c : name)
        if (c != U'.' && !IsNameChar(c))
            return Refused("域名不能含有" + Quoted(c), "a name cannot hold " + Quoted(c, true));

    std::vector<std::u32string> labels;
    for (size_t start = 0;;) {
        const size_t dot = name.find(U'.', start);
        labels.push_back(name.substr(start, dot == std::u32string::npos ? dot : dot - start));
        if (dot == std::u32string::npos)
            break;
        start = dot + 1;
    }
    if (labels.size() < 2)
        return Refused("域名至少要有两段，例如 example.com",
                       "a name needs at least two labels, like example.com");
    for (const std::u32string& label : labels) {
        if (label.empty())
            return Refused("域名中有空的一段（连续的点）",
                           "the name has an empty label (two dots)");
        if (label.size() > kMaxLabel)
            return Refused("域名的一段最多 " + std::to_string(kMaxLabel) + " 个字符",
                           "a label has at most " + std::to_string(kMaxLabel) + " characters");
        if (label.front() == U'-' || label.back() == U'-')
            return Refused("域名的一段不能以“-”开头或结尾", "a label cannot begin or end with '-'");
    }
    return {true, Utf8(name), note, noteEnglish};
}

} // namespace vesk
