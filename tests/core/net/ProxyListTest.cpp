#include "core/net/ProxyList.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(ProxyListTest, AddressesKeepTheLoginApartAndNeverShowThePassword) {
    struct TCase {
        const char* Line;
        const char* Url;
        const char* User;
        const char* Password;
        const char* Display;
    };
    for (const TCase c : {
             TCase{"http://10.0.0.1:8080", "http://10.0.0.1:8080", "", "", "http://10.0.0.1:8080"},
             TCase{"  HTTPS://proxy.example.com  ", "https://proxy.example.com", "", "",
                   "https://proxy.example.com"},
             TCase{"socks5://alice:se%3Acret%40x@127.0.0.1:1080/", "socks5://127.0.0.1:1080",
                   "alice", "se:cret@x", "socks5://alice@127.0.0.1:1080"},
             TCase{"socks5h://bob:p@ss@[::1]:9050", "socks5h://[::1]:9050", "bob", "p@ss",
                   "socks5h://bob@[::1]:9050"},
         }) {
        SCOPED_TRACE(c.Line);
        const TProxy proxy = ParseProxy(c.Line);
        EXPECT_EQ(proxy.Url, c.Url);
        EXPECT_EQ(proxy.User, c.User);
        EXPECT_EQ(proxy.Password, c.Password);
        EXPECT_EQ(proxy.Display(), c.Display);
    }
}

TEST(ProxyListTest, FaultyAddressesAreRefusedWithoutEchoingTheLogin) {
    for (const char* line :
         {"10.0.0.1:8080", "ftp://10.0.0.1", "http://", "http://host:0", "http://host:65536",
          "http://host:80x", "http://host/path", "http://:secret@host", "http://u:bad%zz@host",
          "http://ho st", "socks5://[::1"}) {
        SCOPED_TRACE(line);
        try {
            ParseProxy(line);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("bad%zz"), std::string::npos) << e.what();
        }
    }
}

// A name the name system cannot hold never resolves; a line of megabytes is refused without
// being quoted.
TEST(ProxyListTest, HostsLongerThanTheNameSystemAllowsAreRefused) {
    const std::string label(63, 'a');
    struct TCase {
        std::string Host;
        std::string Refusal; // empty: accepted
    };
    for (const TCase& c : {
             TCase{label + "." + label + "." + label + "." + std::string(61, 'b'), ""},
             TCase{label + "." + label + "." + label + "." + std::string(62, 'b'),
                   "host name longer than 253 characters"},
             TCase{std::string(1024 * 1024, 'x'), "host name longer than 253 characters"},
             TCase{"www." + label + "a.example", "a part of the host name between dots is "
                                                 "longer than 63 characters"},
             TCase{"[" + std::string(100000, ':') + "]", "bad IPv6 address"},
             TCase{"[1:2]", "bad IPv6 address"},
             TCase{"[2001:db8::10.0.0.1]", ""},
         }) {
        SCOPED_TRACE(c.Host.substr(0, 80));
        try {
            const TProxy proxy = ParseProxy("http://" + c.Host + ":8080");
            EXPECT_EQ(c.Refusal, "") << "accepted";
            EXPECT_EQ(proxy.Url, "http://" + c.Host + ":8080");
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.Refusal);
        }
    }
}

TEST(ProxyListTest, FileSkipsCommentsAndNamesTheLineOfAFault) {
    test::TempDir dir;
    const std::string file = dir.Path() + "proxies.txt";
    EXPECT_TRUE(LoadProxyFile(file).empty()); // no file: direct

    test::WriteFile(file, "\xEF\xBB\xBF# office proxies\r\n\r\nhttp://a:1\r\n  # spare\n"
                          "socks5h://u:pw@b:2\n");
    const std::vector<TProxy> proxies = LoadProxyFile(file);
    ASSERT_EQ(proxies.size(), 2u);
    EXPECT_EQ(proxies[0].Url, "http://a:1");
    EXPECT_EQ(proxies[1].Display(), "socks5h://u@b:2");

    test::WriteFile(file, "http://a:1\nsocks4://u:topsecret@b:2\n");
    try {
        LoadProxyFile(file);
        ADD_FAILURE() << "accepted";
    } catch (const EProxyFileError& e) {
        EXPECT_EQ(std::string(e.what()), file + " line 2: unknown scheme 'socks4' (use http, "
                                                "https, socks5 or socks5h)");
    }

    // Every faulty line is named, not only the first.
    test::WriteFile(file, "http://a:1\nproxy.example\nhttp://b:2\nhttp://c:99999\n");
    try {
        LoadProxyFile(file);
        ADD_FAILURE() << "accepted";
    } catch (const EProxyFileError& e) {
        const std::vector<std::string> named{
            file + " line 2: no scheme (write http://, https://, socks5:// or socks5h://)",
            file + " line 4: bad port"};
        EXPECT_EQ(e.Problems(), named);
        EXPECT_EQ(std::string(e.what()), named[0] + "\n" + named[1]);
    }
}

} // namespace
} // namespace vesk
