#include "core/rank/PageText.h"

#include "core/app/CodePage.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace vesk {

namespace {

pcre2_code* Code(void* Handle) {
    return static_cast<pcre2_code*>(Handle);
}

std::string AsciiLower(std::string_view Text) {
    std::string lower(Text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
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
    return candidate && AsciiLower(AnsiToUtf8(ABody)).find("utf-8") != std::string::npos;
}

} // namespace

namespace {

// The value of "charset=" in AText, in small letters: letters, digits and "-_.:", after optional
// spaces and an opening quote. Empty when there is none.
std::string CharsetIn(std::string_view AText) {
    const std::string lower = AsciiLower(AText);
    const size_t found = lower.find("charset");
    if (found == std::string::npos)
        return {};
    size_t pos = found + 7;
    const auto skipSpaces = [&] {
        while (pos < lower.size() && (lower[pos] == ' ' || lower[pos] == '\t'))
            ++pos;
    };
    skipSpaces();
    if (pos >= lower.size() || lower[pos] != '=')
        return {};
    ++pos;
    skipSpaces();
    if (pos < lower.size() && (lower[pos] == '"' || lower[pos] == '\''))
        ++pos;
    const size_t start = pos;
    while (pos < lower.size() && (std::isalnum(static_cast<unsigned char>(lower[pos])) ||
                                  std::string_view("-_.:").find(lower[pos]) != std::string::npos))
        ++pos;
    return lower.substr(start, pos - start);
}

// The charset a page declares in a <meta> element of its first 64 KB; empty when none does.
std::string DeclaredCharset(std::string_view ABody) {
    constexpr size_t kHead = 64 * 1024;
    const std::string_view head = ABody.substr(0, kHead);
    for (size_t open = head.find('<'); open != std::string_view::npos;
         open = head.find('<', open + 1)) {
        if (AsciiLower(head.substr(open + 1, 4)) != "meta")
            continue;
        const size_t end = head.find('>', open);
        const std::string_view tag =
            head.substr(open, end == std::string_view::npos ? end : end - open);
        if (std::string charset = CharsetIn(tag); !charset.empty())
            return charset;
    }
    return {};
}

bool IsUtf8Name(const std::string& ACharset) {
    return ACharset == "utf-8" || ACharset == "utf8";
}

// Lines joined with CR LF after each, the last one included; a final line break adds no line.
std::string JoinLinesCrLf(const std::string& AText) {
    std::string joined;
    joined.reserve(AText.size() + AText.size() / 16);
    // The next CR and the next LF, each found by memchr and looked for again once passed.
    size_t cr = AText.find('\r');
    size_t lf = AText.find('\n');
    for (size_t pos = 0; pos < AText.size();) {
        if (cr < pos)
            cr = AText.find('\r', pos);
        if (lf < pos)
            lf = AText.find('\n', pos);
        const size_t end = std::min({cr, lf, AText.size()});
        joined.append(AText, pos, end - pos);
        joined += "\r\n";
        if (end == AText.size())
            break;
        pos = end + 1;
        if (AText[end] == '\r' && pos < AText.size() && AText[pos] == '\n')
            ++pos;
    }
    return joined;
}

std::string DecodeUtf8(std::string_view ABody) {
    if (ABody.substr(0, 3) == "\xEF\xBB\xBF")
        ABody.remove_prefix(3);
    return JoinLinesCrLf(SanitizeUtf8(ABody));
}

// The page decoded with a named character set; false when this machine does not know it.
bool DecodeAs(std::string_view ABody, const std::string& ACharset, std::string& AText) {
    if (ACharset.empty())
        return false;
    if (IsUtf8Name(ACharset)) {
        AText = DecodeUtf8(ABody);
        return true;
    }
    // The GB family all reads as its superset, the legacy code page.
    if (ACharset == "gb2312" || ACharset == "gbk" || ACharset == "gb18030" || ACharset == "x-gbk" ||
        ACharset == "cp936") {
        AText = AnsiToUtf8(ABody);
        return true;
    }
    return ToUtf8(ABody, ACharset, AText);
}

// The character set of the Content-Type header: its charset parameter, or UTF-8 for JSON.
std::string HeaderCharset(std::string_view AContentType) {
    std::string charset = CharsetIn(AContentType);
    if (charset.empty() && AsciiLower(AContentType).find("json") != std::string::npos)
        charset = "utf-8";
    return charset;
}

} // namespace

std::string DecodePage(std::string_view ABody, std::string_view AContentType,
                       std::string* ADecision) {
    const auto decided = [ADecision](std::string AText, const std::string& ADescription) {
        if (ADecision)
            *ADecision = ADescription;
        return AText;
    };
    std::string text;
    const std::string header = HeaderCharset(AContentType);
    if (DecodeAs(ABody, header, text))
        return decided(std::move(text), header + ", from the Content-Type header");
    if (ABody.substr(0, 3) == "\xEF\xBB\xBF")
        return decided(DecodeUtf8(ABody), "UTF-8, from the byte-order mark");
    if (ABody.substr(0, 2) == "\xFF\xFE" || ABody.substr(0, 2) == "\xFE\xFF") {
        // The mark tells iconv the byte order, and it leaves it out of the text.
        if (ToUtf8(ABody, "UTF-16", text))
            return decided(std::move(text), "UTF-16, from the byte-order mark");
    }
    const std::string declared = DeclaredCharset(ABody);
    if (DecodeAs(ABody, declared, text))
        return decided(std::move(text), declared + ", declared in the page");
    if (!MentionsUtf8(ABody))
        return decided(AnsiToUtf8(ABody), "GB18030: nothing declared");
    return decided(DecodeUtf8(ABody), "UTF-8: nothing declared, \"utf-8\" appears in the page");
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

namespace {

// Each thread's match context, with a JIT stack far larger than PCRE2's 32 KB default: a
// legitimate expression over a large page can need more. Made once per thread, as matches of
// one expression run on several threads at once.
class TMatchContext {
public:
    TMatchContext()
        : FStack(pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr)),
          FContext(pcre2_match_context_create(nullptr)) {
        if (FStack && FContext)
            pcre2_jit_stack_assign(FContext, nullptr, FStack);
    }
    TMatchContext(const TMatchContext&) = delete;
    TMatchContext& operator=(const TMatchContext&) = delete;
    ~TMatchContext() {
        pcre2_match_context_free(FContext);
        pcre2_jit_stack_free(FStack);
    }
    // Null when memory ran out: PCRE2's defaults then apply.
    pcre2_match_context* Get() const { return FContext; }

private:
    pcre2_jit_stack* FStack;
    pcre2_match_context* FContext;
};

pcre2_match_context* ThreadMatchContext() {
    thread_local TMatchContext context;
    return context.Get();
}

} // namespace

bool TRegExpr::Match(std::string_view ASubject, std::string* AGroup1, bool AValidUtf8,
                     TMatchSpan* AWhole) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(Code(FCode), nullptr), &pcre2_match_data_free);
    if (!data)
        throw ERegExprError("Out of memory");
    const auto match = [&](uint32_t AOptions) {
        return pcre2_match(Code(FCode), reinterpret_cast<PCRE2_SPTR>(ASubject.data()),
                           ASubject.size(), 0,
                           PCRE2_NOTEMPTY | (AValidUtf8 ? PCRE2_NO_UTF_CHECK : 0) | AOptions,
                           data.get(), ThreadMatchContext());
    };
    int rc = match(0);
    // Beyond even the larger JIT stack: the interpreter keeps its backtracking on the heap.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = match(PCRE2_NO_JIT);
    if (rc == PCRE2_ERROR_NOMATCH)
        return false;
    // The matcher's limits stop an expression that backtracks without end.
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT)
        throw ERegExprError("expression too costly");
    if (rc < 0) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(rc, message, sizeof message);
        throw ERegExprError(reinterpret_cast<const char*>(message));
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    if (AGroup1) {
        AGroup1->clear();
        if (rc >= 2 && ovector[2] != PCRE2_UNSET)
            AGroup1->assign(ASubject.substr(ovector[2], ovector[3] - ovector[2]));
    }
    if (AWhole)
        *AWhole = {ovector[0], ovector[1]};
    return true;
}

} // namespace vesk
