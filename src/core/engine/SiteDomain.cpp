#include "core/engine/SiteDomain.h"

#include "core/app/CodePage.h"
#include "core/app/Helpers.h"
#include "core/app/Wording.h"

#include <idn2.h>
#include <unictype.h>
#include <uniname.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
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

// The full stops a user may type instead of "." (ideographic, full-width, half-width).
bool IsDot(char32_t C) {
    return C == '.' || C == 0x3002 || C == 0xFF0E || C == 0xFF61;
}

// Processing as IDNA defines it (UTS #46, non-transitional: "ß" stays "ß"), and the name in
// ASCII form it gives, or libidn2's error.
struct TIdna {
    int Error = IDN2_OK;
    std::string Ascii;
};

TIdna Idna(const std::string& AName) {
    std::uint8_t* ascii = nullptr;
    TIdna result;
    result.Error = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(AName.c_str()), &ascii,
                                  IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    if (result.Error == IDN2_OK)
        result.Ascii = reinterpret_cast<const char*>(ascii);
    idn2_free(ascii);
    return result;
}

// The Unicode form of the name that IDNA gave as AAscii, when IDNA takes that form back to the
// same name; none when an xn-- label decodes to characters IDNA itself refuses.
std::optional<std::string> UnicodeForm(const std::string& AAscii) {
    char* unicode = nullptr;
    std::optional<std::string> form;
    if (idn2_to_unicode_8z8z(AAscii.c_str(), &unicode, 0) == IDN2_OK &&
        Idna(unicode).Ascii == AAscii)
        form = unicode;
    idn2_free(unicode);
    return form;
}

// What IDNA makes of a character other than ASCII, tried alone between two letters: nothing
// (an invisible character, which would make two names look the same), a refusal or something a
// host name cannot hold (a full-width "/" becomes "/"), a character allowed only beside certain
// others, or a letter.
enum TCharKind { ckLetter, ckInvisible, ckRefused, ckContextual };

TCharKind KindOf(char32_t C) {
    std::string between = "a";
    between += Utf8(std::u32string(1, C));
    between += 'a';
    const TIdna idna = Idna(between);
    switch (idna.Error) {
    case IDN2_OK:
        break;
    case IDN2_DISALLOWED:
    case IDN2_UNASSIGNED:
        return ckRefused;
    case IDN2_CONTEXTJ:
    case IDN2_CONTEXTO:
    case IDN2_CONTEXTO_NO_RULE:
        return ckContextual;
    default: // right-to-left rules and the like concern the whole label
        return ckLetter;
    }
    if (idna.Ascii == "aa")
        return ckInvisible;
    const bool hostChars = std::all_of(idna.Ascii.begin(), idna.Ascii.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
    return hostChars ? ckLetter : ckRefused;
}

// A character other than ASCII as a message names it: its code and Unicode name.
std::string Code(char32_t C) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(C));
    char name[UNINAME_MAX];
    return unicode_character_name(C, name) ? std::string(code) + " " + name : std::string(code);
}

// The character as a message names it. One other than ASCII goes by its code and name, after
// the character itself where that shows: an invisible or formatting character is never printed
// (a right-to-left override would turn the rest of the message around).
std::string Quoted(char32_t C) {
    if (IsSpace(C))
        return "a space";
    if (C < 0x20 || (C >= 0x7F && C < 0xA0))
        return "a control character";
    const std::string text = Utf8(std::u32string(1, C));
    if (C < 0x80)
        return "'" + text + "'";
    if (!uc_is_general_category_withtable(C, UC_CATEGORY_MASK_L | UC_CATEGORY_MASK_N |
                                                 UC_CATEGORY_MASK_P | UC_CATEGORY_MASK_S))
        return Code(C);
    return "'" + text + "' (" + Code(C) + ")";
}

TDomainCheck Refused(const std::string& AEnglish) {
    return {false, {}, ChineseWording(AEnglish), AEnglish};
}

bool IsHostChar(char32_t C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-';
}

// Why IDNA refused the name (AError of libidn2) whose characters each passed on their own.
TDomainCheck IdnaRefusal(int AError, const std::vector<std::u32string>& ALabels) {
    switch (AError) {
    case IDN2_LEADING_COMBINING:
        for (const std::u32string& label : ALabels)
            if (uc_is_general_category_withtable(label.front(), UC_CATEGORY_MASK_M))
                return Refused("a label cannot begin with the combining mark " +
                               Code(label.front()));
        break;
    case IDN2_CONTEXTJ:
    case IDN2_CONTEXTO:
    case IDN2_CONTEXTO_NO_RULE:
        for (const std::u32string& label : ALabels)
            for (const char32_t c : label)
                if (c >= 0x80 && KindOf(c) == ckContextual)
                    return Refused(Quoted(c) + " cannot stand where it is in the name");
        break;
    case IDN2_BIDI:
        return Refused("the name mixes right-to-left letters (such as Arabic or Hebrew) with "
                       "other characters in a way international domain names do not allow");
    case IDN2_2HYPHEN:
        return Refused("a label cannot have '--' as its third and fourth characters (only the "
                       "encoding of an international label, xn--, may)");
    case IDN2_HYPHEN_STARTEND:
        return Refused("a label cannot begin or end with '-'");
    case IDN2_TOO_BIG_LABEL:
        return Refused("a label is longer than " + std::to_string(kMaxLabel) +
                       " characters once encoded");
    case IDN2_TOO_BIG_DOMAIN:
        return Refused("the name is longer than " + std::to_string(kMaxName) +
                       " characters once encoded");
    default:
        break;
    }
    for (const std::u32string& label : ALabels) {
        const std::string text = Utf8(label);
        if (text.size() < 4 || (text[0] | 0x20) != 'x' || (text[1] | 0x20) != 'n' ||
            text[2] != '-' || text[3] != '-')
            continue;
        if (const TIdna idna = Idna(text); idna.Error != IDN2_OK || !UnicodeForm(idna.Ascii))
            return Refused("'" + text + "' is no valid encoding of an international label");
    }
    const std::string reason = idn2_strerror(AError);
    return Refused("the name breaks the rules of international domain names (" + reason + ")");
}

} // namespace

TDomainCheck CheckDomain(const std::string& AText) {
    std::u32string text;
    if (!CodePoints(AText, text))
        return Refused("the name holds bytes that are not UTF-8");
    text = Trimmed(text);
    if (text.empty())
        return Refused("the name is empty");

    // A pasted address: its host, without user name or port.
    std::string note;
    const std::u32string scheme = U"://";
    if (const size_t found = text.find(scheme); found != std::u32string::npos) {
        text = text.substr(found + scheme.size());
        text = text.substr(0, text.find_first_of(U"/?#"));
        if (const size_t at = text.rfind(U'@'); at != std::u32string::npos)
            text = text.substr(at + 1);
        if (const size_t colon = text.find(U':'); colon != std::u32string::npos)
            text = text.substr(0, colon);
        note = "took the host name out of the address: ";
    }

    std::u32string name;
    for (const char32_t c : text)
        name.push_back(IsDot(c) ? U'.' : c);
    // A fully qualified name may end with its root's dot.
    if (!name.empty() && name.back() == U'.')
        name.pop_back();
    if (name.empty())
        return Refused("the name is empty");
    if (name.size() > kMaxName)
        return Refused("the name is too long (at most " + std::to_string(kMaxName) +
                       " characters)");
    for (const char32_t c : name) {
        if (c == U'.' || (c < 0x80 && IsHostChar(c)))
            continue;
        if (c < 0xA0 || IsSpace(c))
            return Refused("a name cannot hold " + Quoted(c));
        switch (KindOf(c)) {
        case ckInvisible:
            return Refused("a name cannot hold the invisible character " + Code(c));
        case ckRefused:
            return Refused("a name cannot hold " + Quoted(c));
        case ckLetter:
        case ckContextual:
            break;
        }
    }

    std::vector<std::u32string> labels;
    for (size_t start = 0;;) {
        const size_t dot = name.find(U'.', start);
        labels.push_back(name.substr(start, dot == std::u32string::npos ? dot : dot - start));
        if (dot == std::u32string::npos)
            break;
        start = dot + 1;
    }
    if (labels.size() < 2)
        return Refused("a name needs at least two labels, like example.com");
    for (const std::u32string& label : labels) {
        if (label.empty())
            return Refused("the name has an empty label (two dots)");
        if (label.size() > kMaxLabel)
            return Refused("a label has at most " + std::to_string(kMaxLabel) + " characters");
        if (label.front() == U'-' || label.back() == U'-')
            return Refused("a label cannot begin or end with '-'");
    }
    // The form listed and compared: Unicode, as users type and read a name, after IDNA's mapping
    // (small letters, full-width forms folded, xn-- labels decoded), so that names that look the
    // same are one site.
    std::string domain = Utf8(name);
    if (std::all_of(name.begin(), name.end(), [](char32_t c) { return c < 0x80; }) &&
        name.find(U"--") == std::u32string::npos) {
        // Letters, digits and hyphens without "--" hold no xn-- label and break no rule of IDNA's
        // that the checks above leave: their mapping is their small letters. Most names of a
        // list are such, and are spared IDNA's normalisation.
        domain = LowerAscii(std::move(domain));
    } else {
        const TIdna idna = Idna(domain);
        if (idna.Error != IDN2_OK)
            return IdnaRefusal(idna.Error, labels);
        const std::optional<std::string> unicode = UnicodeForm(idna.Ascii);
        if (!unicode)
            return IdnaRefusal(IDN2_INVALID_ALABEL, labels);
        domain = *unicode;
    }
    if (note.empty())
        return {true, domain, {}, {}};
    note += domain;
    return {true, domain, ChineseWording(note), note};
}

} // namespace vesk
