#include "core/engine/DataBase.h"
#include "core/ui/MemoryListView.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vesk {
namespace {

using namespace std::chrono_literals;

int AddSite(TDataBase& List, int ID, const std::string& WebSite, TDateTime Time = Now()) {
    return List.Add(ID, WebSite, Time, -1, -1, -1, -1, -1, -1, -1, -1, -1);
}

std::vector<int> IDs(TDataBase& List) {
    std::vector<int> ids;
    for (int i = 0; i < List.Count(); ++i)
        ids.push_back(List.GetItem(i)->ID());
    return ids;
}

TEST(MetricTableTest, EveryKeyReachesItsOwnFields) {
    struct Case {
        const char* Key;
        std::int64_t (TSearchDataItem::*Get)() const;
        std::int64_t (TSearchDataItem::*GetChange)() const; // nullptr: no change field
        int Column;
        const char* HistoryColumn;
    };
    const Case cases[] = {
        {"baidu", &TSearchDataItem::Baidu, &TSearchDataItem::BaiduI, 4, "Baidu"},
        {"baiduf", &TSearchDataItem::BaiduF, &TSearchDataItem::BaiduFI, 5, "BaiduF"},
        {"baidulast", &TSearchDataItem::BaiduLast, &TSearchDataItem::BaiduLastI, 8, "BaiduZj"},
        {"google", &TSearchDataItem::Google, &TSearchDataItem::GoogleI, 6, "Google"},
        {"googlef", &TSearchDataItem::GoogleF, &TSearchDataItem::GoogleFI, 7, "GoogleF"},
        {"googlepr", &TSearchDataItem::GooglePR, nullptr, 9, "GooglePR"},
        {"alexa", &TSearchDataItem::Alexa, &TSearchDataItem::AlexaI, 10, "Alexa"},
        {"sogou", &TSearchDataItem::Sogou, &TSearchDataItem::SogouI, 11, "Sogou"},
        {"sogouf", &TSearchDataItem::SogouF, &TSearchDataItem::SogouFI, 12, "SogouF"},
    };
    ASSERT_EQ(std::size(cases), Metrics().size());
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.Key);
        const TMetric& metric = Metrics()[k];
        EXPECT_EQ(metric.Key, c.Key); // merge order
        EXPECT_EQ(metric.Column, c.Column);
        EXPECT_EQ(metric.HistoryColumn, c.HistoryColumn);
        EXPECT_EQ(metric.SmallerIsBetter, std::string(c.Key) == "alexa");
        EXPECT_EQ(metric.HasChange(), c.GetChange != nullptr);

        TSearchDataItem item;
        metric.SetValue(item, 41);
        metric.SetChange(item, 42);
        EXPECT_EQ((item.*c.Get)(), 41);
        EXPECT_EQ(metric.Value(item), 41);
        if (c.GetChange) {
            EXPECT_EQ((item.*c.GetChange)(), 42);
            EXPECT_EQ(metric.Change(item), 42);
        }
        // No other metric field moved.
        for (const TMetric& other : Metrics())
            if (&other != &metric) {
                EXPECT_EQ(other.Value(item), 0) << other.Key;
                EXPECT_EQ(other.Change(item), 0) << other.Key;
            }
    }
}

TEST(MetricTableTest, LookupIgnoresAsciiCaseAndEnginesGiveQueueOrder) {
    EXPECT_EQ(FindMetric("BAIDULAST"), &Metrics()[2]);
    EXPECT_EQ(FindMetric("GooglePr"), &Metrics()[5]);
    EXPECT_EQ(FindMetric("id"), nullptr);
    EXPECT_EQ(FindMetric("baidu "), nullptr);

    std::vector<std::string_view> queued;
    for (TEngine engine : {egBaidu, egGoogle, egGooglePR, egSogou, egAlexa})
        for (const TMetric& metric : Metrics())
            if (metric.Engine == engine)
                queued.push_back(metric.Key);
    EXPECT_EQ(queued,
              (std::vector<std::string_view>{"baidu", "baiduf", "baidulast", "google", "googlef",
                                             "googlepr", "sogou", "sogouf", "alexa"}));
}

TEST(DateTextTest, FormsAndReadBack) {
    TDateTime value;
    ASSERT_TRUE(TryStrToDateTime("2026-03-09 07:05:04", value));
    EXPECT_EQ(DateText(value), "2026-03-09 07:05:04");
    EXPECT_EQ(DateText(value + 999ms), "2026-03-09 07:05:04");
    ASSERT_TRUE(TryStrToDateTime("2026-03-09", value));
    EXPECT_EQ(DateText(value), "2026-03-09"); // exactly midnight: no time part
    EXPECT_EQ(DateText(value + 1s), "2026-03-09 00:00:01");
    for (const char* bad : {"", "2026-02-30", "2026-03-09 24:00:00", "2026-03-09 07:05",
                            "2026-03-09 07:05:04x", "9.3.2026"})
        EXPECT_FALSE(TryStrToDateTime(bad, value)) << bad;
}

TEST(SearchDataItemTest, AssignKeepsTheTargetsChangeFields) {
    TDataBase list;
    list.Add(5, "a.com", Now(), 1, 2, 3, 4, 5, 6, 7, 8, 9);
    TSearchDataItem& source = *list.GetItem(0);
    source.SetBaiduI(7);
    source.SetStateIndex(qsFinished);
    TSearchDataItem target;
    target.Assign(source);
    EXPECT_EQ(target.BaiduI(), 0);
    EXPECT_EQ(target.StateIndex(), qsFinished);
    EXPECT_EQ(target.ID(), 5);
    EXPECT_EQ(target.WebSite(), "a.com");
    EXPECT_EQ(target.Time(), source.Time());
    for (const TMetric& metric : Metrics())
        EXPECT_EQ(metric.Value(target), metric.Value(source)) << metric.Key;
}

TEST(DataBaseTest, LongAddStoresArgumentsWithRestStateAndNoChange) {
    TDataBase list;
    const TDateTime time = Now() - 100h;
    EXPECT_EQ(list.Add(9, "x.cn", time, 1, 2, 3, 4, 5, 6, 7, 8, 9), 0);
    EXPECT_EQ(list.Add(9, "x.cn", time, 1, 2, 3, 4, 5, 6, 7, 8, 9), 1); // no duplicate test
    const auto item = list.GetItem(0);
    EXPECT_EQ(item->ID(), 9);
    EXPECT_EQ(item->Time(), time);
    EXPECT_EQ(item->StateIndex(), qsRest);
    const int expected[] = {1, 2, 3, 4, 5, 6, 7, 8, 9}; // Baidu, BaiduF, BaiduLast, Google ...
    const char* order[] = {"baidu",    "baiduf", "baidulast", "google", "googlef",
                           "googlepr", "alexa",  "sogou",     "sogouf"};
    for (size_t k = 0; k < 9; ++k) {
        EXPECT_EQ(FindMetric(order[k])->Value(*item), expected[k]) << order[k];
        EXPECT_EQ(FindMetric(order[k])->Change(*item), 0) << order[k];
    }
}

TEST(DataBaseTest, LookupComparesOnlyAsciiLettersIgnoringCase) {
    TDataBase list;
    EXPECT_EQ(list.IndexOf("a.com"), -1);
    EXPECT_EQ(list.IndexOfNow("a.com"), -1);
    EXPECT_EQ(list.GetItem(0), nullptr);
    AddSite(list, 1, "www.example.com");
    AddSite(list, 2, "ä.de");
    EXPECT_EQ(list.IndexOf("WWW.Example.COM"), 0);
    EXPECT_EQ(list.IndexOf("Ä.de"), -1);
    EXPECT_EQ(list.IndexOf("ä.DE"), 1);
    EXPECT_EQ(list.IndexOf(" www.example.com"), -1);
    EXPECT_EQ(list.IndexOf("http://www.example.com"), -1);
    EXPECT_EQ(list.GetItem(-1), nullptr);
    EXPECT_EQ(list.GetItem(list.Count()), nullptr);
}

TEST(DataBaseTest, ShortAddReplacesOnlyARecordWithin24Hours) {
    struct Case {
        std::chrono::milliseconds Age; // how long before now the old record was made
        bool Replaced;
    };
    const Case cases[] = {
        {23h + 59min, true}, {-(23h + 59min), true}, {24h, false}, {-24h - 1s, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Age.count());
        TDataBase list;
        AddSite(list, 1, "a.com");
        AddSite(list, 2, "B.com", Now() - c.Age);
        AddSite(list, 3, "c.com");
        const auto old = list.GetItem(1);

        EXPECT_EQ(list.Add("b.com"), c.Replaced ? 2 : 3);
        const auto added = list.GetItem(list.Count() - 1);
        EXPECT_EQ(added->ID(), 4); // one above the largest listed ID
        EXPECT_EQ(added->WebSite(), "b.com");
        EXPECT_LT(std::chrono::abs(Now() - added->Time()), 1min);
        for (const TMetric& metric : Metrics()) {
            EXPECT_EQ(metric.Value(*added), -1);
            EXPECT_EQ(metric.Change(*added), 0);
        }
        EXPECT_EQ(list.Count(), c.Replaced ? 3 : 4);
        EXPECT_EQ(list.IndexOf("b.com"), c.Replaced ? 2 : 1);
        // A removed record stays usable by whoever still holds it.
        EXPECT_EQ(old->WebSite(), "B.com");
    }
}

// A list may hold a domain twice (a site file is loaded without a duplicate test): the record
// a new site replaces is the one made within the last 24 hours, wherever it stands.
TEST(DataBaseTest, ShortAddReplacesTheRecentRecordOfADomainListedTwice) {
    for (const bool sorted : {false, true}) {
        SCOPED_TRACE(sorted ? "after a sort" : "as added");
        TDataBase list;
        AddSite(list, 7, "a.com", Now() - 72h);
        AddSite(list, 2, "b.com");
        AddSite(list, 3, "A.com");
        EXPECT_EQ(list.IndexOf("a.com"), 0);
        if (sorted)
            list.ListSort("ID", 1); // 2, 3, 7
        const int recent = sorted ? 1 : 2;
        EXPECT_EQ(list.IndexOfNow("a.com"), recent);
        const TSearchDataItemPtr old = list.GetItem(sorted ? 2 : 0);
        EXPECT_EQ(list.Add("a.com"), 2);
        EXPECT_EQ(list.IndexOfItem(old), sorted ? 1 : 0) << "the old record stays";
        EXPECT_EQ(list.GetItem(2)->ID(), 8);
        EXPECT_EQ(list.IndexOfNow("A.COM"), 2);
        EXPECT_EQ(list.IndexOf("a.com"), sorted ? 1 : 0);
    }
}

TEST(DataBaseTest, RemovalByIndexAndByDomain) {
    TDataBase list;
    AddSite(list, 1, "a.com");
    AddSite(list, 2, "b.com");
    AddSite(list, 3, "a.com");
    list.DeleteWebsite("A.COM");
    EXPECT_EQ(IDs(list), (std::vector<int>{2, 3})); // only the first of the domain goes
    list.DeleteWebsite("none.com");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_THROW(list.Delete(2), std::out_of_range);
    EXPECT_THROW(list.Delete(-1), std::out_of_range);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// Look-ups answer from tables that every change of the list must keep true.
TEST(DataBaseTest, LookupsFollowEveryChangeOfTheList) {
    TDataBase list;
    AddSite(list, 1, "b.com");
    AddSite(list, 2, "A.com");
    const TSearchDataItemPtr a = list.GetItem(1);
    EXPECT_EQ(list.IndexOf("a.COM"), 1); // tables made here
    AddSite(list, 3, "a.com");           // a second record of the domain: the first still wins
    AddSite(list, 4, "c.com");
    EXPECT_EQ(list.IndexOf("a.com"), 1);
    EXPECT_EQ(list.IndexOf("c.com"), 3);
    list.GetItem(0)->SetBaidu(5);
    list.GetItem(1)->SetBaidu(1);
    list.GetItem(2)->SetBaidu(9);
    list.GetItem(3)->SetBaidu(7);
    list.ListSort("baidu", -1); // 3, 4, 1, 2
    EXPECT_EQ(list.IndexOf("a.com"), 0);
    EXPECT_EQ(list.IndexOfItem(a), 3);
    list.Delete(0);
    EXPECT_EQ(list.IndexOf("a.com"), 2);
    EXPECT_EQ(list.IndexOfItem(a), 2);
    list.Add("d.com");
    EXPECT_EQ(list.IndexOf("d.com"), 3);
    list.DeleteWebsite("a.com");
    EXPECT_EQ(list.IndexOf("a.com"), -1);
    EXPECT_EQ(list.IndexOfItem(a), -1);
    EXPECT_EQ(list.IndexOf("d.com"), 2);
    list.Clear();
    EXPECT_EQ(list.IndexOf("b.com"), -1);
    AddSite(list, 1, "b.com");
    EXPECT_EQ(list.IndexOf("b.com"), 0);
}

// Rows, batches and exported rows are told apart by ID: no two sites may share one.
TEST(DataBaseTest, ShortAddGivesAnIDNoListedSiteHas) {
    TDataBase list;
    for (const char* site : {"a.com", "b.com", "c.com"})
        list.Add(site);
    EXPECT_EQ(IDs(list), (std::vector<int>{1, 2, 3}));
    list.Delete(1);
    list.Add("d.com");
    EXPECT_EQ(IDs(list), (std::vector<int>{1, 3, 4}));
    list.ListSort("ID", -1);
    list.Delete(0);
    list.Delete(0);
    list.Add("e.com");
    EXPECT_EQ(IDs(list), (std::vector<int>{1, 2}));
}

// Workers merge into records under the list's lock (lookup by domain to the end of the merge)
// while the main thread sorts, fills a view and adds sites. Every record must end up holding
// its own site's figures: records move whole, never field by field.
TEST(DataBaseTest, MergesUnderTheLockStayWithTheirSite) {
    TDataBase list;
    constexpr int sites = 20;
    for (int i = 0; i < sites; ++i)
        AddSite(list, i + 1, "s" + std::to_string(i) + ".com");
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&list, w] {
            for (int round = 0; round < 200; ++round) {
                const int i = (round * 7 + w) % sites;
                auto lock = list.Locked();
                const auto item = list.GetItem(list.IndexOf("s" + std::to_string(i) + ".com"));
                item->SetBaiduI(item->Baidu() == -1 ? 0 : round);
                item->SetBaidu(round % 50);
                item->SetGoogle(i);
                item->SetTime(Now());
                item->SetStateIndex(qsFinished);
            }
        });
    TMemoryListView view;
    for (int round = 0; round < 50; ++round) {
        list.ListSort(round % 2 ? "BAIDU" : "ID", round % 3 ? 1 : -1);
        list.ShowItems(view);
        list.Add("s" + std::to_string(round % sites) + ".com"); // replaces the same-day record
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(list.Count(), sites);
    for (int i = 0; i < list.Count(); ++i) {
        const auto item = list.GetItem(i);
        // A record replaced after its last merge holds no figures.
        if (item->Google() != -1) {
            EXPECT_EQ(item->WebSite(), "s" + std::to_string(item->Google()) + ".com");
        }
    }
}

} // namespace
} // namespace vesk
