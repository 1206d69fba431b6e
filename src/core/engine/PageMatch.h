#pragma once
// The text steps of one query: the URL of a site from a definition's template, the page text
// from the bytes a service answered, the expression that picks the figure out of it and the
// reduction of the captured text to its digits.

#include <memory>
#include <stdexcept>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

// A URL template that does not fit one text argument.
class EFormatError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// An expression that is empty, does not compile, or a match that PCRE2 reports as an error.
class ERegExprError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Expands ATemplate like a printf format with the one text argument AWebSite: "%s" inserts the
// domain, "%%" a percent sign. A text directive may carry the argument index 0 ("%0:s"), a
// left-justify flag, a width and a precision ("%-10.3s"). Any other directive, a second
// argument asked for, or a lone "%" at the end raises EFormatError, so a percent-encoded
// character must be written with a doubled percent sign.
std::string FormatUrl(const std::string& ATemplate, const std::string& AWebSite);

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

// The figure a captured text stands for, as decimal digits. Without the Chinese large-number
// units it is the ASCII digits of AText in their order, every other character dropped (1,234
// and 12.5 give 1234 and 125). With them, each number before a unit counts that many units:
// "1.2万" = 12000, "3亿" = 300000000, "1亿2345万" = 123450000, "12万3456" = 123456 (digits
// may be grouped by commas; fractions below one are dropped). Empty when AText has no digit.
std::string CleanNumber(std::string_view AText);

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

// What a definition's expressions make of one answer.
struct TPageReading {
    enum TKind {
        prRead,     // the figure expression matched: Figure
        prNoFigure, // no match, and nothing says the figure is missing for another reason: 0
        prBlocked,  // the block expression matched the final address or the page
        prFailed    // Reason says why
    };
    TKind Kind = prFailed;
    std::int64_t Figure = 0;
    // For prBlocked "blocked: <final address>"; for prFailed "no figure in the match", "figure
    // too large" or "no figure on the page".
    std::string Reason;
    // Where the expressions matched, for a person looking at the answer: the block expression
    // (in the final address when BlockInAddress, else in the page), the figure expression and
    // its capture group.
    bool BlockInAddress = false;
    TMatchSpan Block;
    bool Matched = false;
    TMatchSpan Match;
    std::string Captured;

    // The part of the page to show a person: the block expression's match in the page, else the
    // figure expression's match; empty when neither lies in the page.
    TMatchSpan Mark() const;
};

// Reads one decoded answer: a block expression (when given) that matches the final address or
// the page makes it blocked; otherwise a match of the figure expression gives the cleaned figure
// of its group 1 (a group without a digit, or a figure beyond 64 bits, fails); no match gives
// the figure 0, unless a "zero" expression is given and does not match the page either. APage
// must be valid UTF-8 (DecodePage's text is). Raises ERegExprError as TRegExpr does.
TPageReading ReadPage(std::string_view APage, std::string_view AFinalUrl, const TRegExpr& AEx,
                      const TRegExpr* ABlock, const TRegExpr* AZero);

// A definition's expressions compiled: the figure expression, and the block and zero expressions
// where the definition has them.
struct TPageExpressions {
    std::unique_ptr<TRegExpr> Ex;
    std::unique_ptr<TRegExpr> Block;
    std::unique_ptr<TRegExpr> Zero;

    // ReadPage with them.
    TPageReading Read(std::string_view APage, std::string_view AFinalUrl) const;
};

// Compiles a definition's expressions; an empty block or zero expression is none. Raises
// ERegExprError as TRegExpr does.
TPageExpressions CompileExpressions(const std::string& AEx, const std::string& ABlock,
                                    const std::string& AZero);

} // namespace vesk
