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
        {"  Www.Example.COM\t", "Www.Example.COM", false},
        {"sub-1.example.co.uk", "sub-1.example.co.uk", false},
        {"example.com.", "example.com", false},
        {"中文.中国", "中文.中国", false},
        {"bücher.de", "bücher.de", false},
        {"例子。公司", "例子.公司", false}, // the ideographic full stop
        {"xn--fiqs8s.xn--fiqz9s", "xn--fiqs8s.xn--fiqz9s", false},
        {"127.0.0.1", "127.0.0.1", false},
        {"http://x.com/path", "x.com", true},
        {"http://Blocked.net/", "Blocked.net", true},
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
        {"x．com／", "域名不能含有“／”"}, // full-width solidus
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        const TDomainCheck check = CheckDomain(text);
        EXPECT_FALSE(check.Valid) << check.Domain;
        EXPECT_EQ(check.Message, message);
    }
}

} // namespace
} // namespace vesk
