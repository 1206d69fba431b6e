/*
 * Tests how TDataBase fills a list view and sorts its records. AddSite and Sites build a list and
 * read its domains back in order. The column test ties each metric's Column to a column caption,
 * width and sort key. ShowItems is checked cell by cell against a TMemoryListView that starts with
 * stale rows. ListSort is checked per key in both directions, for stable ties, for records moving
 * whole, and for keys or directions that leave the order unchanged.
 */
#include "core/app/Helpers.h"
#include "core/engine/DataBase.h"
#include "core/ui/MemoryListView.h"

#include <gtest/gtest.h>

#include <climits>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// A site with every metric at Value; returns the record.
TSearchDataItemPtr AddSite(TDataBase& List, int ID, const std::string& WebSite, int Value = -1,
                           TDateTime Time = Now()) {
    // Add returns the index the new record landed at, and all nine metric slots get Value. The
    // default of -1 is the value the view shows as "-".
    const int index =
        List.Add(ID, WebSite, Time, Value, Value, Value, Value, Value, Value, Value, Value, Value);
    return List.GetItem(index);
}

// Reads the domains in the list's current order, so the sort tests can compare a whole ordering at
// once.
std::vector<std::string> Sites(TDataBase& List) {
    std::vector<std::string> sites;
    for (int i = 0; i < List.Count(); ++i)
        sites.push_back(List.GetItem(i)->WebSite());
    return sites;
}

TEST(SiteListColumnsTest, CaptionsWidthsAndSortKeys) {
    const auto& columns = SiteListColumns();
    // Thirteen columns: an unlabelled first column 20 wide, then ID, domain, date and the nine
    // metric columns.
    const std::pair<const char*, int> expected[] = {{"", 20},
                                                    {"ID", 45},
                                                    {"网站域名", 140},
                                                    {"日期", 130},
                                                    {"百度收录", 80},
                                                    {"百度反向链接", 80},
                                                    {"谷歌收录", 80},
                                                    {"谷歌反向链接", 80},
                                                    {"百度最近一天收录", 80},
                                                    {"PR", 30},
                                                    {"Alexa", 80},
                                                    {"搜狗收录", 80},
                                                    {"搜狗反向链接", 80}};
    for (size_t c = 0; c < columns.size(); ++c) {
        EXPECT_EQ(columns[c].Caption, expected[c].first) << c;
        EXPECT_EQ(columns[c].Width, expected[c].second) << c;
    }
    // The first column has an empty sort key, so no metric or field maps to it.
    EXPECT_EQ(columns[0].SortKey, "");
    EXPECT_EQ(columns[1].SortKey, "ID");
    EXPECT_EQ(columns[2].SortKey, "WEBSITE");
    EXPECT_EQ(columns[3].SortKey, "TIME");
    // Each metric's Column must name a column whose sort key equals the metric's Key apart from
    // letter case. A metric pointed at the wrong column fails here.
    for (const TMetric& metric : Metrics())
        EXPECT_TRUE(SameText(std::string(columns[static_cast<size_t>(metric.Column)].SortKey),
                             std::string(metric.Key)))
            << metric.Key;
}

TEST(ShowItemsTest, WritesOneRowPerRecordWithExactCells) {
    TDataBase list;
    TDateTime time;
    ASSERT_TRUE(TryStrToDateTime("2026-05-01 08:09:10", time));
    // Add takes the metrics as Baidu, BaiduF, BaiduLast, Google, GoogleF, PR, Alexa, Sogou,
    // SogouF, which is not the column order. For example the third value, 1, is expected in column
    // 8, after Google's 2 and GoogleF's 3.
    list.Add(7, "中文.cn", time, -1, 0, 1, 2, 3, 4, 5, 6, INT_MAX);
    // This record keeps -1 in every metric and gets the failed state, so its row tests both the
    // image and an all-"-" row.
    AddSite(list, 8, "b.com", -1)->SetStateIndex(qsFailed);
    // A change value set on the record must not reach the Baidu cell, which still expects "-".
    list.GetItem(0)->SetBaiduI(99); // ShowItems writes no arrows

    TMemoryListView view;
    // A stale row is present first, so a row count of 2 shows ShowItems replaces old rows rather
    // than appending.
    view.AddRow("old", 0, {"stale"});
    list.ShowItems(view);
    ASSERT_EQ(view.RowCount(), 2);
    // A depth of 0 means every begin-update ShowItems made was matched by an end-update.
    EXPECT_EQ(view.UpdateDepth(), 0);
    const auto& row = view.Rows()[0];
    EXPECT_EQ(row.Caption, "7");
    // The first record never had a state set, and its row shows qsRest.
    EXPECT_EQ(row.ImageIndex, qsRest);
    // Columns 1 to 12: ID, domain, date, Baidu, BaiduF, Google, GoogleF, BaiduLast, PR, Alexa,
    // Sogou, SogouF.
    EXPECT_EQ(row.SubItems,
              (std::vector<std::string>{"7", "中文.cn", "2026-05-01 08:09:10", "-", "0", "2", "3",
                                        "1", "4", "5", "6", "2,147,483,647"}));
    EXPECT_EQ(view.Rows()[1].ImageIndex, qsFailed);
    for (int column = 4; column <= 12; ++column)
        EXPECT_EQ(view.Cell(1, column), "-") << column;

    // After Clear, ShowItems must still empty the view, so an empty list does not leave the last
    // rows behind.
    list.Clear();
    list.ShowItems(view);
    EXPECT_EQ(view.RowCount(), 0);
}

TEST(ListSortTest, EachMetricKeySortsByItsOwnFieldInBothDirections) {
    for (const TMetric& metric : Metrics()) {
        SCOPED_TRACE(metric.Key);
        TDataBase list;
        // The sorted metric orders c, a, b; every other metric would order them otherwise.
        const int values[] = {5, 9, -1};
        const char* sites[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            // IDs 1 to 3 and the 100 - i filler go into every metric before the one under test is
            // overwritten.
            const auto item = AddSite(list, i + 1, sites[i], 100 - i);
            metric.SetValue(*item, values[i]);
        }
        list.ListSort(std::string(metric.Key), 1); // small letters work like capitals
        EXPECT_EQ(Sites(list), (std::vector<std::string>{"c", "a", "b"}));
        // The column's sort key with direction -1 must give the exact reverse, b, a, c, so 1 is
        // ascending and -1 descending.
        list.ListSort(std::string(SiteListColumns()[metric.Column].SortKey), -1);
        EXPECT_EQ(Sites(list), (std::vector<std::string>{"b", "a", "c"}));
    }
}

TEST(ListSortTest, IsStableInBothDirections) {
    TDataBase list;
    const std::pair<const char*, int> sites[] = {{"a", 5}, {"b", 3}, {"c", 5},
                                                 {"d", 3}, {"e", 0}, {"f", -1}};
    // All records share ID 1, so only the Baidu value orders them. -1 is treated as a plain number
    // below 0.
    for (auto [site, baidu] : sites)
        AddSite(list, 1, site)->SetBaidu(baidu);
    list.ListSort("BAIDU", 1);
    // The ties b, d (3) and a, c (5) keep their insertion order.
    EXPECT_EQ(Sites(list), (std::vector<std::string>{"f", "e", "b", "d", "a", "c"}));
    list.ListSort("BAIDU", -1);
    // Descending still keeps tied records in insertion order (a before c, b before d), so it is
    // not the ascending result reversed.
    EXPECT_EQ(Sites(list), (std::vector<std::string>{"a", "c", "b", "d", "e", "f"}));
}

TEST(ListSortTest, WholeRecordsMoveWithTheirChangeFields) {
    TDataBase list;
    // Records go in as 3, 1, 2 so that sorting by ID must move them.
    const auto three = AddSite(list, 3, "three.com");
    const auto one = AddSite(list, 1, "one.com");
    const auto two = AddSite(list, 2, "two.com");
    three->SetBaiduI(33);
    three->SetAlexaI(-3);
    one->SetBaiduI(11);
    list.ListSort("ID", 1);
    // The same record pointers come back in new positions, and the change values set above travel
    // with them.
    EXPECT_EQ(list.GetItem(0), one);
    EXPECT_EQ(list.GetItem(1), two);
    EXPECT_EQ(list.GetItem(2), three);
    EXPECT_EQ(list.GetItem(2)->BaiduI(), 33);
    EXPECT_EQ(list.GetItem(2)->AlexaI(), -3);
    EXPECT_EQ(list.GetItem(0)->BaiduI(), 11);
}

// Domains sort with letter case aside, as the list matches them; equal ones keep their order.
TEST(ListSortTest, WebSiteSortsDomainsWithoutLetterCase) {
    TDataBase list;
    for (const char* site : {"www.Beta.org", "alpha.com", "Gamma.net", "ALPHA.com", "beta.org"})
        AddSite(list, 1, site);
    list.ListSort("website", 1);
    EXPECT_EQ(Sites(list), (std::vector<std::string>{"alpha.com", "ALPHA.com", "beta.org",
                                                     "Gamma.net", "www.Beta.org"}));
    list.ListSort("WEBSITE", -1);
    // Descending keeps the tied pair in insertion order as well.
    EXPECT_EQ(Sites(list), (std::vector<std::string>{"www.Beta.org", "Gamma.net", "beta.org",
                                                     "alpha.com", "ALPHA.com"}));
}

TEST(ListSortTest, TimeComparesExactly) {
    TDataBase list;
    const TDateTime now = Now();
    // Only a 1 ms gap separates late from the other two, so any rounding of the time would make
    // them tie.
    AddSite(list, 1, "late", -1, now + 1ms);
    AddSite(list, 2, "early", -1, now);
    AddSite(list, 3, "same", -1, now);
    list.ListSort("time", 1);
    // early and same have equal times and keep their insertion order.
    EXPECT_EQ(Sites(list), (std::vector<std::string>{"early", "same", "late"}));
}

TEST(ListSortTest, OtherKeysAndDirectionsMoveNothing) {
    TDataBase empty;
    // Sorting an empty list must do nothing and leave it empty.
    empty.ListSort("BAIDU", 1);
    EXPECT_EQ(empty.Count(), 0);

    TDataBase list;
    // Added as b (value 2), then a (value 1), so an ascending sort by ID or any metric would put a
    // first.
    AddSite(list, 2, "b", 2);
    AddSite(list, 1, "a", 1);
    // An unknown key, an empty key, a key with a trailing space, and directions other than 1 or
    // -1.
    const std::pair<const char*, int> cases[] = {{"DOMAIN", 1}, {"", 1},      {"BAIDU ", 1},
                                                 {"BAIDU", 0},  {"BAIDU", 2}, {"ID", -2}};
    for (auto [key, desc] : cases) {
        list.ListSort(key, desc);
        EXPECT_EQ(Sites(list), (std::vector<std::string>{"b", "a"})) << key << " " << desc;
    }
}

} // namespace
} // namespace vesk
