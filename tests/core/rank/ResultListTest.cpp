// The shipped rank definitions against small result pages in each engine's own structure
// (pages/), and the reading of result lists at the sizes the HTTP client lets through.
#include "core/rank/ResultList.h"
#include "core/app/Helpers.h"
#include "core/engine/Config.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>

namespace vesk {
namespace {

std::string Page(const std::string& AName) {
    const std::string body =
        test::ReadFile(std::string(VESK_SOURCE_DIR) + "/tests/core/rank/pages/" + AName);
    return DecodePage(body, "text/html");
}

class ShippedRanks : public ::testing::Test {
protected:
    TConfig config;
    void SetUp() override {
        config.LoadFromFile(std::string(VESK_SOURCE_DIR) + "/data/config.xml");
    }

    TResultList Read(const char* AEngine, const std::string& AFile,
                     const std::string& AFinalUrl = "https://search.example/") {
        const TRankDefinition* definition = config.FindRank(AEngine);
        if (!definition)
            throw std::runtime_error(std::string("no rank definition for ") + AEngine);
        return TResultReader(*definition).Read(Page(AFile), AFinalUrl);
    }
};

struct TExpected {
    std::optional<std::string> Url;
    std::string Host;
};

TEST_F(ShippedRanks, EachEngineListsItsOrganicResultsInOrder) {
    struct TCase {
        const char* Engine;
        const char* File;
        std::vector<TExpected> Results;
        size_t Skipped; // ads, boxes and wrappers left out
    };
    const TCase cases[] = {
        // An ad, a video box, a result without its mu address (read by the shown address, not
        // by the baidu.com/link redirect), a Baike box whose mu is no address, an escaped &.
        {"baidu", "baidu.html",
         {{"https://www.alpha-tea.com/about/", "www.alpha-tea.com"},
          {std::nullopt, "www.beta-cha.cn"},
          {std::nullopt, "baike.baidu.com"},
          {"https://Gamma.Example.org/tea/list.html?a=1&b=2", "gamma.example.org"}},
         2},
        // The mobile page keeps the address in the result's data-log, slashes escaped.
        {"baidu", "baidu-mobile.html",
         {{"https://m.alpha-tea.com/", "m.alpha-tea.com"},
          {"https://beta-cha.cn/zhishi/1.html", "beta-cha.cn"}},
         0},
        // Relative and absolute /link redirects read by the shown address; an older result
        // that links straight to its page; an ad and an image box; related searches after
        // the list.
        {"sogou", "sogou.html",
         {{std::nullopt, "www.alpha-tea.com"},
          {"http://www.beta-cha.cn/zhishi/", "www.beta-cha.cn"},
          {std::nullopt, "gamma.example.org"}},
         2},
        {"360", "360.html",
         {{"https://www.alpha-tea.com/", "www.alpha-tea.com"}, {std::nullopt, "www.beta-cha.cn"}},
         2},
        // Ads above and below, "People also ask" between, sitelinks under the first result, a
        // ck/a redirect read by its cite.
        {"bing", "bing.html",
         {{"https://www.alpha-tea.com/green/", "www.alpha-tea.com"},
          {std::nullopt, "beta-cha.cn"},
          {"https://gamma.example.org/tea", "gamma.example.org"}},
         3},
        // Ads, "People also ask" and related searches; each result inside its wrapper.
        {"google", "google.html",
         {{"https://www.alpha-tea.com/green/", "www.alpha-tea.com"},
          {"https://beta-cha.cn/zhishi/green.html", "beta-cha.cn"}},
         3},
        // The page for clients without JavaScript: /url?q= links, one percent-encoded.
        {"google", "google-basic.html",
         {{"https://www.alpha-tea.com/green/", "www.alpha-tea.com"},
          {"https://beta-cha.cn/zhishi/", "beta-cha.cn"}},
         1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const TResultList list = Read(c.Engine, c.File);
        ASSERT_EQ(list.Kind, TResultList::rlRead) << list.Reason;
        std::string hosts;
        for (const TRankResult& result : list.Results)
            hosts += result.Host + " ";
        ASSERT_EQ(list.Results.size(), c.Results.size()) << hosts;
        // Each result's block follows the one before and names its host.
        const std::string page = Page(c.File);
        size_t previousEnd = 0;
        for (size_t i = 0; i < c.Results.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const TRankResult& result = list.Results[i];
            EXPECT_EQ(result.Url, c.Results[i].Url.value_or(""));
            EXPECT_EQ(result.Host, c.Results[i].Host);
            EXPECT_LE(previousEnd, result.Block.Start);
            ASSERT_LT(result.Block.Start, result.Block.End);
            ASSERT_LE(result.Block.End, page.size());
            EXPECT_NE(
                LowerAscii(page.substr(result.Block.Start, result.Block.End - result.Block.Start))
                    .find(result.Host),
                std::string::npos);
            previousEnd = result.Block.End;
        }
        EXPECT_EQ(list.Skipped, c.Skipped);
    }
}

// A result list Bing really answered (tests/fixtures/README.md): its six organic results in
// order, each by its title's link (not the translation link beside it); the ads above and
// below and the two boxes are left out, the pager ends the list.
TEST_F(ShippedRanks, BingReadsARealResultPageInOrder) {
    const std::string page = test::ReadFile(std::string(VESK_SOURCE_DIR) +
                                            "/tests/fixtures/bing-kaffeemaschine.html");
    const TResultList list = TResultReader(*config.FindRank("bing"))
                                 .Read(DecodePage(page, "text/html"),
                                       "https://www.bing.com/search?q=kaffeemaschine+kaufen");
    ASSERT_EQ(list.Kind, TResultList::rlRead) << list.Reason;
    const std::vector<TExpected> expected = {
        {"https://www.fust.ch/de/r/kuechengeraete/kaffeemaschinen-und-teemaschinen-10.html",
         "www.fust.ch"},
        {"https://www.mediamarkt.ch/de/category/_kaffeemaschinen-680832.html",
         "www.mediamarkt.ch"},
        {"https://www.melectronics.ch/de/c/1461530678/haushalt/kaffeemaschinen",
         "www.melectronics.ch"},
        {"https://ch.jura.com/de", "ch.jura.com"},
        {"https://www.amazon.de/Kaffeemaschinen/b?node=13909971", "www.amazon.de"},
        {"https://www.ricardo.ch/de/c/kaffee-und-espressomaschinen-40381/", "www.ricardo.ch"},
    };
    ASSERT_EQ(list.Results.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(list.Results[i].Url, expected[i].Url.value_or(""));
        EXPECT_EQ(list.Results[i].Host, expected[i].Host);
    }
    EXPECT_EQ(list.Skipped, 4u);
}

TEST_F(ShippedRanks, PagesWithoutAListAreNoResultsBlockedOrAFailure) {
    struct TCase {
        const char* Engine;
        const char* File;
        const char* FinalUrl;
        TResultList::TKind Kind;
        const char* Reason;
    };
    const TCase cases[] = {
        {"baidu", "baidu-none.html", "https://www.baidu.com/s?wd=x", TResultList::rlNoResults, ""},
        {"bing", "bing-none.html", "https://www.bing.com/search?q=x", TResultList::rlNoResults,
         ""},
        {"baidu", "baidu-blocked.html", "https://www.baidu.com/s?wd=x", TResultList::rlBlocked,
         "blocked: https://www.baidu.com/s?wd=x"},
        // A result page answered from the captcha address is blocked whatever it holds.
        {"baidu", "baidu.html", "https://wappass.baidu.com/static/captcha/tuxing.html",
         TResultList::rlBlocked, "blocked: https://wappass.baidu.com/static/captcha/tuxing.html"},
        // Markup the definition does not know: never "not found".
        {"baidu", "baidu-changed.html", "https://www.baidu.com/s?wd=x", TResultList::rlFailed,
         "no results list on the page"},
        {"bing", "bing-changed.html", "https://www.bing.com/search?q=x", TResultList::rlFailed,
         "no results list on the page"},
        // Another engine's page is no list of this one.
        {"google", "baidu-none.html", "https://www.google.com/search?q=x", TResultList::rlFailed,
         "no results list on the page"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Engine) + " " + c.File);
        const TResultList list = Read(c.Engine, c.File, c.FinalUrl);
        EXPECT_EQ(list.Kind, c.Kind);
        EXPECT_EQ(list.Reason, c.Reason);
        EXPECT_TRUE(list.Results.empty());
    }
}

// The largest body the HTTP client accepts (16 MB), holding tens of thousands of results.
TEST(ResultListTest, AListOfThousandsOfResultsOnAPageOfSixteenMegabytes) {
    TRankDefinition definition;
    definition.Results = R"(<li class="r")";
    definition.Target = R"x(<a href="([^"]+)")x";
    definition.Skip = R"(^<li class="r" data-ad)";
    std::string page = "<html><body><ol>";
    int written = 0;
    while (page.size() < 16 * 1024 * 1024 - 200) {
        ++written;
        page += written % 100 == 0 ? R"(<li class="r" data-ad><a href="https://ad.example/">)"
                                   : "<li class=\"r\"><a href=\"https://www.site" +
                                         std::to_string(written) + ".example/page\">";
        page += "A result with its snippet text, long enough to be like a real one.</a></li>\n";
    }
    const TResultList list = TResultReader(definition).Read(page, "https://search.example/");
    ASSERT_EQ(list.Kind, TResultList::rlRead);
    EXPECT_EQ(list.Skipped, static_cast<size_t>(written / 100));
    ASSERT_EQ(list.Results.size(), static_cast<size_t>(written - written / 100));
    EXPECT_GT(list.Results.size(), 100'000u);
    EXPECT_EQ(list.Results.front().Host, "www.site1.example");
    EXPECT_EQ(list.Results[98].Host, "www.site99.example");
    EXPECT_EQ(list.Results[99].Host, "www.site101.example");
    const int last = written % 100 == 0 ? written - 1 : written;
    EXPECT_EQ(list.Results.back().Url,
              "https://www.site" + std::to_string(last) + ".example/page");
}

TEST(ResultListTest, TheShownHostIsTheFirstHostNameOfTheText) {
    const std::pair<const char*, const char*> cases[] = {
        {"www.Example.com/news/1.html", "www.example.com"},
        {"https://beta.cn › zhishi › green", "beta.cn"},
        {"<span>http://a.example.org</span><span> › x</span>", "a.example.org"},
        {"&nbsp; shop.example.com/&nbsp;-&nbsp;2024-1-1", "shop.example.com"},
        {"example.com.", "example.com"},
        {"百度百科", ""},
        {"Wikipedia", ""},
        {"", ""},
    };
    for (const auto& [text, host] : cases)
        EXPECT_EQ(ShownHost(text), host) << text;
}

} // namespace
} // namespace vesk
