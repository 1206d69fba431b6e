#pragma once
// The text steps of one figure query: the URL of a site from a definition's template, the
// expression that picks the figure out of the page text (core/rank/PageText.h, shared with
// the reading of result lists) and the reduction of the captured text to its digits.

#include "core/rank/PageText.h"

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

// Expands ATemplate like a printf format with the one text argument AWebSite: "%s" inserts the
// domain, "%%" a percent sign. A text directive may carry the argument index 0 ("%0:s"), a
// left-justify flag, a width and a precision ("%-10.3s"). Any other directive, a second
// argument asked for, or a lone "%" at the end raises EFormatError, so a percent-encoded
// character must be written with a doubled percent sign.
std::string FormatUrl(const std::string& ATemplate, const std::string& AWebSite);

// The figure a captured text stands for, as decimal digits. Without the Chinese large-number
// units it is the ASCII digits of AText in their order, every other character dropped (1,234
// and 12.5 give 1234 and 125). With them, each number before a unit counts that many units:
// "1.2万" = 12000, "3亿" = 300000000, "1亿2345万" = 123450000, "12万3456" = 123456 (digits
// may be grouped by commas; fractions below one are dropped). Empty when AText has no digit.
std::string CleanNumber(std::string_view AText);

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
