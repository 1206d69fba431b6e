#pragma once
// Result pages of rank queries read again from the answer archive, as figures are (Reparse):
// a fixed rank definition is checked against what the engines really answered, and the
// keywords' positions are counted again from them.

#include "core/archive/AnswerArchive.h"
#include "core/engine/Config.h"
#include "core/frame/VeskFrame.h"
#include "core/rank/RankCount.h"

#include <map>
#include <string>
#include <vector>

namespace vesk {

// The result pages of one site's keyword on one engine, read again.
struct TRereadKeyword {
    std::string Site;
    std::string Engine;
    std::string Keyword;
    // The results a page of the engine holds.
    int PerPage = 0;
    // By page number, from 1; a damaged page is a failed reading naming the damage.
    std::map<int, TResultList> Pages;
    // The latest page's answer time.
    TDateTime Time{};
    // The reread (of ReparseResultPages) of the page with the highest number.
    size_t LastReread = 0;
};

// The latest archived answer of every result page (each site, engine, keyword and page) of the
// local calendar day ADay, read again with AConfig's rank definitions. Metric names the page:
// "rank:bing \"green tea\" page 2"; Before and After are "read 10 results", "no results",
// "blocked: <address>" or "failed: <reason>". A page whose engine has no rank definition now is
// left out; a damaged one is listed with its Damage. AKeywords receives the pages grouped by
// keyword, in the order their first page came. Raises std::runtime_error when the file cannot
// be read.
std::vector<TReread> ReparseResultPages(const TAnswerArchive& AArchive, const TConfig& AConfig,
                                        const std::string& ADay,
                                        std::vector<TRereadKeyword>& AKeywords);

// Where ASite stands by AKeyword's pages, counted as a run counts them, page 1 first, as deep as
// the last page archived. A page missing before that one fails the outcome, as a failed page
// does: a position counted over a gap would be wrong.
TRankOutcome CountAgain(const TRereadKeyword& AKeyword, const TSiteMatch& ASite);

} // namespace vesk
