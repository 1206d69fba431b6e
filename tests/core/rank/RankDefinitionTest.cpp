// Rank definitions: what a <rank> element gives, its faults, and the addresses of its pages.
#include "core/engine/Config.h"
#include "core/rank/Keyword.h"
#include "core/rank/RankDefinition.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace vesk {
namespace {

// Parses AElement and reads its root element as a rank definition. A parse failure only marks the
// test failed, while an invalid_argument from ReadRankDefinition reaches the caller.
TRankDefinition FromXml(const std::string& AElement) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(AElement.c_str()));
    return ReadRankDefinition(doc.document_element());
}

TEST(RankDefinitionTest, TheShippedDefinitionsAskForEachPageOfAKeyword) {
    TConfig config;
    config.LoadFromFile(std::string(VESK_SOURCE_DIR) + "/data/config.xml");
    struct TCase {
        const char* Engine;
        std::string Page1;
        std::string Page3;
    };
    // Pages 1 and 3 show each engine's paging. Baidu and google take a zero-based result offset
    // (0, then 20), bing a one-based one (1, then 21), and sogou and 360 the page number itself.
    // The keyword's space is written as "+".
    const TCase cases[] = {
        {"baidu", "https://www.baidu.com/s?wd=%E7%BB%BF%E8%8C%B6+tea&pn=0&rn=10&ie=utf-8",
         "https://www.baidu.com/s?wd=%E7%BB%BF%E8%8C%B6+tea&pn=20&rn=10&ie=utf-8"},
        {"sogou", "https://www.sogou.com/web?query=%E7%BB%BF%E8%8C%B6+tea&page=1&ie=utf8",
         "https://www.sogou.com/web?query=%E7%BB%BF%E8%8C%B6+tea&page=3&ie=utf8"},
        {"360", "https://www.so.com/s?q=%E7%BB%BF%E8%8C%B6+tea&pn=1",
         "https://www.so.com/s?q=%E7%BB%BF%E8%8C%B6+tea&pn=3"},
        {"bing", "https://www.bing.com/search?q=%E7%BB%BF%E8%8C%B6+tea&first=1",
         "https://www.bing.com/search?q=%E7%BB%BF%E8%8C%B6+tea&first=21"},
        {"google", "https://www.google.com/search?q=%E7%BB%BF%E8%8C%B6+tea&start=0&hl=en",
         "https://www.google.com/search?q=%E7%BB%BF%E8%8C%B6+tea&start=20&hl=en"},
    };
    // Exactly the engines of this table are shipped, so each further definition needs a case here.
    ASSERT_EQ(config.RankDefinitions().size(), std::size(cases));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Engine);
        const TRankDefinition* definition = config.FindRank(c.Engine);
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(RankUrl(*definition, "绿茶 tea", 1), c.Page1);
        EXPECT_EQ(RankUrl(*definition, "绿茶 tea", 3), c.Page3);
        EXPECT_EQ(definition->Depth, 5); // top 50
        EXPECT_TRUE(RankDefinitionFaults(*definition).empty());
    }
    // The rank names are apart from the figure definitions' metric keys.
    EXPECT_EQ(config.Count(), 6);
    // Names are looked up regardless of letter case, but only as whole names, so "baiduf" finds
    // nothing.
    EXPECT_EQ(config.FindRank("Baidu"), config.FindRank("baidu"));
    EXPECT_EQ(config.FindRank("baiduf"), nullptr);
}

TEST(RankDefinitionTest, PlaceholdersAndTheEnginesCharacterSet) {
    const TRankDefinition gbk = FromXml(
        R"x(<rank name="Old" url="https://s.example/?k=%s&amp;p=%p&amp;o=%o&amp;r=%r&amp;x=100%%" )x"
        R"x(charset="GBK" perpage="20" depth="2" results="x" target="(y)"/>)x");
    // The name is stored in lower case.
    EXPECT_EQ(gbk.Name, "old");
    EXPECT_EQ(gbk.PerPage, 20);
    EXPECT_EQ(gbk.Depth, 2);
    // For page 2 at 20 per page, %o is (2 − 1) × 20 = 20 and %r is 21, the place of the page's
    // first result. %% writes a single "%", and the keyword is encoded in GBK.
    EXPECT_EQ(RankUrl(gbk, "绿茶", 2), "https://s.example/?k=%C2%CC%B2%E8&p=2&o=20&r=21&x=100%");
    // A keyword the character set cannot hold is refused when the address is built.
    EXPECT_THROW(RankUrl(gbk, "🍵", 1), EKeywordError);
    // A template without the keyword never needs to encode it.
    EXPECT_EQ(RankUrl(FromXml(R"x(<rank name="a" url="https://s.example/%p" charset="GBK"/>)x"),
                      "🍵", 4),
              "https://s.example/4");
}

TEST(RankDefinitionTest, EachFaultOfAnElementIsNamed) {
    struct TCase {
        const char* Element;
        const char* Fault; // of ReadRankDefinition, else the faults of RankDefinitionFaults
        std::vector<std::string> Faults;
    };
    // In these cases, an unknown attribute, a missing name and a depth or perpage that is not a
    // whole number in range are thrown while reading. The others show only in
    // RankDefinitionFaults: the url first, then the patterns in a fixed order that is not the
    // order of the attributes. The url is checked with "test" standing in for the keyword.
    const TCase cases[] = {
        {R"x(<rank name="a" pages="3"/>)x",
         "unknown attribute \"pages\" (use name, url, charset, perpage, depth, results, end, "
         "target, shown, redirect, skip, block, empty, rem)",
         {}},
        {R"x(<rank url="https://a.example/%s"/>)x", "a rank element needs a name", {}},
        {R"x(<rank name="a" depth="0"/>)x", "depth=\"0\" must be a whole number from 1 to 50", {}},
        {R"x(<rank name="a" perpage="101"/>)x",
         "perpage=\"101\" must be a whole number from 1 to 100", {}},
        {R"x(<rank name="a" depth="five"/>)x", "depth=\"five\" must be a whole number from 1 to 50",
         {}},
        {R"x(<rank name="a" url="/s?q=%s" results="&lt;li" target="(x)"/>)x", "",
         {"url: no engine host in \"/s?q=test\""}},
        {R"x(<rank name="a" url="https://a.example/?q=%s&amp;n=%n" results="(" shown="("/>)x", "",
         {"url: unknown placeholder \"%n\" (use %s, %p, %o, %r, %%)", "results: ", "shown: "}},
        {R"x(<rank name="a" url="https://a.example/?q=%s%" results="x" target="(x)" skip="[" )x"
         R"x(block="(" empty="+" end="?" redirect=")"/>)x",
         "",
         {"url: a lone \"%\" at the end (write %% for a percent sign)", "end: ", "redirect: ",
          "skip: ", "block: ", "empty: "}},
        {R"x(<rank name="a" url="https://a.example/?q=%s" charset="klingon" results="x" )x"
         R"x(target="(x)"/>)x",
         "", {"url: unknown character set \"klingon\""}},
        {R"x(<rank name="a" url="https://a.example/?q=%s"/>)x", "",
         {"results: ", "target or shown is needed: nothing would give a result's address"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Element);
        TRankDefinition definition;
        try {
            // An element that reads without throwing must have no reading fault expected.
            definition = FromXml(c.Element);
            EXPECT_STREQ(c.Fault, "");
        } catch (const std::invalid_argument& e) {
            // The thrown message must equal the expected fault, and such an element leaves no
            // definition to check further.
            EXPECT_EQ(std::string(e.what()), c.Fault);
            continue;
        }
        const std::vector<std::string> faults = RankDefinitionFaults(definition);
        // Each fault is compared by its start only, so the pattern library's own error text after
        // "results: " and the like is left free.
        ASSERT_EQ(faults.size(), c.Faults.size());
        for (size_t i = 0; i < faults.size(); ++i)
            EXPECT_TRUE(faults[i].starts_with(c.Faults[i])) << faults[i];
    }
}

} // namespace
} // namespace vesk
