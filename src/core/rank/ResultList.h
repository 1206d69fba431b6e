#pragma once
// Reading the organic results of one result page, in the order the page lists them.

#include "core/rank/PageText.h"
#include "core/rank/RankDefinition.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// One organic result: its own address where the page carries it, else only the host it shows.
struct TRankResult {
    // Empty when the page carries only the engine's redirect (or nothing) for the result.
    std::string Url;
    // In small letters; from Url, else from the shown address; empty when neither names one.
    std::string Host;
    // Where its block lies in the page read, in bytes.
    TMatchSpan Block;
};

struct TResultList {
    enum TKind {
        rlRead,      // Results, possibly fewer than a full page
        rlNoResults, // the page says nothing matched the keyword
        rlBlocked,   // the block expression matched the final address or the page
        rlFailed     // Reason says why
    };
    TKind Kind = rlFailed;
    // For rlBlocked "blocked: <final address>"; for rlFailed "no results list on the page".
    std::string Reason;
    std::vector<TRankResult> Results;
    // Result blocks left out: those the skip expression matches and those that name no result.
    size_t Skipped = 0;
};

// A definition's expressions compiled once; Read is const and may run on several threads.
class TResultReader {
public:
    // Raises ERegExprError for an expression that does not compile.
    explicit TResultReader(const TRankDefinition& ADefinition);
    TResultReader(const TResultReader&) = delete;
    TResultReader& operator=(const TResultReader&) = delete;
    ~TResultReader();

    // Reads a decoded page (DecodePage's text: valid UTF-8) answered from AFinalUrl. Raises
    // ERegExprError when a match fails (an expression too costly for the page).
    TResultList Read(std::string_view APage, std::string_view AFinalUrl) const;

private:
    // The result a block stands for; none when neither the target nor the shown expression
    // matches in it (a wrapper whose result is the next block, a box without links).
    std::optional<TRankResult> ReadBlock(std::string_view ABlock) const;

    std::unique_ptr<TRegExpr> FResults, FEnd, FTarget, FShown, FRedirect, FSkip, FBlock, FEmpty;
};

// The host an address or a shown address text names, in small letters: "https://www.a.com ›
// news" and "www.a.com/news/1.html" give "www.a.com"; markup and entities are dropped first.
// Empty when the text begins with no host name (a site title such as "百度百科").
std::string ShownHost(std::string_view AText);

} // namespace vesk
