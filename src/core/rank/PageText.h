#pragma once
// The page text of an answer and the compiled expressions that read it: shared by the reading
// of a figure and the reading of a result list.

#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk {

// An expression that is empty, does not compile, or a match that PCRE2 reports as an error.
class ERegExprError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The page text of a response body, as UTF-8. The character set is the first of: the charset
// parameter of the answer's Content-Type header (AContentType; JSON without one is UTF-8), a
// byte-order mark, the page's own declaration (<meta charset> or <meta http-equiv> with a
// charset, within its first 64 KB), each taken only when it names a character set this machine
// knows. Without any of them the body is decoded with the legacy code page (GB18030), unless
// that text, upper-cased, holds "UTF-8" anywhere: then it is UTF-8. Text decoded as UTF-8 (a
// leading byte-order mark skipped) has its lines joined with CR LF after each line, the last
// one included. Bytes that do not decode become U+FFFD, so the text is always valid UTF-8.
// ADecision, when given, receives which rule chose the character set, for a person:
// "gbk, from the Content-Type header", "UTF-8, from the byte-order mark", "utf-8, declared in the
// page", "GB18030: nothing declared", "UTF-8: nothing declared, \"utf-8\" appears in the page".
std::string DecodePage(std::string_view ABody, std::string_view AContentType = {},
                       std::string* ADecision = nullptr);

// A compiled PCRE2 expression in UTF mode, where any newline sequence ends a line; otherwise
// PCRE2's defaults (case-sensitive, "." stops at a line end). Compiled once, with JIT where
// the platform has it; Match is const and may run on several threads.
// Where a match lies in its subject, in bytes: [Start, End).
struct TMatchSpan {
    size_t Start = 0;
    size_t End = 0;
};

class TRegExpr {
public:
    // Raises ERegExprError for an empty or faulty pattern.
    explicit TRegExpr(const std::string& APattern);
    TRegExpr(const TRegExpr&) = delete;
    TRegExpr& operator=(const TRegExpr&) = delete;
    ~TRegExpr();

    const std::string& Pattern() const { return FPattern; }
    // One match from the start of ASubject, an empty match rejected. On a match AGroup1 (when
    // given) receives capture group 1, empty when the expression has none or it took no part.
    // Raises ERegExprError when the matcher fails, also for a subject that is not valid UTF-8;
    // an expression that backtracks beyond the matcher's limits fails with "expression too
    // costly". The JIT gets a stack of up to 8 MB; an expression that needs more runs on the
    // interpreter instead. AValidUtf8: the caller vouches that the subject is valid
    // UTF-8 (DecodePage's text always is), which spares a check of the whole subject; an
    // invalid subject then gives an undefined result.
    // AWhole, when given, receives where the whole match lies in ASubject.
    bool Match(std::string_view ASubject, std::string* AGroup1 = nullptr, bool AValidUtf8 = false,
               TMatchSpan* AWhole = nullptr) const;

private:
    std::string FPattern;
    void* FCode = nullptr; // pcre2_code_8*
};

} // namespace vesk
