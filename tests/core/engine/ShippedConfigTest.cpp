// The query definitions the program ships with, against small pages in the form each service
// answers (figures and wording as the services write them).
#include "core/engine/Config.h"
#include "core/engine/PageMatch.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vesk;

namespace {

struct TFigureCase {
    const char* key;
    std::string page;
    std::string figure; // "" when the expression must not match
};

struct TBlockCase {
    const char* key;
    std::string finalUrl;
    std::string page;
};

class ShippedConfig : public ::testing::Test {
protected:
    TConfig config;
    void SetUp() override {
        config.LoadFromFile(std::string(VESK_SOURCE_DIR) + "/data/config.xml");
    }

    const TConfigParam& Definition(const char* Key) {
        const int index = config.IndexOf(Key);
        if (index < 0)
            throw std::runtime_error(std::string("no definition for ") + Key);
        return *config.GetItem(index);
    }
};

const std::string kUtf8Head = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>";

} // namespace

TEST_F(ShippedConfig, EveryDefinitionReadsItsServicesFigure) {
    const TFigureCase cases[] = {
        {"baidu",
         kUtf8Head +
             "site:example.com_百度搜索</title></head><body>"
             "<div class=\"op_site_domain\"><p>该网站共有 <b style=\"color:#333\">2,848</b> "
             "个网页被百度收录</p></div>",
         "2848"},
        {"baidu",
         kUtf8Head + "百度搜索</title></head><body><span class=\"nums_text\">"
                     "百度为您找到相关结果约1,230个</span>",
         "1230"},
        {"baidu", kUtf8Head + "</title></head><body>找到相关结果数约17个", "17"},
        // Markup and spaces between the words and the number; Chinese units.
        {"baidu",
         kUtf8Head + "site:example.com_百度搜索</title></head><body><div class=\"c-span-last\">"
                     "<p><span>该网站共有</span>\n<b>1.2万</b>\n<span>个网页被百度收录</span></p>",
         "12000"},
        {"baidu",
         kUtf8Head + "</title></head><body><span class=\"hint_PIwZX c_font_2AD7M\">"
                     "百度为您找到相关结果约 <em>1,230</em> 个</span>",
         "1230"},
        {"baidu", kUtf8Head + "</title></head><body>百度为您找到相关结果约1亿2345万个", "123450000"},
        {"baidu",
         kUtf8Head + "</title></head><body>该网站共有&nbsp;<b>100,000</b>&nbsp;多个网页被百度收录",
         "100000"},
        {"baiduf",
         kUtf8Head + "domain:example.com_百度搜索</title></head><body>"
                     "<span class=\"nums_text\">百度为您找到相关结果约58,100,000个</span>",
         "58100000"},
        {"google",
         "<!doctype html><html><head><meta content=\"text/html; charset=UTF-8\" "
         "http-equiv=\"Content-Type\"><title>site:example.com - Google Search</title>"
         "<div id=\"result-stats\">About 1,230,000 results<nobr> (0.40 seconds)&nbsp;"
         "</nobr></div>",
         "1230000"},
        {"google",
         "<meta charset=\"UTF-8\"><div id=\"result-stats\">1 result<nobr> (0.21 "
         "seconds)</nobr></div>",
         "1"},
        {"google",
         "<meta charset=\"UTF-8\"><div id=\"result-stats\">About 25,150,000,000 results<nobr> "
         "(0.52 seconds)&nbsp;</nobr></div>",
         "25150000000"},
        {"google",
         "<meta charset=\"UTF-8\"><div id=\"result-stats\">Page 2 of about 1,230 results<nobr> "
         "(0.33 seconds)&nbsp;</nobr></div>",
         "1230"},
        // The older page.
        {"google",
         "<meta charset=\"UTF-8\"><div class=\"sd\" id=\"resultStats\">About 9,420 results"
         "<nobr> (0.17 seconds)&nbsp;</nobr></div>",
         "9420"},
        {"alexa",
         "{\"ranks\": [{\"date\": \"2024-05-01\", \"rank\": 123}, {\"date\": "
         "\"2024-04-30\", \"rank\": 125}], \"domain\": \"example.com\"}",
         "123"},
        {"alexa", "{\"ranks\":[],\"domain\":\"unknown.example\"}", ""},
        {"sogou",
         kUtf8Head + "site:example.com - 搜狗搜索</title></head><body>"
                     "<p class=\"num-tips\">搜狗已为您找到约37,020条相关结果</p>",
         "37020"},
        {"sogou", kUtf8Head + "</title></head><body>找到约37,020条结果", "37020"},
        {"sogou",
         kUtf8Head + "</title></head><body><p class=\"num-tips\">搜狗已为您找到约 <span>3.7万"
                     "</span> 条相关结果</p>",
         "37000"},
        {"sogouf",
         kUtf8Head + "\"example.com\" - 搜狗搜索</title></head><body>"
                     "<p class=\"num-tips\">搜狗已为您找到约512条相关结果</p>",
         "512"},
    };
    for (const TFigureCase& c : cases) {
        const TRegExpr ex(Definition(c.key).Ex());
        std::string group;
        const bool matched = ex.Match(DecodePage(c.page), &group);
        EXPECT_EQ(matched, !c.figure.empty()) << c.key << ": " << c.page;
        if (matched) {
            EXPECT_EQ(CleanNumber(group), c.figure) << c.key;
        }
        // A results page is never taken for a refusal.
        EXPECT_FALSE(TRegExpr(Definition(c.key).Block()).Match(DecodePage(c.page))) << c.key;
    }
}

// An ordinary results page links to the login hosts and may quote any text in its snippets;
// none of that is a refusal.
TEST_F(ShippedConfig, OrdinaryResultsPagesAreNotRefusals) {
    const std::string baidu =
        kUtf8Head + "site:example.com_百度搜索</title></head><body>"
                    "<a href=\"https://passport.baidu.com/v2/?login&tpl=mn\" name=\"tj_login\">"
                    "登录</a><a href=\"https://wappass.baidu.com/passport/?login\">手机登录</a>"
                    "<span class=\"nums_text\">百度为您找到相关结果约1,230个</span>"
                    "<div class=\"c-abstract\">请输入验证码后继续。网络不给力，请稍后重试</div>";
    for (const char* key : {"baidu", "baiduf"})
        EXPECT_FALSE(TRegExpr(Definition(key).Block()).Match(DecodePage(baidu))) << key;
    const std::string sogou =
        kUtf8Head + "site:example.com - 搜狗搜索</title></head><body>"
                    "<a href=\"https://example.com/antispider/help\">antispider</a>"
                    "<p class=\"num-tips\">搜狗已为您找到约512条相关结果</p>";
    EXPECT_FALSE(TRegExpr(Definition("sogou").Block()).Match(DecodePage(sogou)));
    const std::string google =
        "<meta charset=\"UTF-8\"><div id=\"result-stats\">About 12 results</div>"
        "<a href=\"https://example.com/sorry/we-moved\">We moved</a>";
    EXPECT_FALSE(TRegExpr(Definition("google").Block()).Match(DecodePage(google)));
}

// Google drops its count from some answers (the basic page for clients without JavaScript): a
// page without a count is a failure unless it says that nothing was found.
TEST_F(ShippedConfig, AGooglePageWithoutACountIsNoZero) {
    const TConfigParam& google = Definition("google");
    const TRegExpr ex(google.Ex());
    const TRegExpr zero(google.Zero());
    const std::string basic = "<meta charset=\"UTF-8\"><title>site:example.com - Google Search"
                              "</title><div class=\"kCrYT\"><a href=\"/url?q=https://example.com/\">"
                              "Example Domain</a></div>";
    EXPECT_FALSE(ex.Match(DecodePage(basic)));
    EXPECT_FALSE(zero.Match(DecodePage(basic)));
    const std::string none = "<meta charset=\"UTF-8\"><div id=\"topstuff\"><p>Your search - "
                             "<b>site:unknown.example</b> - did not match any documents.</p>";
    EXPECT_FALSE(ex.Match(DecodePage(none)));
    EXPECT_TRUE(zero.Match(DecodePage(none)));
}

TEST_F(ShippedConfig, BlockExpressionsRecogniseRefusals) {
    const TBlockCase cases[] = {
        {"baidu", "https://wappass.baidu.com/static/captcha/tuxing.html?ak=x&backurl=y", ""},
        {"baidu", "https://www.baidu.com/s?wd=site%3Aexample.com",
         kUtf8Head + "百度安全验证</title></head><body>请完成下方验证后继续操作"},
        {"baiduf", "https://www.baidu.com/s",
         kUtf8Head + "百度安全验证</title></head><body><div class=\"timeout-title\">网络不给力，"
                     "请稍后重试</div><script src=\"https://ppui-static-wap.cdn.bcebos.com/static/"
                     "touch/js/mkdjump_v2_21d1ae1.js\"></script>"},
        {"google", "https://www.google.com/sorry/index?continue=https://www.google.com/search", ""},
        {"google", "https://www.google.com/search?q=site%3Aexample.com",
         "<noscript><meta content=\"0;url=/httpservice/retry/enablejs?sei=x\" "
         "http-equiv=\"refresh\"></noscript>"},
        {"google", "https://www.google.com/search",
         "Our systems have detected unusual traffic from your computer network."},
        {"alexa", "https://tranco-list.eu/api/ranks/domain/example.com",
         "<html><title>429 Too Many Requests</title></html>"},
        {"sogou", "https://www.sogou.com/antispider/?from=%2Fweb%3Fquery%3Dsite", ""},
        {"sogou", "https://www.sogou.com/web?query=site%3Aexample.com",
         kUtf8Head + "搜狗搜索</title></head><body><p>您的访问过于频繁，请稍后再试</p>"},
        {"sogou", "https://www.sogou.com/web?query=site%3Aexample.com",
         kUtf8Head + "</title></head><body><form name=\"authform\"><img id=\"seccodeImage\" "
                     "src=\"util/seccode.php\"><input type=\"text\" name=\"c\" "
                     "id=\"seccodeInput\"></form>"},
        {"sogouf", "https://www.sogou.com/web",
         kUtf8Head + "</title>检测到您网络中存在异常访问，请输入验证码"},
    };
    for (const TBlockCase& c : cases) {
        const TRegExpr block(Definition(c.key).Block());
        EXPECT_TRUE(block.Match(c.finalUrl) || block.Match(DecodePage(c.page)))
            << c.key << ": " << c.finalUrl << " " << c.page;
    }
}

TEST_F(ShippedConfig, TemplatesExpandAndRetiredMetricsHaveNoDefinition) {
    EXPECT_EQ(FormatUrl(Definition("baidu").Url(), "example.com"),
              "https://www.baidu.com/s?wd=site%3Aexample.com&rn=10&ie=utf-8");
    EXPECT_EQ(FormatUrl(Definition("google").Url(), "example.com"),
              "https://www.google.com/search?q=site%3Aexample.com&hl=en");
    EXPECT_EQ(FormatUrl(Definition("sogouf").Url(), "example.com"),
              "https://www.sogou.com/web?query=%22example.com%22");
    EXPECT_EQ(FormatUrl(Definition("alexa").Url(), "example.com"),
              "https://tranco-list.eu/api/ranks/domain/example.com");
    for (const char* key : {"baiduf", "sogou"})
        EXPECT_NO_THROW(FormatUrl(Definition(key).Url(), "example.com")) << key;
    for (const char* key : {"baidulast", "googlef", "googlepr"})
        EXPECT_EQ(config.IndexOf(key), -1) << key;
}

// Every service the shipped definitions query is paced: a run of a few hundred sites must not
// fire at a search service as fast as the workers go.
TEST_F(ShippedConfig, EveryQueriedHostIsPaced) {
    for (int i = 0; i < config.Count(); ++i) {
        const std::string host = UrlHost(FormatUrl(config.GetItem(i)->Url(), "example.com"));
        SCOPED_TRACE(host);
        const auto settings =
            std::find_if(config.Hosts().begin(), config.Hosts().end(),
                         [&](const THostSettings& h) { return h.Name == host; });
        ASSERT_NE(settings, config.Hosts().end());
        EXPECT_GE(settings->Interval, 1000);
    }
}
