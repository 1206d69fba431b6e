#include "core/engine/PageMatch.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// "收录约" in GBK.
const std::string kGbkShoulu = "\xCA\xD5\xC2\xBC\xD4\xBC";

TEST(PageMatchTest, FormatUrlPutsTheDomainIn) {
    struct Case {
        const char* Template;
        const char* Expected; // nullptr: the expansion fails
    };
    const Case cases[] = {
        {"http://s/?q=site:%s", "http://s/?q=site:a.com"},
        {"http://s/?q=site%%3A%s&x=1", "http://s/?q=site%3Aa.com&x=1"},
        {"http://s/fixed", "http://s/fixed"},
        {"%0:s|%0:s", "a.com|a.com"},
        {"[%7s][%-7s][%.1s]", nullptr}, // three arguments asked for
        {"[%7s]", "[  a.com]"},
        {"[%-7.3S]", "[a.c    ]"},
        {"%s and %s", nullptr},
        {"http://s/?q=site%3A%s", nullptr}, // single percent of an encoded character
        {"http://s/?q=%2Fx", nullptr},
        {"%d", nullptr},
        {"%1:s", nullptr},
        {"%*s", nullptr},
        {"100%", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Template);
        if (c.Expected)
            EXPECT_EQ(FormatUrl(c.Template, "a.com"), c.Expected);
        else
            EXPECT_THROW(FormatUrl(c.Template, "a.com"), EFormatError);
    }
}

TEST(PageMatchTest, DecodePageChoosesTheEncodingByAnyUtf8Mention) {
    struct Case {
        const char* Name;
        std::string Body;
        std::string Expected;
    };
    const Case cases[] = {
        {"legacy page", "<p>" + kGbkShoulu + "1</p>\n", "<p>收录约1</p>\n"},
        {"utf-8 page, lines joined with CR LF", "<meta charset=\"utf-8\">\n收录\r\n约\r1",
         "<meta charset=\"utf-8\">\r\n收录\r\n约\r\n1\r\n"},
        {"mention in the visible text, any case", "text Utf-8 \xD6\xD0", // "中" in GBK
         "text Utf-8 \xEF\xBF\xBD\xEF\xBF\xBD\r\n"},
        {"byte-order mark skipped, final break adds no line", "\xEF\xBB\xBF<p>UTF-8 x\n\n",
         "<p>UTF-8 x\r\n\r\n"},
        {"invalid bytes become U+FFFD", "utf-8 \xFF 收录 1,2", "utf-8 \xEF\xBF\xBD 收录 1,2\r\n"},
        // After a legacy lead byte the "U" is a trail byte: the text holds no "UTF-8".
        {"bytes of utf-8 inside a legacy character", "\x81UTF-8 \xD6\xD0",
         "\xE4\xB9\x81"
         "TF-8 中"},
        {"utf-8 right after a whole legacy character", "\xD6\xD0utf-8\n",
         "\xEF\xBF\xBD\xEF\xBF\xBDutf-8\r\n"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DecodePage(c.Body), c.Expected);
    }
    // A UTF-8 page that never names its encoding is read with the legacy code page.
    EXPECT_EQ(DecodePage("收录").find("收录"), std::string::npos);
}

// The header's charset first, then a byte-order mark, then the page's own declaration; only
// then the "utf-8 anywhere" rule.
TEST(PageMatchTest, DecodePageTakesTheDeclaredCharsetFirst) {
    const std::string gbkScript = "<script>var c='utf-8';</script><p>" + kGbkShoulu + "</p>";
    struct Case {
        const char* Name;
        std::string Body;
        std::string ContentType;
        std::string Expected;
    };
    const Case cases[] = {
        {"header names GBK; the script's utf-8 does not count", gbkScript,
         "text/html; charset=GBK", "<script>var c='utf-8';</script><p>收录约</p>"},
        {"header names utf-8", "收录\n", "text/html;charset=\"UTF-8\"", "收录\r\n"},
        {"meta charset", "<meta charset=gb2312>" + gbkScript, "text/html",
         "<meta charset=gb2312><script>var c='utf-8';</script><p>收录约</p>"},
        {"meta http-equiv", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=gbk\">" +
                                gbkScript,
         "", "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=gbk\"><script>"
             "var c='utf-8';</script><p>收录约</p>"},
        {"an unknown header charset falls to the page's", "<meta charset='utf-8'>收录",
         "text/html; charset=x-nonsense", "<meta charset='utf-8'>收录\r\n"},
        {"UTF-16 with its mark", std::string("\xFF\xFE\x36\x65\x55\x5F", 6), "", "收录"},
        {"JSON is UTF-8", "{\"t\":\"收录\"}", "application/json", "{\"t\":\"收录\"}\r\n"},
        {"nothing declared: the old rule", "<p>" + kGbkShoulu + "</p>", "text/html",
         "<p>收录约</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DecodePage(c.Body, c.ContentType), c.Expected);
    }
    // A declaration beyond the page's first 64 KB is not looked for.
    const std::string late = std::string(70000, ' ') + "<meta charset=\"utf-8\">" + kGbkShoulu;
    EXPECT_EQ(DecodePage(late, "text/html").find("收录约"), std::string::npos);
}

TEST(PageMatchTest, CleanNumberReadsDigitsAndChineseUnits) {
    const std::pair<const char*, const char*> cases[] = {
        // Without units: the ASCII digits.
        {"1,234", "1234"},
        {"12.5", "125"},
        {"-3", "3"},
        {"约 1 234 个", "1234"},
        {"１２３", ""},
        {"", ""},
        {"abc", ""},
        {"12345678901", "12345678901"},
        // With 万 (10^4) and 亿 (10^8).
        {"1.2万", "12000"},
        {"约1.2万个", "12000"},
        {"3亿", "300000000"},
        {"1亿2345万", "123450000"},
        {"1亿2,345万", "123450000"},
        {"12万3456", "123456"},
        {"1,234万", "12340000"},
        {"2.51亿", "251000000"},
        {"0.00001万", "0"},
        {"万", ""},
        {"251.5亿", "25150000000"},
        {"1萬", "10000"},
    };
    for (const auto& [text, digits] : cases)
        EXPECT_EQ(CleanNumber(text), digits) << text;
    // Fractions longer than the arithmetic holds, leading zeros included: the digits that
    // cannot change the count of whole units are dropped.
    const std::string zeros(150, '0');
    const std::string nines(40, '9');
    const std::pair<std::string, const char*> longFractions[] = {
        {"0." + zeros + "5万", "0"},
        {"1." + zeros + "9亿", "100000000"},
        {"0." + nines + "亿", "99999999"},
        {"2." + nines + "万3", "30002"},
    };
    for (const auto& [text, digits] : longFractions)
        EXPECT_EQ(CleanNumber(text), digits) << text;
    // Far beyond any figure: still more digits than 64 bits hold, so it is refused as too large.
    EXPECT_GT(CleanNumber("99999999999999999999亿").size(), 19u);
}

TEST(PageMatchTest, RegExprMatchesInUtfModeWithAnyNewline) {
    std::string group;
    EXPECT_TRUE(TRegExpr("收录约([\\d,]+)").Match("找到收录约1,234,567个", &group));
    EXPECT_EQ(group, "1,234,567");
    // UTF mode: "." is one character, not one byte.
    EXPECT_TRUE(TRegExpr("^(.)$").Match("中", &group));
    EXPECT_EQ(group, "中");
    // Any newline sequence ends a line: "$" before a final CR LF, "." stops at CR.
    EXPECT_TRUE(TRegExpr("x(\\d+)$").Match("x12\r\n", &group));
    EXPECT_EQ(group, "12");
    EXPECT_FALSE(TRegExpr("a.b").Match("a\rb"));
    // Case-sensitive; no match.
    EXPECT_FALSE(TRegExpr("ABC").Match("abc"));
    // An empty match is rejected: the first non-empty one counts.
    EXPECT_TRUE(TRegExpr("(\\d*)").Match("abc 12", &group));
    EXPECT_EQ(group, "12");
    EXPECT_FALSE(TRegExpr("z*").Match("abc"));
    // No group, or a group that took no part: matched with an empty capture.
    group = "stale";
    EXPECT_TRUE(TRegExpr("abc").Match("xabcx", &group));
    EXPECT_EQ(group, "");
    EXPECT_TRUE(TRegExpr("a(x)?b").Match("ab", &group));
    EXPECT_EQ(group, "");
}

TEST(PageMatchTest, RegExprChecksTheSubjectUnlessToldItIsValid) {
    std::string group;
    EXPECT_THROW(TRegExpr("b(\\d)").Match("a\xFF b1"), ERegExprError);
    EXPECT_TRUE(TRegExpr("收录(\\d)").Match("网站收录1", &group, true));
    EXPECT_EQ(group, "1");
}

// A legitimate expression that needs more than the JIT's default stack on a large page still
// matches; one that backtracks without end fails with a reason instead of hanging.
TEST(PageMatchTest, LargePagesMatchAndRunawayExpressionsFail) {
    const std::string page = std::string(300000, 'a') + "c";
    std::string group;
    EXPECT_TRUE(TRegExpr("^(?:(a)|b)*c").Match(page, &group, true));
    EXPECT_EQ(group, "a");
    try {
        TRegExpr("^(a+)+$").Match(std::string(40, 'a') + "b", nullptr, true);
        FAIL() << "no error";
    } catch (const ERegExprError& e) {
        EXPECT_STREQ(e.what(), "expression too costly");
    }
}

TEST(PageMatchTest, FaultyExpressionsRaise) {
    EXPECT_THROW(TRegExpr("(\\d+"), ERegExprError);
    EXPECT_THROW(TRegExpr(""), ERegExprError);
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

TEST(PageMatchTest, DecodingTellsWhichRuleChoseTheCharacterSet) {
    const struct {
        std::string Body;
        std::string ContentType;
        std::string Decision;
    } cases[] = {
        {"<p>x</p>", "text/html; charset=GBK", "gbk, from the Content-Type header"},
        {"{\"rank\": 1}", "application/json", "utf-8, from the Content-Type header"},
        {"\xEF\xBB\xBF<p>x</p>", "text/html", "UTF-8, from the byte-order mark"},
        {std::string("\xFF\xFE<\0p\0>\0", 8), "", "UTF-16, from the byte-order mark"},
        {"<meta charset=\"gb2312\"><p>x</p>", "text/html", "gb2312, declared in the page"},
        {"<p>x</p>", "", "GB18030: nothing declared"},
        {"<p>UTF-8 x</p>", "", "UTF-8: nothing declared, \"utf-8\" appears in the page"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Decision);
        std::string decision;
        DecodePage(c.Body, c.ContentType, &decision);
        EXPECT_EQ(decision, c.Decision);
    }
}

} // namespace
} // namespace vesk
