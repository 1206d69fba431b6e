/*
 * Decides whether one read result belongs to the site, by host suffix, exact host or address
 * prefix, and counts a keyword's result pages as they arrive. TRankCount must be fed pages in
 * order, page 1 first, because positions keep counting across pages. It stops at the first match,
 * a failed or blocked page, a page saying there are no results, an empty page, or the page limit.
 * After it stops, further pages are ignored.
 */
#include "core/rank/RankCount.h"

#include "core/app/Helpers.h"

#include <algorithm>

namespace vesk {

namespace {

// An address without its scheme, the host in small letters; the path keeps its letter case.
std::string WithoutScheme(std::string_view AUrl) {
    if (const size_t scheme = AUrl.find("://"); scheme != std::string_view::npos)
        AUrl.remove_prefix(scheme + 3);
    // When there is no '/', '?' or '#', npos is clamped to the size, so the whole rest counts as
    // host.
    const size_t path = std::min(AUrl.find_first_of("/?#"), AUrl.size());
    return LowerAscii(std::string(AUrl.substr(0, path))) + std::string(AUrl.substr(path));
}

// Trailing dots go, so "A.com." and "a.com" compare equal.
std::string HostName(std::string_view AText) {
    std::string host = LowerAscii(std::string(AText));
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    return host;
}

} // namespace

bool TSiteMatch::Matches(const TRankResult& AResult) const {
    // A result that names no host never matches, whatever Kind and Text are.
    if (AResult.Host.empty())
        return false;
    switch (Kind) {
    case smDomain: {
        const std::string domain = HostName(Text);
        return AResult.Host == domain ||
               (AResult.Host.size() > domain.size() && AResult.Host.ends_with(domain) &&
                AResult.Host[AResult.Host.size() - domain.size() - 1] == '.');
    }
    case smHost:
        return AResult.Host == HostName(Text);
    case smPrefix: {
        const std::string prefix = WithoutScheme(Text);
        if (!AResult.Url.empty())
            return WithoutScheme(AResult.Url).starts_with(prefix);
        return prefix == AResult.Host || prefix == AResult.Host + "/";
    }
    }
    // Reached only for a Kind outside the enum.
    return false;
}

TRankCount::TRankCount(TSiteMatch ASite, int APages, int APerPage)
    : FSite(std::move(ASite)), FPages(APages), FPerPage(APerPage) {
    // A count that reads pages without a match ends as not found rather than as the struct's
    // default failure.
    FOutcome.Kind = TRankOutcome::roNotFound;
}

bool TRankCount::AddPage(const TResultList& AList) {
    if (FDone)
        return false;
    // A failed or blocked page still counts as read.
    ++FOutcome.PagesRead;
    switch (AList.Kind) {
    case TResultList::rlBlocked:
    case TResultList::rlFailed:
        FOutcome.Kind = TRankOutcome::roFailed;
        FOutcome.Reason = AList.Reason;
        FDone = true;
        return false;
    case TResultList::rlNoResults:
        // Depth is what was counted before this page: with 10 results on page 1 and nothing on
        // page 2, Depth is 10.
        FOutcome.Depth = FCounted;
        FDone = true;
        return false;
    case TResultList::rlRead:
        break;
    }
    for (const TRankResult& result : AList.Results) {
        // The counter runs over all pages: the 3rd result of page 2, after 10 on page 1, gets
        // position 13.
        ++FCounted;
        if (FOutcome.Top.size() < kTopHosts)
            FOutcome.Top.push_back(result.Host);
        // Only the first match is kept, but the rest of the page is still counted and still fills
        // Top.
        if (FOutcome.Kind != TRankOutcome::roFound && FSite.Matches(result)) {
            FOutcome.Kind = TRankOutcome::roFound;
            FOutcome.Position = FCounted;
            FOutcome.Url = result.Url.empty() ? result.Host : result.Url;
        }
    }
    // An empty page means the engine has nothing beyond what was counted.
    const bool exhausted = AList.Results.empty();
    FDone = FOutcome.Kind == TRankOutcome::roFound || exhausted || FOutcome.PagesRead >= FPages;
    if (FDone && FOutcome.Kind == TRankOutcome::roNotFound)
        FOutcome.Depth = exhausted ? FCounted : FPages * FPerPage;
    if (FOutcome.Kind == TRankOutcome::roFound)
        FOutcome.Depth = FPages * FPerPage;
    return !FDone;
}

} // namespace vesk
