#pragma once
// The rank definitions of config.xml: for each engine, how its result pages are asked for and
// how the organic results are read from them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pugi {
class xml_node;
}

namespace vesk {

struct TRankDefinition {
    // The engine's name, in small letters ("baidu", "bing"): its own name space, apart from the
    // metric keys of figure definitions.
    std::string Name;
    // The address template: "%s" receives the keyword (percent-encoded in Charset), "%p" the
    // page number from 1, "%o" the offset of the page's first result from 0 (page - 1 times
    // PerPage), "%r" that result's place from 1, "%%" a percent sign.
    std::string Url;
    std::string Charset = "utf-8";
    int PerPage = 10;
    // How many pages are read at most when the keyword asks for no other depth.
    int Depth = 5;
    // Each match starts a result block, which reaches to the next match or to the end of the
    // list.
    std::string Results;
    // Optional: where the list ends, its first match after the first block's start; blocks
    // starting beyond are left out. Without it the last block reaches the end of the page.
    std::string End;
    // Group 1 of the first match within a block is its target address.
    std::string Target;
    // Group 1 of the first match within a block is the address or host the page shows, read
    // when the block has no target or only a redirect of the engine's own.
    std::string Shown;
    // A target this matches is the engine's redirect, never the result's own address.
    std::string Redirect;
    // A block this matches is no organic result (ads, boxes, related searches): left out.
    std::string Skip;
    // As for figures: a match in the final address or the page makes it blocked.
    std::string Block;
    // A page without result blocks that this matches has no results; any other one fails.
    std::string Empty;
    std::string Rem;
};

inline constexpr int kMostPerPage = 100;
inline constexpr int kMostDepth = 50;

// The definition a <rank> element gives. Raises std::invalid_argument saying what is wrong: an
// unknown attribute, a missing name, a number out of its range; nothing else is checked.
TRankDefinition ReadRankDefinition(const pugi::xml_node& ANode);

// The attributes of a rank element that give ADefinition, its name aside, each with its value
// as the element writes it ("perpage", "10"): url, charset, perpage, depth, results, end,
// target, shown, redirect, skip, block, empty and rem.
std::vector<std::pair<std::string, std::string>> RankAttributes(const TRankDefinition& ADefinition);

// The definition of AName that a rank element with AAttributes gives, checked as
// ReadRankDefinition checks it; raises std::invalid_argument saying what is wrong.
TRankDefinition
RankDefinitionOf(const std::string& AName,
                 const std::vector<std::pair<std::string, std::string>>& AAttributes);

// Every fault of a definition that would make its queries fail, in attribute order: an address
// template that does not expand or names no host, a character set this machine does not know,
// an expression that does not compile (results, target or shown missing).
std::vector<std::string> RankDefinitionFaults(const TRankDefinition& ADefinition);

// The address of page APage (from 1) of the results for AKeyword. Raises EKeywordError when the
// definition's character set cannot carry the keyword, std::invalid_argument for a template
// that does not expand or a character set this machine does not know.
std::string RankUrl(const TRankDefinition& ADefinition, std::string_view AKeyword, int APage);

} // namespace vesk
