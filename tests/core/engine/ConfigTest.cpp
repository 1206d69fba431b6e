/*
 * Checks how TConfig reads a configuration file's XML: item elements become figure definitions
 * reached by IndexOf and GetItem, host elements become Hosts(), rank elements become
 * RankDefinitions(), and an archive element sets the days of answers kept. A load that meets a
 * fault throws EXmlError naming the file and line, and adds nothing from that file.
 * CheckConfigFile instead goes through the whole file and returns every fault with its line.
 * SaveDefinition, SaveRankDefinition and SaveHosts change only the edited values in the file's
 * bytes, and leave the file as it was when the result would not load or the file is declared in
 * gbk.
 */
#include "core/engine/Config.h"
#include "core/app/CodePage.h"
#include "core/app/Wording.h"
#include "core/engine/XmlFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::TempDir;
using test::WriteFile;

// The root's name is not checked, and neither is a child's element name: the other element counts
// as a definition. Comments and loose text are skipped, leaving four definitions.
TEST(ConfigTest, ReadsEveryChildElementOfTheRootInOrder) {
    TempDir dir;
    WriteFile(dir.File("config.xml"), R"(<?xml version="1.0" encoding="utf-8"?>
<anything>
  <item id="7" name="baidu" url="http://s.example/s?wd=site%%3A%s&amp;cl=3"
        ex="找到相关结果数约(.*?)个" rem="百度收录" action="post" encode="gb2312"
        block="verify\.html|请输入验证码"/>
  <!-- a remark -->
  loose text
  <other name="BAIDU" url="second" id="x7"/>
  <item name="google" action="POST" id=" 3"/>
  <item/>
</anything>
)");
    TConfig config;
    config.LoadFromFile(dir.File("config.xml"));
    ASSERT_EQ(config.Count(), 4);

    const TConfigParam* first = config.GetItem(0);
    EXPECT_EQ(first->ID(), 7);
    EXPECT_EQ(first->Name(), "baidu");
    // The &amp; in the attribute comes back as a plain &.
    EXPECT_EQ(first->Url(), "http://s.example/s?wd=site%%3A%s&cl=3");
    EXPECT_EQ(first->Ex(), "找到相关结果数约(.*?)个");
    EXPECT_EQ(first->Rem(), "百度收录");
    EXPECT_EQ(first->Action(), "post");
    EXPECT_EQ(first->Encode(), "gb2312");
    EXPECT_EQ(first->Block(), "verify\\.html|请输入验证码");

    // Nothing is checked; what is missing or not a number reads as empty or 0.
    EXPECT_EQ(config.GetItem(1)->ID(), 0);
    EXPECT_EQ(config.GetItem(1)->Block(), "");
    EXPECT_EQ(config.GetItem(2)->ID(), 0);
    EXPECT_EQ(config.GetItem(2)->Action(), "POST");
    EXPECT_EQ(config.GetItem(3)->Name(), "");
    EXPECT_EQ(config.GetItem(3)->Url(), "");
    // Out of range on either side gives nullptr.
    EXPECT_EQ(config.GetItem(-1), nullptr);
    EXPECT_EQ(config.GetItem(4), nullptr);

    // The first definition of a key serves it, whatever the case of its name.
    EXPECT_EQ(config.IndexOf("BAIDU"), 0);
    EXPECT_EQ(config.IndexOf("Google"), 2);
    EXPECT_EQ(config.IndexOf("sogou"), -1);

    // A second load appends; the earlier entries keep being found.
    config.LoadFromFile(dir.File("config.xml"));
    EXPECT_EQ(config.Count(), 8);
    EXPECT_EQ(config.IndexOf("google"), 2);
}

TEST(ConfigTest, RootWithoutChildrenGivesNoDefinitions) {
    TempDir dir;
    // An empty root gives no definitions and lookups find nothing.
    WriteFile(dir.File("config.xml"), "<config/>");
    TConfig config;
    config.LoadFromFile(dir.File("config.xml"));
    EXPECT_EQ(config.Count(), 0);
    EXPECT_EQ(config.IndexOf("baidu"), -1);
}

TEST(ConfigTest, ReadsAFileDeclaredInGbk) {
    TempDir dir;
    // The UTF-8 text is converted through UTF-16 with the CodePage helpers, so the bytes on disk
    // are not UTF-8; the reader must follow the gbk declaration to read the Chinese pattern back.
    WriteFile(dir.File("config.xml"),
              Utf16ToAnsi(
                  Utf8ToUtf16(R"(<?xml version="1.0" encoding="gbk"?>)"
                              R"x(<config><item name="sogou" ex="搜狗已收录(\d+)"/></config>)x")));
    TConfig config;
    config.LoadFromFile(dir.File("config.xml"));
    ASSERT_EQ(config.Count(), 1);
    EXPECT_EQ(config.GetItem(0)->Ex(), "搜狗已收录(\\d+)");
}

TEST(ConfigTest, AFaultyFileAddsNothing) {
    TempDir dir;
    TConfig config;
    // One definition is added first so that a failed load can be seen not to change the count.
    config.Add(1, "baidu", "u", "e", "", "", "");
    // The second item is never closed, so the XML is malformed after a valid google item.
    WriteFile(dir.File("bad.xml"), R"(<config><item name="google"/><item name="sogou"></config>)");
    EXPECT_THROW(config.LoadFromFile(dir.File("bad.xml")), EXmlError);
    EXPECT_THROW(config.LoadFromFile(dir.File("missing.xml")), EXmlError);
    // Still 1: neither the google item read before the fault nor anything else from the bad file
    // stays.
    EXPECT_EQ(config.Count(), 1);
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

// Host elements are not counted in Count(); they go to Hosts() in file order.
TEST(ConfigTest, HostElementsGiveHostSettingsAndNoDefinitions) {
    TempDir dir;
    WriteFile(dir.File("config.xml"), R"xml(<config>
  <item name="baidu" url="https://www.baidu.com/s?wd=%s" ex="(\d+)"/>
  <host name="WWW.Baidu.com" interval="2000" jitter="1000" retries="2" cooldown="600"
        useragent="Agent/2" acceptlanguage="zh-CN,zh;q=0.9" accept="text/html" referer="https://r/"/>
  <host name="tranco-list.eu" interval="1100"/>
</config>
)xml");
    TConfig config;
    config.LoadFromFile(dir.File("config.xml"));
    ASSERT_EQ(config.Count(), 1);
    ASSERT_EQ(config.Hosts().size(), 2u);
    const THostSettings& baidu = config.Hosts()[0];
    EXPECT_EQ(baidu.Name, "www.baidu.com");
    EXPECT_EQ(baidu.Interval, 2000);
    EXPECT_EQ(baidu.Jitter, 1000);
    EXPECT_EQ(baidu.Retries, 2);
    EXPECT_EQ(baidu.Cooldown, 600);
    EXPECT_EQ(baidu.Headers.UserAgent, "Agent/2");
    EXPECT_EQ(baidu.Headers.AcceptLanguage, "zh-CN,zh;q=0.9");
    EXPECT_EQ(baidu.Headers.Accept, "text/html");
    EXPECT_EQ(baidu.Headers.Referer, "https://r/");
    // Unset attributes keep the defaults: no pacing, the built-in headers.
    const THostSettings& tranco = config.Hosts()[1];
    EXPECT_EQ(tranco.Interval, 1100);
    EXPECT_EQ(tranco.Retries, 0);
    EXPECT_EQ(tranco.Headers, TRequestHeaders{});

    // Clear also empties the host settings.
    config.Clear();
    EXPECT_TRUE(config.Hosts().empty());
}

TEST(ConfigTest, AFaultyHostElementIsALoadErrorNamingItsLine) {
    struct TCase {
        const char* Element;
        const char* Message;
    };
    for (const TCase c : {
             // Unlike item attributes, host attributes are checked: an unknown name, a missing or
             // URL-like name, out-of-range numbers, a header value with a line break, and a host
             // repeated in another case.
             TCase{R"(<host name="a.com" pace="1"/>)", "unknown attribute \"pace\""},
             TCase{R"(<host interval="10"/>)", "a host element needs a name"},
             TCase{R"(<host name="https://a.com/"/>)", "is no host name"},
             TCase{R"(<host name="a.com" interval="2s"/>)", "interval=\"2s\" must be a whole number from 0 to 3600000 (ms)"},
             TCase{R"(<host name="a.com" retries="-1"/>)", "retries=\"-1\" must be a whole number from 0 to 10"},
             TCase{R"(<host name="a.com" cooldown="86401"/>)", "cooldown=\"86401\" must be"},
             TCase{R"(<host name="a.com" useragent="x&#10;Evil: 1"/>)", "useragent must not hold a line break"},
             TCase{"<host name=\"a.com\"/>\n  <host name=\"A.COM\"/>", "a second host element for a.com"},
         }) {
        SCOPED_TRACE(c.Element);
        TempDir dir;
        WriteFile(dir.File("config.xml"),
                  std::string("<config>\n  <item name=\"baidu\"/>\n  ") + c.Element + "\n</config>\n");
        TConfig config;
        try {
            config.LoadFromFile(dir.File("config.xml"));
            ADD_FAILURE() << "loaded";
        } catch (const EXmlError& e) {
            const std::string message = e.what();
            const bool second = std::string(c.Message).starts_with("a second");
            EXPECT_TRUE(message.starts_with(dir.File("config.xml") + (second ? " line 4: " : " line 3: ")))
                << message;
            EXPECT_NE(message.find(c.Message), std::string::npos) << message;
        }
        EXPECT_EQ(config.Count(), 0);
        EXPECT_TRUE(config.Hosts().empty());
    }
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

// The faults check found, each on its line and beginning as expected, and each shown in the
// window in Chinese: no English sentence is left of it.
void ExpectProblems(const std::vector<TConfigProblem>& AProblems,
                    const std::vector<std::pair<int, std::string>>& AExpected) {
    // Beyond line and prefix, the Chinese version must differ from the text and keep none of these
    // common English words with spaces around them, so no English sentence is left untranslated.
    ASSERT_EQ(AProblems.size(), AExpected.size());
    for (size_t i = 0; i < AExpected.size(); ++i) {
        EXPECT_EQ(AProblems[i].Line, AExpected[i].first) << AProblems[i].Text;
        EXPECT_TRUE(AProblems[i].Text.starts_with(AExpected[i].second)) << AProblems[i].Text;
        const std::string chinese = ChineseWording(AProblems[i].Text);
        EXPECT_NE(chinese, AProblems[i].Text);
        for (const char* word : {" is ", " the ", " a ", " in ", " at ", " must ", " no ", " or "})
            EXPECT_EQ(chinese.find(word), std::string::npos) << chinese;
    }
}

TEST(ConfigTest, CheckFindsEveryFaultWithItsLine) {
    TempDir dir;
    WriteFile(dir.File("config.xml"), R"xml(<config>
  <item name="baidu" url="https://www.baidu.com/s?wd=%s" ex="约([\d,]+)个"/>
  <item name="Baidu" url="https://www.baidu.com/s?wd=%s" ex="(\d+)"/>
  <item name="bing" url="https://www.bing.com/search?q=%s" ex="(\d+)"/>
  <item name="google" url="https://www.google.com/search?q=site%3A%s" ex="(\d+"/>
  <item name="sogou" url="/web?query=%s" ex="(\d+)" block="[" zero="ok"/>
  <item url="https://x.example/%s" ex="(\d+)"/>
  <host name="www.baidu.com" interval="fast"/>
  <host name="www.sogou.com"/>
  <host name="WWW.SOGOU.COM"/>
</config>
)xml");
    const std::vector<TConfigProblem> problems = CheckConfigFile(dir.File("config.xml"));
    const std::vector<std::pair<int, std::string>> expected = {
        {3, "a second definition of baidu is never used (line 2's is)"},
        {4, "name=\"bing\" is no metric key"},
        {5, "url: "},
        {5, "ex: "},
        {6, "url: no service host in \"/web?query=example.com\""},
        {6, "block: "},
        {7, "a definition without a name is never used"},
        {8, "interval=\"fast\" must be a whole number"},
        {10, "a second host element for www.sogou.com"},
    };
    // Two faults on one line come in attribute order, url before ex and url before block; the
    // sogou message shows its url with %s filled as example.com.
    ExpectProblems(problems, expected);

    // The shipped definitions have no fault.
    EXPECT_TRUE(CheckConfigFile(std::string(VESK_SOURCE_DIR) + "/data/config.xml").empty());
}

// Deep in a large file (CR LF line ends, elements over two lines) a fault is named with its line
// as it would be at the top, and a host named twice is found however far apart the two are.
TEST(ConfigTest, FaultsDeepInALargeFileKeepTheirLines) {
    // 20000 hosts make the file around 40000 lines; host 12345 gets interval="soon" when faulty.
    constexpr int kHosts = 20000;
    constexpr int kFaulty = 12345;
    // Repeats host h7.example in upper case, placed after all hosts, far from the first one.
    const std::string repeat = "  <host name=\"H7.EXAMPLE\"/>\r\n";
    const auto file = [&](bool AFaulty) {
        std::string text = "<config>\r\n  <item name=\"baidu\" url=\"https://b.example/?q=%s\"\r\n"
                           "        ex=\"(\\d+)\"/>\r\n";
        // Host i on lines 4 + 2i and 5 + 2i.
        for (int i = 0; i < kHosts; ++i)
            text += "  <host name=\"h" + std::to_string(i) + ".example\"\r\n        interval=\"" +
                    (AFaulty && i == kFaulty ? "soon" : "10") + "\"/>\r\n";
        return text + repeat + "</config>\r\n";
    };
    const int faultyLine = 4 + 2 * kFaulty;
    const int repeatLine = 4 + 2 * kHosts;
    TempDir dir;
    const std::string name = dir.File("config.xml");
    WriteFile(name, file(true));
    const std::vector<TConfigProblem> problems = CheckConfigFile(name);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0].Line, faultyLine);
    EXPECT_TRUE(problems[0].Text.starts_with("interval=\"soon\"")) << problems[0].Text;
    EXPECT_EQ(problems[1].Line, repeatLine);
    // The duplicate is named in lower case, as the hosts are stored.
    EXPECT_EQ(problems[1].Text, "a second host element for h7.example");

    TConfig config;
    // The same config object is loaded with each faulty variant; each load throws at its line and
    // leaves no hosts behind.
    for (const auto& [faulty, line] : {std::pair{true, faultyLine}, {false, repeatLine}}) {
        WriteFile(name, file(faulty));
        try {
            config.LoadFromFile(name);
            ADD_FAILURE() << "loaded";
        } catch (const EXmlError& e) {
            EXPECT_TRUE(
                std::string(e.what()).starts_with(name + " line " + std::to_string(line) + ": "))
                << e.what();
        }
        EXPECT_TRUE(config.Hosts().empty());
    }
    // Without the repeat every host is loaded, in file order; a host of a second file that the
    // first has already is not taken.
    std::string text = file(false);
    // Removes the repeated host so the file loads cleanly.
    text.erase(text.rfind(repeat), repeat.size());
    WriteFile(name, text);
    config.LoadFromFile(name);
    // A second file names h3.example, already loaded, with interval 99, and a new host.
    WriteFile(dir.File("more.xml"), "<config><host name=\"h3.example\" interval=\"99\"/>"
                                    "<host name=\"new.example\"/></config>");
    config.LoadFromFile(dir.File("more.xml"));
    // 20001 hosts: the repeat of h3.example is skipped without an error, and new.example is
    // appended.
    ASSERT_EQ(config.Hosts().size(), static_cast<size_t>(kHosts) + 1);
    for (int i = 0; i < kHosts; ++i)
        ASSERT_EQ(config.Hosts()[static_cast<size_t>(i)].Name,
                  "h" + std::to_string(i) + ".example");
    // Still 10 from the first file, not the second file's 99.
    EXPECT_EQ(config.Hosts()[3].Interval, 10);
    EXPECT_EQ(config.Hosts().back().Name, "new.example");
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

TEST(ConfigTest, TheArchiveElementSetsTheDaysOfAnswersKept) {
    TempDir dir;
    TConfig config;
    // With no archive element the days default to 3.
    EXPECT_EQ(config.ArchiveDays(), 3);
    WriteFile(dir.File("config.xml"), "<config>\n  <archive days=\"0\"/>\n  <item name=\"baidu\" "
                                      "url=\"https://a.example/%s\" ex=\"x(1)\"/>\n</config>\n");
    config.LoadFromFile(dir.File("config.xml"));
    // days="0" is accepted; it sits beside the item without counting as a definition, and the
    // check finds no fault.
    EXPECT_EQ(config.ArchiveDays(), 0);
    EXPECT_EQ(config.Count(), 1);
    EXPECT_TRUE(CheckConfigFile(dir.File("config.xml")).empty());

    EXPECT_TRUE(config.ArchiveEnabled());
    // enabled="no" turns the archive off and days still reads as given.
    WriteFile(dir.File("config.xml"), "<config>\n  <archive enabled=\"no\" days=\"1\"/>\n</config>\n");
    TConfig off;
    off.LoadFromFile(dir.File("config.xml"));
    EXPECT_FALSE(off.ArchiveEnabled());
    EXPECT_EQ(off.ArchiveDays(), 1);

    for (const char* element : {"<archive days=\"3651\"/>", "<archive keep=\"3\"/>",
                                "<archive enabled=\"off\"/>",
                                "<archive days=\"2\"/><archive days=\"2\"/>"}) {
        SCOPED_TRACE(element);
        WriteFile(dir.File("config.xml"), std::string("<config>\n  ") + element + "\n</config>\n");
        TConfig faulty;
        EXPECT_THROW(faulty.LoadFromFile(dir.File("config.xml")), EXmlError);
        // A faulty archive element leaves the days at the default of 3.
        EXPECT_EQ(faulty.ArchiveDays(), 3);
        const std::vector<TConfigProblem> problems = CheckConfigFile(dir.File("config.xml"));
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].Line, 2);
    }
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

TEST(ConfigTest, SavingADefinitionChangesItsValuesAndNoOtherByte) {
    TempDir dir;
    // A BOM, CR LF line ends, a comment holding an item tag, a host, and a google item in mixed
    // quotes spread over two lines; the kept comment must not be taken for the element.
    const std::string before = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                               "<!-- kept: <item name=\"google\"/> -->\r\n<config>\r\n"
                               "  <host name=\"www.google.com\" interval=\"9000\"/>\r\n"
                               "  <item id=\"4\"   name='Google' url='https://g.example/?q=%s'\r\n"
                               "        ex=\"About ([\\d,]+) results\" rem=\"r&amp;d\" action=\"get\"/>\r\n";
    // A second google item follows; it is never used, so it must come out unchanged.
    const std::string after = "  <item id=\"7\" name=\"google\" url=\"second\" ex=\"x\"/>\r\n"
                              "</config>\r\n";
    WriteFile(dir.File("config.xml"), before + after);
    // The pattern holds quotes and an ampersand, so it must be escaped on writing to read back the
    // same.
    const std::string ex = "<div id=\"stats\">(?:About )?([\\d,]+) results & more";
    // The key GOOGLE matches the first google element regardless of case; the values given are
    // url, ex, block, zero and action.
    SaveDefinition(dir.File("config.xml"), "GOOGLE",
                   {"https://g.example/s?q=%s&hl=en", ex, "/sorry/|captcha", "no results", "get"});

    const std::string text = test::ReadFile(dir.File("config.xml"));
    // Everything around the definition's start tag, and its other attributes, stay byte for byte.
    const std::string head = before.substr(0, before.find("url='"));
    EXPECT_TRUE(text.starts_with(head)) << text;
    // rem keeps its escaped form and action its value; block and zero, absent before, are added
    // after the last attribute, followed by " />".
    EXPECT_TRUE(text.ends_with(" rem=\"r&amp;d\" action=\"get\" block=\"/sorry/|captcha\" "
                               "zero=\"no results\" />\r\n" +
                               after))
        << text;
    TConfig config;
    config.LoadFromFile(dir.File("config.xml"));
    const TConfigParam* google = config.GetItem(config.IndexOf("google"));
    ASSERT_NE(google, nullptr);
    // The id and rem were not part of the save and read back as before; rem's &amp; reads as &.
    EXPECT_EQ(google->ID(), 4);
    EXPECT_EQ(google->Url(), "https://g.example/s?q=%s&hl=en");
    EXPECT_EQ(google->Ex(), ex);
    EXPECT_EQ(google->Block(), "/sorry/|captcha");
    EXPECT_EQ(google->Zero(), "no results");
    EXPECT_EQ(google->Rem(), "r&d");
    EXPECT_EQ(config.GetItem(1)->Url(), "second");
    EXPECT_EQ(config.Hosts().size(), 1u);

    // Existing attributes are changed in place, and a file in another encoding is left alone.
    SaveDefinition(dir.File("config.xml"), "google", {google->Url(), google->Ex(), "", "", "post"});
    EXPECT_TRUE(test::ReadFile(dir.File("config.xml"))
                    .ends_with(" action=\"post\" block=\"\" zero=\"\" />\r\n" + after));
    WriteFile(dir.File("gbk.xml"), "<?xml version=\"1.0\" encoding=\"gbk\"?>\n<config>"
                                   "<item name=\"baidu\" rem=\"\xB0\xD9\xB6\xC8\"/></config>\n");
    // A file declared in gbk is refused before anything is written, and so is a key no item has.
    EXPECT_THROW(SaveDefinition(dir.File("gbk.xml"), "baidu", {"u", "e", "", "", ""}), EXmlError);
    EXPECT_THROW(SaveDefinition(dir.File("config.xml"), "sogou", {"u", "e", "", "", ""}),
                 EXmlError);
}

// A rank definition is saved into its first element: only the attributes that change are
// written (one at the value the element gives without it is not added), every other byte stays,
// and the file reads back as saved.
TEST(ConfigTest, SavingARankDefinitionChangesWhatDiffersAndNoOtherByte) {
    TempDir dir;
    const std::string head =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
        "<!-- kept: <rank name=\"bing\"/> -->\r\n<config>\r\n"
        "  <item name=\"bing\" url=\"https://f.example/%s\" ex=\"(\\d+)\"/>\r\n"
        "  <rank name='Bing' url='https://www.bing.com/search?q=%s&amp;first=%r'\r\n"
        "        results='&lt;li class=\"b_algo\"' ";
    // Attributes between results and the end of the tag that the save must keep as written.
    const std::string kept = "shown=\"&lt;cite&gt;(.*?)&lt;/cite&gt;\" rem=\"r&amp;d\"";
    // A second bing rank follows; only the first element is saved into.
    const std::string tail = "\r\n  <rank name=\"bing\" url=\"https://second.example/%s\" "
                             "results=\"x\" target=\"(t)\"/>\r\n</config>\r\n";
    WriteFile(dir.File("config.xml"), head + kept + "/>" + tail);
    TConfig config;
    config.LoadFromFile(dir.File("config.xml"));
    TRankDefinition bing = *config.FindRank("bing");
    bing.Results = "<li\\b[^>]*class=\"b_algo\" & 'more'";
    bing.Depth = 3;
    bing.Skip = "b_ad";
    SaveRankDefinition(dir.File("config.xml"), bing);

    const std::string text = test::ReadFile(dir.File("config.xml"));
    // 9 is the length of "results='", so everything up to the start of the old value must be
    // unchanged.
    EXPECT_TRUE(text.starts_with(head.substr(0, head.find("results='") + 9))) << text;
    EXPECT_TRUE(text.ends_with(tail)) << text;
    EXPECT_NE(text.find(kept), std::string::npos) << text;
    EXPECT_NE(text.find("depth=\"3\""), std::string::npos) << text;
    EXPECT_NE(text.find("skip=\"b_ad\""), std::string::npos) << text;
    // Those at the value an element gives without them are not added.
    for (const char* unchanged : {"charset", "perpage", "end=", "block="})
        EXPECT_EQ(text.find(unchanged), std::string::npos) << unchanged << "\n" << text;
    TConfig saved;
    saved.LoadFromFile(dir.File("config.xml"));
    // RankAttributes of the reloaded definition must equal what was saved.
    EXPECT_EQ(RankAttributes(*saved.FindRank("bing")), RankAttributes(bing));
    // The item named bing is a separate definition and keeps its url.
    EXPECT_EQ(saved.GetItem(saved.IndexOf("bing"))->Url(), "https://f.example/%s");

    // A definition that would not read back, or an engine without an element, writes nothing.
    TRankDefinition deep = bing;
    // A depth above kMostDepth would not load back, and yandex has no rank element; both throw and
    // the file stays byte for byte.
    deep.Depth = kMostDepth + 1;
    TRankDefinition unknown = bing;
    unknown.Name = "yandex";
    for (const TRankDefinition& refused : {deep, unknown}) {
        EXPECT_THROW(SaveRankDefinition(dir.File("config.xml"), refused), EXmlError);
        EXPECT_EQ(test::ReadFile(dir.File("config.xml")), text);
    }
}

// Rank definitions sit beside the figure definitions under their own names: a rank element
// named like a metric key leaves that key's figure definition as it is.
TEST(ConfigTest, RankElementsAreRankDefinitionsBesideTheFigureDefinitions) {
    TempDir dir;
    // Two ranks named baidu in different cases, an item baidu between them, and a bing rank.
    WriteFile(dir.File("config.xml"), R"xml(<config>
  <rank name="Baidu" url="https://www.baidu.com/s?wd=%s&amp;pn=%o" results="r" target="(t)"/>
  <item name="baidu" url="https://www.baidu.com/s?wd=site%%3A%s" ex="(\d+)"/>
  <rank name="bing" url="https://www.bing.com/search?q=%s&amp;first=%r" perpage="20"
        depth="3" results="b" shown="(s)"/>
  <rank name="BAIDU" url="https://second.example/%s" results="x"/>
</config>
)xml");
    TConfig config;
    config.LoadFromFile(dir.File("config.xml"));
    // Only the item counts as a definition; the two distinct rank names give two rank definitions
    // and the second baidu rank is dropped.
    ASSERT_EQ(config.Count(), 1);
    EXPECT_EQ(config.GetItem(0)->Url(), "https://www.baidu.com/s?wd=site%%3A%s");
    ASSERT_EQ(config.RankDefinitions().size(), 2u);
    const TRankDefinition* baidu = config.FindRank("BAIDU");
    ASSERT_NE(baidu, nullptr);
    EXPECT_EQ(baidu->Name, "baidu");
    EXPECT_EQ(baidu->Url, "https://www.baidu.com/s?wd=%s&pn=%o"); // the first is used
    // The baidu rank sets neither, so it has the defaults of 10 per page and depth 5.
    EXPECT_EQ(baidu->PerPage, 10);
    EXPECT_EQ(baidu->Depth, 5);
    const TRankDefinition& bing = config.RankDefinitions()[1];
    EXPECT_EQ(bing.PerPage, 20);
    EXPECT_EQ(bing.Depth, 3);
    EXPECT_EQ(bing.Shown, "(s)");

    // Saving the figure definition leaves the rank element of the same name alone.
    SaveDefinition(dir.File("config.xml"), "baidu",
                   {"https://www.baidu.com/s?wd=%s", "(\\d)", "", "", ""});
    TConfig saved;
    saved.LoadFromFile(dir.File("config.xml"));
    EXPECT_EQ(saved.GetItem(0)->Url(), "https://www.baidu.com/s?wd=%s");
    EXPECT_EQ(saved.FindRank("baidu")->Url, baidu->Url);

    config.Clear();
    EXPECT_TRUE(config.RankDefinitions().empty());
}

TEST(ConfigTest, AFaultyRankElementIsALoadErrorAndACheckFaultWithItsLine) {
    TempDir dir;
    WriteFile(dir.File("config.xml"), R"xml(<config>
  <item name="baidu" url="https://www.baidu.com/s?wd=%s" ex="(\d+)"/>
  <rank name="baidu" url="https://www.baidu.com/s?wd=%s" results="(" target="(t)"/>
  <rank name="Baidu" url="https://www.baidu.com/s?wd=%s" results="r" target="(t)"/>
  <rank name="bing" url="/search?q=%s&amp;first=%x" results="b"/>
  <rank name="google" depth="99"/>
</config>
)xml");
    const std::vector<TConfigProblem> problems = CheckConfigFile(dir.File("config.xml"));
    const std::vector<std::pair<int, std::string>> expected = {
        {3, "results: "},
        {4, "a second rank definition of baidu is never used (line 3's is)"},
        {5, "url: unknown placeholder \"%x\" (use %s, %p, %o, %r, %%)"},
        {5, "target or shown is needed"},
        {6, "depth=\"99\" must be a whole number from 1 to 50"},
    };
    ExpectProblems(problems, expected);

    TConfig config;
    try {
        config.LoadFromFile(dir.File("config.xml"));
        ADD_FAILURE() << "loaded";
    } catch (const EXmlError& e) {
        EXPECT_EQ(std::string(e.what()), dir.File("config.xml") +
                                             " line 6: depth=\"99\" must be a whole number "
                                             "from 1 to 50");
    }
    EXPECT_EQ(config.Count(), 0);
    EXPECT_TRUE(config.RankDefinitions().empty());
}

// Host elements edited as the settings dialog saves them: each case gives the edits and the
// whole file expected, so that any byte changed beyond what was asked shows.
TEST(ConfigTest, SavingHostsChangesOnlyWhatWasEdited) {
    const std::string head = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                             "<config>\r\n  <!-- pacing -->\r\n";
    const std::string baidu = "  <host name='WWW.Baidu.com'  interval='3000' useragent=\"UA x\"/>\r\n";
    const std::string google = "\t<host name=\"www.google.com\" retries=\"2\"></host>\r\n";
    const std::string tail = "  <item name=\"baidu\" url=\"u%s\" ex=\"(\\d+)\"/>\r\n</config>\r\n";
    // Builds an edit: AElement is the index of the existing host element to change, or -1 for a
    // new one; headers are left empty.
    const auto host = [](int AElement, const char* AName, int AInterval, int AJitter = 0,
                         int ARetries = 0, int ACooldown = 0) {
        return THostEdit{AElement, {AName, AInterval, AJitter, ARetries, ACooldown, {}}};
    };
    struct TCase {
        const char* What;
        std::vector<THostEdit> Hosts;
        std::string Expected;
    };
    // Two hosts, baidu in single quotes with a user agent and google indented with a tab; each
    // case lists edits in the order they should load.
    const TCase cases[] = {
        {"nothing changed", {host(0, "www.baidu.com", 3000), host(1, "www.google.com", 0, 0, 2)},
         head + baidu + google + tail},
        {"one interval, in its own quotes",
         {host(0, "www.baidu.com", 4500), host(1, "www.google.com", 0, 0, 2)},
         head + "  <host name='WWW.Baidu.com'  interval='4500' useragent=\"UA x\"/>\r\n" + google +
             tail},
        {"attributes not there are added, a renamed host keeps its headers",
         {host(0, "www.baidu.cn", 3000, 250, 0, 60), host(1, "www.google.com", 0, 0, 2)},
         head + "  <host name='www.baidu.cn'  interval='3000' useragent=\"UA x\" jitter=\"250\" "
                "cooldown=\"60\" />\r\n" +
             google + tail},
        {"a host removed with its line, two added after the last",
         {host(1, "www.google.com", 0, 0, 2), host(-1, "www.sogou.com", 1000, 0, 1, 30),
          host(-1, "a.example", 5)},
         head + google +
             "\t<host name=\"www.sogou.com\" interval=\"1000\" jitter=\"0\" retries=\"1\" "
             "cooldown=\"30\"/>\r\n\t<host name=\"a.example\" interval=\"5\" jitter=\"0\" "
             "retries=\"0\" cooldown=\"0\"/>\r\n" +
             tail},
        {"every host removed", {}, head + tail},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir dir;
        WriteFile(dir.File("config.xml"), head + baidu + google + tail);
        // After each save the file must equal the expected text byte for byte, and its hosts load
        // in the order of the edits.
        SaveHosts(dir.File("config.xml"), c.Hosts);
        EXPECT_EQ(test::ReadFile(dir.File("config.xml")), c.Expected);
        TConfig config;
        config.LoadFromFile(dir.File("config.xml"));
        ASSERT_EQ(config.Hosts().size(), c.Hosts.size());
        for (size_t i = 0; i < c.Hosts.size(); ++i) {
            EXPECT_EQ(config.Hosts()[i].Name, c.Hosts[i].Host.Name);
            EXPECT_EQ(config.Hosts()[i].Interval, c.Hosts[i].Host.Interval);
            EXPECT_EQ(config.Hosts()[i].Cooldown, c.Hosts[i].Host.Cooldown);
        }
    }
}

// A file without host elements gets its first before the root's end tag; settings that would
// not load, or a file in another encoding, leave the file as it was.
TEST(ConfigTest, SavingHostsRefusesWhatWouldNotLoad) {
    TempDir dir;
    const std::string plain = "<config>\n  <item name=\"baidu\"/>\n</config>\n";
    WriteFile(dir.File("config.xml"), plain);
    // A file with no host element gets the new one before the closing tag, with the indent and LF
    // end of the line before it.
    SaveHosts(dir.File("config.xml"), {{-1, {"h.example", 10, 0, 0, 0, {}}}});
    EXPECT_EQ(test::ReadFile(dir.File("config.xml")),
              "<config>\n  <item name=\"baidu\"/>\n  <host name=\"h.example\" interval=\"10\" "
              "jitter=\"0\" retries=\"0\" cooldown=\"0\"/>\n</config>\n");

    WriteFile(dir.File("config.xml"), plain);
    // Refused: interval one over 3600000, retries 11, a URL as name, two names differing only in
    // case, and element 3 in a file with no host element.
    const std::vector<std::vector<THostEdit>> refused = {
        {{-1, {"h.example", 3'600'001, 0, 0, 0, {}}}},
        {{-1, {"h.example", 0, 0, 11, 0, {}}}},
        {{-1, {"http://h.example/", 0, 0, 0, 0, {}}}},
        {{-1, {"h.example", 0, 0, 0, 0, {}}}, {-1, {"H.example", 0, 0, 0, 0, {}}}},
        {{3, {"h.example", 0, 0, 0, 0, {}}}},
    };
    for (const std::vector<THostEdit>& hosts : refused) {
        EXPECT_THROW(SaveHosts(dir.File("config.xml"), hosts), EXmlError);
        EXPECT_EQ(test::ReadFile(dir.File("config.xml")), plain);
    }
    WriteFile(dir.File("gbk.xml"), "<?xml version=\"1.0\" encoding=\"gbk\"?>\n<config>"
                                   "<item name=\"baidu\" rem=\"\xB0\xD9\xB6\xC8\"/></config>\n");
    // A gbk file is refused even when there is nothing to change.
    EXPECT_THROW(SaveHosts(dir.File("gbk.xml"), {}), EXmlError);
}

} // namespace
} // namespace vesk
