#pragma once
// Where a site stands in an engine's results for one keyword, counted over the pages read.

#include "core/rank/ResultList.h"

#include <string>
#include <vector>

namespace vesk {

// Which results belong to the site.
struct TSiteMatch {
    enum TKind {
        smDomain, // the host is Text or a subdomain of it
        smHost,   // the host is exactly Text
        smPrefix  // the address begins with Text (scheme and letter case of the host aside)
    };
    TKind Kind = smDomain;
    std::string Text;

    // A result known only by its shown host matches a prefix when the prefix names no more
    // than that host.
    bool Matches(const TRankResult& AResult) const;
};

// What the pages read say for one keyword on one engine.
struct TRankOutcome {
    enum TKind {
        roFound,    // Position, Url
        roNotFound, // not in the top Depth
        roFailed    // Reason
    };
    TKind Kind = roFailed;
    // From 1, among the organic results of every page read.
    int Position = 0;
    // The found result's address, or its shown host when the page carried no address.
    std::string Url;
    // How many places were looked through: the pages asked for times the results a page
    // holds, or fewer when the engine had no more.
    int Depth = 0;
    int PagesRead = 0;
    std::string Reason;
    // The hosts of the first ten organic results, in order (empty where a result named none).
    std::vector<std::string> Top;
};

inline constexpr size_t kTopHosts = 10;

// Counts the result pages of one keyword as they come, page 1 first.
class TRankCount {
public:
    // APages: how many pages to read at most; APerPage: the results a page holds.
    TRankCount(TSiteMatch ASite, int APages, int APerPage);

    // Adds the next page's reading; false when no further page is needed (the site was found,
    // the depth reached, the engine had no more results, or the page failed).
    bool AddPage(const TResultList& AList);
    // The outcome so far; once AddPage has returned false, the final one.
    const TRankOutcome& Outcome() const { return FOutcome; }
    bool Done() const { return FDone; }

private:
    TSiteMatch FSite;
    int FPages;
    int FPerPage;
    int FCounted = 0;
    bool FDone = false;
    TRankOutcome FOutcome;
};

} // namespace vesk
