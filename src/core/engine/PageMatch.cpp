#include "core/engine/PageMatch.h"

#include "core/app/CodePage.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>

namespace vesk {

namespace {

pcre2_code* Code(void* Handle) {
    return static_cast<pcre2_code*>(Handle);
}

std::string AsciiUpper(std::string Text) {
    for (char& c : Text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return Text;
}

// Whether ABody holds "utf-8" (any letter case) at APos.
bool IsUtf8Mention(std::string_view ABody, size_t APos) {
    static constexpr std::string_view kName = "UTF-8";
    if (ABody.size() - APos < kName.size())
        return false;
    for (size_t k = 0; k < kName.size(); ++k) {
        const char c = ABody[APos + k];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != kName[k])
            return false;
    }
    return true;
}

// Whether the page read with the legacy code page holds "UTF-8" in any letter case, mostly
// settled from the bytes without reading the page. The legacy code page gives an ASCII
// character only from that same byte, so a body without the five bytes has no mention; five
// bytes at the start or after a byte that never belongs to a multi-byte character decode as
// themselves, so they are one. Other places may be trail bytes: only a decode tells.
bool MentionsUtf8(std::string_view ABody) {
    bool candidate = false;
    // The next "u" and the next "U", each found by memchr and looked for again once passed.
    size_t lower = ABody.find('u');
    size_t upper = ABody.find('U');
    for (size_t pos = std::min(lower, upper); pos != std::string_view::npos;
         pos = std::min(lower, upper)) {
        (pos == lower ? lower : upper) = ABody.find(ABody[pos], pos + 1);
        if (!IsUtf8Mention(ABody, pos))
            continue;
        if (pos == 0 || IsLegacySingleByte(static_cast<unsigned char>(ABody[pos - 1])))
            return true;
        candidate = true;
    }
    return candidate && AsciiUpper(AnsiToUtf8(ABody)).find("UTF-8") != std::string::npos;
}

[[noreturn]] void BadFormat(const std::string& ATemplate) {
    throw EFormatError("Format '" + ATemplate + "' invalid or incompatible with argument");
}

// Reads a run of decimal digits at Pos; -1 when there is none.
int ReadNumber(const std::string& Text, size_t& Pos) {
    if (Pos >= Text.size() || !std::isdigit(static_cast<unsigned char>(Text[Pos])))
        return -1;
    // Capped: far beyond any width a URL could use, and no overflow.
    int value = 0;
    while (Pos < Text.size() && std::isdigit(static_cast<unsigned char>(Text[Pos])))
        value = std::min(value * 10 + (Text[Pos++] - '0'), 10000);
    return value;
}

} // namespace

std::string FormatUrl(const std::string& ATemplate, const std::string& AWebSite) {
    const std::u16string domain = Utf8ToUtf16(AWebSite);
    std::string out;
    int nextArgument = 0;
    size_t pos = 0;
    while (pos < ATemplate.size()) {
        const size_t percent = ATemplate.find('%', pos);
        out.append(ATemplate, pos,
                   percent == std::string::npos ? std::string::npos : percent - pos);
        if (percent == std::string::npos)
            break;
        pos = percent + 1;
        if (pos < ATemplate.size() && ATemplate[pos] == '%') {
            out += '%';
            ++pos;
            continue;
        }
        // [index ":"] ["-"] [width] ["." precision] "s"
        int argument = nextArgument;
        int width = ReadNumber(ATemplate, pos);
        if (width >= 0 && pos < ATemplate.size() && ATemplate[pos] == ':') {
            argument = width;
            ++pos;
            width = -1;
        }
        bool left = false;
        if (width < 0 && pos < ATemplate.size() && ATemplate[pos] == '-') {
            left = true;
            ++pos;
        }
        if (width < 0)
            width = ReadNumber(ATemplate, pos);
        int precision = -1;
        if (pos < ATemplate.size() && ATemplate[pos] == '.') {
            ++pos;
            precision = ReadNumber(ATemplate, pos);
            if (precision < 0)
                BadFormat(ATemplate);
        }
        if (pos >= ATemplate.size() || (ATemplate[pos] != 's' && ATemplate[pos] != 'S'))
            BadFormat(ATemplate);
        ++pos;
        // There is one argument, the domain.
        if (argument != 0)
            BadFormat(ATemplate);
        nextArgument = argument + 1;
        std::u16string text = domain;
        if (precision >= 0 && text.size() > static_cast<size_t>(precision))
            text.resize(static_cast<size_t>(precision));
        if (width > 0 && text.size() < static_cast<size_t>(width)) {
            const std::u16string padding(static_cast<size_t>(width) - text.size(), u' ');
            text = left ? text + padding : padding + text;
        }
        out += Utf16ToUtf8(text);
    }
    return out;
}

std::string DecodePage(std::string_view ABody) {
    if (!MentionsUtf8(ABody))
        return AnsiToUtf8(ABody);
    if (ABody.substr(0, 3) == "\xEF\xBB\xBF")
        ABody.remove_prefix(3);
    const std::string utf8 = SanitizeUtf8(ABody);
    // Every line, the last one included, ends with CR LF; a final line break adds no line.
    std::string joined;
    joined.reserve(utf8.size() + utf8.size() / 16);
    // The next CR and the next LF, each found by memchr and looked for again once passed.
    size_t cr = utf8.find('\r');
    size_t lf = utf8.find('\n');
    for (size_t pos = 0; pos < utf8.size();) {
        if (cr < pos)
            cr = utf8.find('\r', pos);
        if (lf < pos)
            lf = utf8.find('\n', pos);
        const size_t end = std::min({cr, lf, utf8.size()});
        joined.append(utf8, pos, end - pos);
        joined += "\r\n";
        if (end == utf8.size())
            break;
        pos = end + 1;
        if (utf8[end] == '\r' && pos < utf8.size() && utf8[pos] == '\n')
            ++pos;
    }
    return joined;
}

std::string CleanNumber(std::string_view AText) {
    std::string digits;
    for (const char c : AText)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

TRegExpr::TRegExpr(const std::string& APattern) : FPattern(APattern) {
    if (APattern.empty())
        throw ERegExprError("Empty regular expression");
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (!context)
        throw ERegExprError("Out of memory");
    pcre2_set_newline(context, PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE offset = 0;
    FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(APattern.data()), APattern.size(), PCRE2_UTF,
                          &error, &offset, context);
    pcre2_compile_context_free(context);
    if (!FCode) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw ERegExprError(std::string(reinterpret_cast<const char*>(message)) + " at offset " +
                            std::to_string(offset) + " in " + APattern);
    }
    // Without JIT support (or where the system refuses executable memory) the interpreter runs.
    pcre2_jit_compile(Code(FCode), PCRE2_JIT_COMPLETE);
}

TRegExpr::~TRegExpr() {
    pcre2_code_free(Code(FCode));
}

bool TRegExpr::Match(std::string_view ASubject, std::string* AGroup1, bool AValidUtf8) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(Code(FCode), nullptr), &pcre2_match_data_free);
    if (!data)
        throw ERegExprError("Out of memory");
    const int rc =
        pcre2_match(Code(FCode), reinterpret_cast<PCRE2_SPTR>(ASubject.data()), ASubject.size(), 0,
                    PCRE2_NOTEMPTY | (AValidUtf8 ? PCRE2_NO_UTF_CHECK : 0), data.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH)
        return false;
    if (rc < 0) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(rc, message, sizeof message);
        throw ERegExprError(reinterpret_cast<const char*>(message));
    }
    if (AGroup1) {
        AGroup1->clear();
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        if (rc >= 2 && ovector[2] != PCRE2_UNSET)
            AGroup1->assign(ASubject.substr(ovector[2], ovector[3] - ovector[2]));
    }
    return true;
}

} // namespace vesk
