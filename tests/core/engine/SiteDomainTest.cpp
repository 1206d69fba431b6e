// What the site list accepts as a domain, and what it makes of a pasted address.
#include "core/engine/SiteDomain.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(SiteDomainTest, AcceptsHostNamesAndTakesThemOutOfAddresses) {
    struct Case {
        const char* Text;
        const char* Domain;
        bool Note; // a note says the host was taken out of an address
    };
    const Case cases[] = {
        {"example.com", "example.com", false},
        {"  Www.Example.COM\t", "www.example.com", false},
        {"sub-1.example.co.uk", "sub-1.example.co.uk", false},
        {"example.com.", "example.com", false},
        {"中文.中国", "中文.中国", false},
        {"bücher.de", "bücher.de", false},
        {"例子。公司", "例子.公司", false}, // the ideographic full stop
        {"xn--fiqs8s.xn--fiqz9s", "中国.中國", false},
        {"127.0.0.1", "127.0.0.1", false},
        {"http://x.com/path", "x.com", true},
        {"http://Blocked.net/", "blocked.net", true},
        {"https://user:secret@x.com:8080/a?b#c", "x.com", true},
        {" HTTPS://中文.中国/ ", "中文.中国", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        const TDomainCheck check = CheckDomain(c.Text);
        EXPECT_TRUE(check.Valid) << check.Message;
        EXPECT_EQ(check.Domain, c.Domain);
        EXPECT_EQ(!check.Message.empty(), c.Note);
        if (c.Note) {
            EXPECT_EQ(check.Message, std::string("已从地址中取出域名：") + c.Domain);
        }
    }
}

// Anything that is no host name, and above all anything that would change the request that
// is made from it, is refused with the reason.
TEST(SiteDomainTest, RefusesWhatIsNoHostName) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "域名为空"},
        {"   ", "域名为空"},
        {"not a domain", "域名不能含有空格"},
        {"../../etc/passwd", "域名不能含有“/”"},
        {"a#frag.com", "域名不能含有“#”"},
        {"a.com?x=1", "域名不能含有“?”"},
        {"a&b.com", "域名不能含有“&”"},
        {"user@a.com", "域名不能含有“@”"},
        {"a.com/path", "域名不能含有“/”"},
        {"a_b.com", "域名不能含有“_”"},
        {"a.com:80", "域名不能含有“:”"},
        {"a\x01.com", "域名不能含有控制字符"},
        {"a\tb.com", "域名不能含有空格"},
        {"a\xFF.com", "域名含有无法识别的字符"},
        {"localhost", "域名至少要有两段，例如 example.com"},
        {"a..com", "域名中有空的一段（连续的点）"},
        {".a.com", "域名中有空的一段（连续的点）"},
        {"-a.com", "域名的一段不能以“-”开头或结尾"},
        {"a-.com", "域名的一段不能以“-”开头或结尾"},
        {std::string(64, 'a') + ".com", "域名的一段最多 63 个字符"},
        {std::string(40000, 'a'), "域名太长（最多 253 个字符）"},
        {"http:///path", "域名为空"},
        {"x．com／", "域名不能含有“／”（U+FF0F FULLWIDTH SOLIDUS）"},
        {"ab--cd.com", "域名的一段第三、四个字符不能都是“-”（只有国际化域名的编码 xn-- 可以）"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        const TDomainCheck check = CheckDomain(text);
        EXPECT_FALSE(check.Valid) << check.Domain;
        EXPECT_EQ(check.Message, message);
    }
}

// Names that would look like another name, or like nothing: each character that IDNA refuses or
// would drop unseen is refused and named in both languages, and never printed itself; what IDNA
// maps (letter case, full-width forms, xn-- labels) comes out in the one form names are
// compared in, so that look-alikes are one site.
TEST(SiteDomainTest, ChecksAndMapsNamesAsIdnaDefinesThem) {
    struct Case {
        std::string Text;
        std::string Domain; // empty: refused
        std::string Named;  // refused: both messages name this
    };
    const Case cases[] = {
        {"ex\u200Bample.com", "", "U+200B ZERO WIDTH SPACE"},
        {"ex\u202Eample.com", "", "U+202E RIGHT-TO-LEFT OVERRIDE"},
        {"ex\u00ADample.com", "", "U+00AD SOFT HYPHEN"},
        {"ex\uFE0Fample.com", "", "U+FE0F VARIATION SELECTOR-16"},
        {"ex\U000E0041ample.com", "", "U+E0041 TAG LATIN CAPITAL LETTER A"},
        {"a\u200Db.com", "", "U+200D ZERO WIDTH JOINER"},
        {"\u0301example.com", "", "U+0301 COMBINING ACUTE ACCENT"},
        {"shop.\u0301example.com", "", "U+0301 COMBINING ACUTE ACCENT"},
        {"I\u2764\uFE0F.com", "", "U+2764 HEAVY BLACK HEART"},
        {"a\U0001F600.com", "", "U+1F600 GRINNING FACE"},
        {"a\u2100.com", "", "U+2100 ACCOUNT OF"}, // maps to "a/c"
        {"xn--zz.com", "", "xn--zz"},
        {"x.xn--g-qzu.com", "", "xn--g-qzu"}, // decodes to "g㈗", which IDNA maps on
        {"ｅｘａｍｐｌｅ．ｃｏｍ", "example.com", ""},
        {"EXAMPLE.COM", "example.com", ""},
        {"xn--fiqs8s.cn", "中国.cn", ""},
        {"XN--FIQS8S.CN", "中国.cn", ""},
        {"中国.CN", "中国.cn", ""},
        {"Bücher.DE", "bücher.de", ""},
        {"bu\u0308cher.de", "bücher.de", ""}, // a combining mark after its letter
        {"faß.de", "faß.de", ""},
        {"http://ＷＷＷ.Example.com/", "www.example.com", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        const TDomainCheck check = CheckDomain(c.Text);
        if (!c.Domain.empty()) {
            EXPECT_TRUE(check.Valid) << check.English;
            EXPECT_EQ(check.Domain, c.Domain);
            const TDomainCheck again = CheckDomain(check.Domain);
            EXPECT_TRUE(again.Valid && again.Domain == c.Domain) << "mapped once for all";
            continue;
        }
        EXPECT_FALSE(check.Valid) << check.Domain;
        for (const std::string& message : {check.Message, check.English}) {
            EXPECT_NE(message.find(c.Named), std::string::npos) << message;
            for (const char* unseen : {"\u200B", "\u202E", "\u00AD", "\uFE0F", "\u200D"})
                EXPECT_EQ(message.find(unseen), std::string::npos)
                    << "an invisible character is named, not printed";
        }
    }
}

} // namespace
} // namespace vesk
