#include "core/engine/SiteFile.h"
#include "core/engine/XmlFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace vesk {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::vector<std::string> Sites(TDataBase& List) {
    std::vector<std::string> sites;
    for (int i = 0; i < List.Count(); ++i)
        sites.push_back(List.GetItem(i)->WebSite());
    return sites;
}

std::vector<std::string> FilesIn(const std::string& Folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SiteFileTest, LoadAppendsOneFreshRecordPerChildElement) {
    TempDir dir;
    WriteFile(dir.File("WebSite.xml"), R"(<?xml version="1.0" encoding="utf-8"?>
<sites>
	<website site="a.com"/>
	<any/>
	<website site="c&amp;&quot;.com" extra="1">text</website>
</sites>
)");
    TDataBase list;
    const TDateTime before = Now();
    // Entries that are no domain stay listed, and are named.
    const std::vector<std::string> invalid = LoadSiteFile(list, dir.File("WebSite.xml"));
    const TDateTime after = Now();
    ASSERT_EQ(Sites(list), (std::vector<std::string>{"a.com", "", "c&\".com"}));
    ASSERT_EQ(invalid.size(), 2u);
    EXPECT_EQ(invalid[0], "“”：域名为空");
    EXPECT_EQ(invalid[1], "“c&\".com”：域名不能含有“&”");
    for (int i = 0; i < 3; ++i) {
        const auto item = list.GetItem(i);
        EXPECT_EQ(item->ID(), i + 1);
        EXPECT_GE(item->Time(), before);
        EXPECT_LE(item->Time(), after);
        EXPECT_EQ(item->StateIndex(), qsRest);
        for (const TMetric& metric : Metrics())
            EXPECT_EQ(metric.Value(*item), -1) << metric.Key;
    }
    LoadSiteFile(list, dir.File("WebSite.xml")); // not emptied first, no duplicate test
    EXPECT_EQ(list.Count(), 6);
    EXPECT_EQ(list.GetItem(3)->ID(), 4); // IDs stay unique
}

TEST(SiteFileTest, LoadTrimsDomainsAndTakesHostsOutOfAddresses) {
    TempDir dir;
    WriteFile(dir.File("WebSite.xml"), R"(<?xml version="1.0" encoding="utf-8"?>
<websites>
	<website site="  a.com "/>
	<website site="http://B.net/path?q=1"/>
</websites>
)");
    TDataBase list;
    EXPECT_TRUE(LoadSiteFile(list, dir.File("WebSite.xml")).empty());
    EXPECT_EQ(Sites(list), (std::vector<std::string>{"a.com", "b.net"}));
}

// A list written before names were checked as IDNA defines them keeps loading: an entry now
// refused stays listed as it stands and is named with its character; a full-width entry is
// listed in the form names are compared in.
TEST(SiteFileTest, EntriesNowRefusedStayListedAndAreNamed) {
    TempDir dir;
    WriteFile(dir.File("WebSite.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<websites>\n"
                                       "\t<website site=\"ex\u00ADample.com\"/>\n"
                                       "\t<website site=\"ｅｘａｍｐｌｅ．ｏｒｇ\"/>\n"
                                       "\t<website site=\"a.com\"/>\n</websites>\n");
    TDataBase list;
    const std::vector<std::string> invalid = LoadSiteFile(list, dir.File("WebSite.xml"));
    EXPECT_EQ(Sites(list), (std::vector<std::string>{"ex\u00ADample.com", "example.org", "a.com"}));
    EXPECT_EQ(invalid, (std::vector<std::string>{
                           "“ex\u00ADample.com”：域名不能含有看不见的字符 U+00AD SOFT HYPHEN"}));
}

// A write killed between creating its temporary file and the rename leaves the file behind;
// the next write removes it, but never the file of a writer that still runs.
TEST(SiteFileTest, TheNextWriteRemovesTemporaryFilesOfKilledWrites) {
    TempDir dir;
    const std::string file = dir.File("WebSite.xml");
    // No process has the largest process ID the system could give.
    const std::string killed = file + ".4194304.0.tmp";
    const std::string running = file + "." + std::to_string(::getpid()) + ".999.tmp";
    WriteFile(killed, "partial");
    WriteFile(running, "partial");
    WriteFile(dir.File("WebSite.xml.bak.tmp"), "not ours");
    TDataBase list;
    list.Add("a.com");
    SaveSiteFile(list, file);
    EXPECT_EQ(FilesIn(dir.Path()),
              (std::vector<std::string>{"WebSite.xml", std::filesystem::path(running).filename(),
                                        "WebSite.xml.bak.tmp"}));
}

TEST(SiteFileTest, SaveWritesTheExactLayout) {
    TempDir dir;
    TDataBase list;
    SaveSiteFile(list, dir.File("WebSite.xml"));
    EXPECT_EQ(ReadFile(dir.File("WebSite.xml")),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<websites />\n");

    for (const char* site : {"a.com", "b&\"<'>.com", "中文.cn", ""})
        list.Add(site);
    SaveSiteFile(list, dir.File("WebSite.xml"));
    EXPECT_EQ(ReadFile(dir.File("WebSite.xml")), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                                 "<websites>\n"
                                                 "\t<website site=\"a.com\" />\n"
                                                 "\t<website site=\"b&amp;&quot;&lt;'>.com\" />\n"
                                                 "\t<website site=\"中文.cn\" />\n"
                                                 "\t<website site=\"\" />\n"
                                                 "</websites>\n");

    TDataBase back;
    LoadSiteFile(back, dir.File("WebSite.xml"));
    EXPECT_EQ(Sites(back), Sites(list));
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"WebSite.xml"});
}

TEST(SiteFileTest, LoadReadsUtf16) {
    TempDir dir;
    const std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
                                u"<websites><website site=\"中文.cn\"/></websites>";
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    WriteFile(dir.File("WebSite.xml"), bytes);
    TDataBase list;
    LoadSiteFile(list, dir.File("WebSite.xml"));
    EXPECT_EQ(Sites(list), std::vector<std::string>{"中文.cn"});
}

TEST(SiteFileTest, AFaultyFileAddsNothing) {
    TempDir dir;
    TDataBase list;
    list.Add("kept.com");
    WriteFile(dir.File("WebSite.xml"), "<websites><website site=\"a.com\"/><website site=\"b");
    EXPECT_THROW(LoadSiteFile(list, dir.File("WebSite.xml")), EXmlError);
    EXPECT_THROW(LoadSiteFile(list, dir.File("missing.xml")), EXmlError);
    EXPECT_EQ(Sites(list), std::vector<std::string>{"kept.com"});
}

// A save that fails at any point leaves the old file whole and no temporary file behind.
TEST(SiteFileTest, FailedSaveLeavesTheOldFile) {
    TempDir dir;
    const std::string file = dir.File("WebSite.xml");
    const std::string old = "<websites><website site=\"old.com\"/></websites>";
    TDataBase list;
    for (int i = 0; i < 50; ++i)
        list.Add("site" + std::to_string(i) + ".com");

    // A write that stops half-way: the file size limit cuts the temporary file.
    WriteFile(file, old);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(SaveSiteFile(list, file), std::system_error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(ReadFile(file), old);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"WebSite.xml"});

    // A read-only file is refused, also for a user who could replace it.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    EXPECT_THROW(SaveSiteFile(list, file), std::system_error);
    EXPECT_EQ(ReadFile(file), old);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

    // A missing folder.
    EXPECT_THROW(SaveSiteFile(list, dir.File("none/WebSite.xml")), std::system_error);

    // The same save succeeds once nothing is in the way, keeping the file's permissions.
    SaveSiteFile(list, file);
    TDataBase back;
    LoadSiteFile(back, file);
    EXPECT_EQ(back.Count(), 50);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Sites(list).size(), 50u); // the list itself is unchanged by the failures
}

// ABase: as this program last read or wrote the file; AFile: as another program left it; AList:
// this program's list with its own change.
TEST(SiteFileTest, MergeSiteListsTakesInTheOtherProgramsChangesOnly) {
    using TSites = std::vector<std::string>;
    const struct {
        const char* Name;
        TSites Base, File, List;
        TSites Sites, Added, Removed;
    } cases[] = {
        {"unchanged file, a site added here",
         {"a.com", "b.com"},
         {"a.com", "b.com"},
         {"a.com", "b.com", "n.com"},
         {"a.com", "b.com", "n.com"},
         {},
         {}},
        {"a removal here holds",
         {"a.com", "b.com"},
         {"a.com", "b.com"},
         {"a.com"},
         {"a.com"},
         {},
         {}},
        {"added elsewhere, after this program's list in the file's order",
         {"a.com"},
         {"y.com", "a.com", "x.com"},
         {"a.com", "n.com"},
         {"a.com", "n.com", "y.com", "x.com"},
         {"y.com", "x.com"},
         {}},
        {"removed elsewhere",
         {"a.com", "b.com", "c.com"},
         {"c.com"},
         {"a.com", "b.com", "c.com"},
         {"c.com"},
         {},
         {"a.com", "b.com"}},
        {"removed elsewhere and here", {"a.com", "b.com"}, {"a.com"}, {"a.com"}, {"a.com"}, {}, {}},
        {"added on both sides, letter case aside, and twice in the file",
         {"a.com"},
         {"a.com", "X.com", "y.com", "Y.COM"},
         {"a.com", "x.com"},
         {"a.com", "x.com", "y.com"},
         {"y.com"},
         {}},
        {"entries as a load lists them: another letter case, a pasted address, no domain",
         {"a.com", "b.com"},
         {"A.COM", " http://b.com/page ", "not a domain"},
         {"a.com", "b.com"},
         {"a.com", "b.com", "not a domain"},
         {"not a domain"},
         {}},
        {"a file emptied elsewhere",
         {"a.com", "b.com"},
         {},
         {"a.com", "b.com", "n.com"},
         {"n.com"},
         {},
         {"a.com", "b.com"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSiteMerge merge = MergeSiteLists(c.Base, c.File, c.List);
        EXPECT_EQ(merge.Sites, c.Sites);
        EXPECT_EQ(merge.Added, c.Added);
        EXPECT_EQ(merge.Removed, c.Removed);
    }
}

// The lock is flock's on "<file>.lock", which every program sharing the folder takes: another
// process cannot have it until the holder lets it go.
TEST(SiteFileTest, TheSiteFileLockKeepsOtherProcessesOut) {
    TempDir dir;
    const std::string file = dir.File("WebSite.xml");
    const std::string probe = "flock -n '" + file + ".lock' true";
    {
        const TSiteFileLock lock(file);
        EXPECT_NE(std::system(probe.c_str()), 0);
    }
    EXPECT_EQ(std::system(probe.c_str()), 0);
    EXPECT_THROW(TSiteFileLock(dir.File("none/WebSite.xml")), std::system_error);
}

} // namespace
} // namespace vesk
