#pragma once
// The result pages a keyword's latest rank query on one engine read, taken from the answer
// archive and read again as a run reads them, to show what a position was read from.

#include "core/archive/AnswerArchive.h"
#include "core/rank/RankCount.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

// One archived result page read again.
struct TReadResultPage {
    // With its body.
    TArchivedAnswer Answer;
    // The body decoded, as the definition reads it: the results' blocks lie in it.
    std::string Text;
    // What the definition reads in it now. A page that failed its query is rlFailed with the
    // run's reason; a definition that does not compile fails every page with its fault.
    TResultList List;
    // The place of its first result: the results of the pages before it, plus 1.
    int FirstPlace = 1;
};

struct TKeywordPages {
    // By page number; empty when the archive holds no result page of the keyword.
    std::vector<TReadResultPage> Pages;
    // The pages counted as a run counts them (TRankCount).
    TRankOutcome Outcome;
    // Where the site's result is: the index of its page in Pages and of the result in the page's
    // list; none when the pages did not find the site.
    std::optional<std::pair<size_t, size_t>> Match;

    // The index of the page to show first: that of the site's result, else the first page.
    size_t FirstShown() const { return Match ? Match->first : 0; }
};

// The pages of the latest query of AKeyword (KeywordKey) of ASite on ADefinition's engine: the
// latest page 1 archived and the pages archived after it, the latest of each page number;
// counted for the results AMatch takes as the site's. Raises std::runtime_error when the
// archive cannot be read.
TKeywordPages LatestKeywordPages(TAnswerArchive& AArchive, const TRankDefinition& ADefinition,
                                 const std::string& ASite, const std::string& AKeyword,
                                 const TSiteMatch& AMatch);

} // namespace vesk
