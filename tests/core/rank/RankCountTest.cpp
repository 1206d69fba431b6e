// A site's position over the result pages of one keyword, and which results are the site's.
#include "core/engine/Config.h"
#include "core/rank/RankCount.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TResultList Listed(std::vector<std::string> AHosts) {
    TResultList list;
    list.Kind = TResultList::rlRead;
    for (std::string& host : AHosts)
        list.Results.push_back({"https://" + host + "/page", std::move(host)});
    return list;
}

// Builds a page of the given kind with its reason and no results.
TResultList Failed(TResultList::TKind AKind, const char* AReason) {
    TResultList list;
    list.Kind = AKind;
    list.Reason = AReason;
    return list;
}

TEST(RankCountTest, TheSiteOnTheSecondSavedPageIsCountedAcrossPages) {
    TConfig config;
    config.LoadFromFile(std::string(VESK_SOURCE_DIR) + "/data/config.xml");
    const TResultReader reader(*config.FindRank("bing"));
    const std::string pages = std::string(VESK_SOURCE_DIR) + "/tests/core/rank/pages/";
    // The count matches by domain, over a depth of 5 pages of 10 results. The mixed-case domain
    // still matches the lower-case host blog.mysite.example.
    TRankCount count({TSiteMatch::smDomain, "MySite.example"}, 5, 10);
    int asked = 0;
    // AddPage returns false once the count is done, and the loop then stops asking for pages. Both
    // pages being asked shows that the site was not on the first one.
    for (const char* file : {"bing-page1.html", "bing-page2.html"}) {
        ++asked;
        if (!count.AddPage(reader.Read(DecodePage(test::ReadFile(pages + file)), "")))
            break;
    }
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(count.Done());
    const TRankOutcome& outcome = count.Outcome();
    EXPECT_EQ(outcome.Kind, TRankOutcome::roFound);
    // The position keeps counting across pages rather than starting again on each page.
    EXPECT_EQ(outcome.Position, 13);
    EXPECT_EQ(outcome.Url, "https://blog.mysite.example/posts/oolong.html");
    EXPECT_EQ(outcome.PagesRead, 2);
    // The first ten are the competitors, all from the first page.
    ASSERT_EQ(outcome.Top.size(), kTopHosts);
    EXPECT_EQ(outcome.Top.front(), "www.tea-01.example");
    EXPECT_EQ(outcome.Top.back(), "www.tea-10.example");
}

TEST(RankCountTest, PagingStopsAtTheSiteTheDepthTheEndOfTheResultsOrAFailure) {
    struct TCase {
        const char* Name;
        std::vector<TResultList> Pages;
        int Depth; // pages
        size_t PagesRead;
        TRankOutcome::TKind Kind;
        int Position;
        int Places;
        const char* Reason;
    };
    const std::vector<std::string> ten = {"a.com", "b.com", "c.com", "d.com", "e.com",
                                          "f.com", "g.com", "h.com", "i.com", "j.com"};
    // Gives ten plain results with the site's host put in at index AAt, which is place AAt + 1 on
    // its page.
    auto withSite = [&](size_t AAt) {
        std::vector<std::string> hosts = ten;
        hosts[AAt] = "www.site.com";
        return Listed(hosts);
    };
    // Places is the outcome's Depth. It is depth × 10 when the site is found or paging reaches the
    // depth, and the number of results counted when they end early (10 + 3 = 13). It is 0 when
    // nothing is listed or a page fails. In the second case the site is tenth on page 3, so its
    // position is 2 × 10 + 10 = 30.
    const TCase cases[] = {
        {"found on page 1, later pages never asked", {withSite(3), Listed(ten)}, 5, 1,
         TRankOutcome::roFound, 4, 50, ""},
        {"found on the last page of the depth", {Listed(ten), Listed(ten), withSite(9)}, 3, 3,
         TRankOutcome::roFound, 30, 30, ""},
        {"not in the top 20", {Listed(ten), Listed(ten), withSite(0)}, 2, 2,
         TRankOutcome::roNotFound, 0, 20, ""},
        // The engine has nothing beyond 13 results.
        {"results end early", {Listed(ten), Listed({"k.com", "l.com", "m.com"}), Listed({})}, 5,
         3, TRankOutcome::roNotFound, 0, 13, ""},
        {"no results at all", {Failed(TResultList::rlNoResults, "")}, 5, 1,
         TRankOutcome::roNotFound, 0, 0, ""},
        {"blocked on page 2", {Listed(ten), Failed(TResultList::rlBlocked, "blocked: x")}, 5, 2,
         TRankOutcome::roFailed, 0, 0, "blocked: x"},
        {"unreadable page",
         {Failed(TResultList::rlFailed, "no results list on the page"), Listed(ten)}, 5, 1,
         TRankOutcome::roFailed, 0, 0, "no results list on the page"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets a fresh count, since a finished count accepts no more pages.
        TRankCount count({TSiteMatch::smDomain, "site.com"}, c.Depth, 10);
        size_t read = 0;
        // Pages are fed only while AddPage accepts them, so PagesRead counts the pages a run would
        // fetch. In "not in the top 20" the third page, which holds the site, is never offered. A
        // short second page does not end paging; the empty third one does.
        for (const TResultList& page : c.Pages) {
            ++read;
            if (!count.AddPage(page))
                break;
        }
        EXPECT_EQ(read, c.PagesRead);
        EXPECT_FALSE(count.AddPage(Listed(ten))); // once done, nothing more counts
        const TRankOutcome& outcome = count.Outcome();
        EXPECT_EQ(outcome.PagesRead, static_cast<int>(c.PagesRead));
        EXPECT_EQ(outcome.Kind, c.Kind);
        EXPECT_EQ(outcome.Position, c.Position);
        EXPECT_EQ(outcome.Depth, c.Places);
        EXPECT_EQ(outcome.Reason, c.Reason);
    }
}

TEST(RankCountTest, AResultIsTheSitesByDomainExactHostOrAddressPrefix) {
    struct TCase {
        TSiteMatch::TKind Kind;
        const char* Text;
        const char* Url; // "" for a result known by its shown host only
        const char* Host;
        bool Matches;
    };
    const TCase cases[] = {
        {TSiteMatch::smDomain, "example.com", "https://example.com/", "example.com", true},
        {TSiteMatch::smDomain, "Example.com", "https://www.example.com/a", "www.example.com", true},
        {TSiteMatch::smDomain, "example.com", "", "blog.example.com", true},
        {TSiteMatch::smDomain, "example.com", "https://badexample.com/", "badexample.com", false},
        {TSiteMatch::smDomain, "example.com", "https://example.com.evil.cn/",
         "example.com.evil.cn", false},
        {TSiteMatch::smDomain, "www.example.com", "https://example.com/", "example.com", false},
        {TSiteMatch::smDomain, "example.com", "", "", false},
        {TSiteMatch::smHost, "www.example.com", "https://www.example.com/", "www.example.com",
         true},
        {TSiteMatch::smHost, "www.example.com", "https://m.www.example.com/",
         "m.www.example.com", false},
        {TSiteMatch::smPrefix, "https://www.example.com/blog/", "http://WWW.example.com/blog/x",
         "www.example.com", true},
        {TSiteMatch::smPrefix, "www.example.com/blog/", "https://www.example.com/shop/",
         "www.example.com", false},
        {TSiteMatch::smPrefix, "www.example.com/Blog/", "https://www.example.com/blog/",
         "www.example.com", false},
        {TSiteMatch::smPrefix, "www.example.com/", "", "www.example.com", true},
        {TSiteMatch::smPrefix, "www.example.com/blog/", "", "www.example.com", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Text) + " / " + c.Url + " / " + c.Host);
        const TSiteMatch site{c.Kind, c.Text};
        // Matches is given the result's address and its shown host.
        EXPECT_EQ(site.Matches({c.Url, c.Host}), c.Matches);
    }
}

} // namespace
} // namespace vesk
