#include "core/engine/Config.h"
#include "core/app/CodePage.h"
#include "core/engine/XmlFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::TempDir;
using test::WriteFile;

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
    WriteFile(dir.File("config.xml"), "<config/>");
    TConfig config;
    config.LoadFromFile(dir.File("config.xml"));
    EXPECT_EQ(config.Count(), 0);
    EXPECT_EQ(config.IndexOf("baidu"), -1);
}

TEST(ConfigTest, ReadsAFileDeclaredInGbk) {
    TempDir dir;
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
    config.Add(1, "baidu", "u", "e", "", "", "");
    WriteFile(dir.File("bad.xml"), R"(<config><item name="google"/><item name="sogou"></config>)");
    EXPECT_THROW(config.LoadFromFile(dir.File("bad.xml")), EXmlError);
    EXPECT_THROW(config.LoadFromFile(dir.File("missing.xml")), EXmlError);
    EXPECT_EQ(config.Count(), 1);
}

} // namespace
} // namespace vesk
