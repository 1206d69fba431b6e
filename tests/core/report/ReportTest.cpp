// The report of a period from a real SQLite history in a temporary folder: what it gathers, the
// biggest moves, the HTML it writes (captions in both languages, escaping, nothing from
// elsewhere, the charts' points) and the file it replaces.
#include "core/report/Report.h"
#include "core/app/Helpers.h"
#include "core/app/Wording.h"
#include "core/report/ReportHtml.h"
#include "support/ReportHistory.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <system_error>

using namespace vesk;
using vesk::test::kHostileKeyword;
using vesk::test::kHostileReason;
using vesk::test::kReportPoints;
using vesk::test::TempDir;

namespace {

// Each test gets a new history database in its own temporary folder, filled by StoreReportHistory
// before the test runs.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        FStore = OpenHistoryStore(FDir.File("vesk.db"), true);
        test::StoreReportHistory(*FStore);
    }

    // Gathers the period from 2026-11-01 to 2026-11-10 for ASites. By default these are one site
    // written in lower case and one with a capital letter.
    TReport Gather(const std::vector<std::string>& ASites = {"a.example", "B.example"}) {
        return GatherReport(*FStore, ASites, "2026-11-01", "2026-11-10");
    }

    // Searches the site's metrics in order by key and returns nullptr when the metric was left out
    // of the report.
    const TReportMetric* MetricOf(const TReportSite& ASite, const std::string& AKey) {
        for (const TReportMetric& metric : ASite.Metrics)
            if (metric.Metric->Key == AKey)
                return &metric;
        return nullptr;
    }

    TempDir FDir;
    std::unique_ptr<THistoryStore> FStore;
};

// The part of the document about one site.
std::string SiteSection(const std::string& AHtml, const std::string& ASite) {
    // The heading must match ASite exactly, and an absent site gives an empty text. If no
    // "</section>" follows, find returns npos and substr takes the rest of the document.
    const size_t start = AHtml.find("<section class=\"site\"><h2>" + ASite + "</h2>");
    if (start == std::string::npos)
        return {};
    return AHtml.substr(start, AHtml.find("</section>", start) - start);
}

// The chart of a metric in a site's part, from <svg to </svg>.
std::string Chart(const std::string& ASection, const std::string& AKey) {
    // Walks each chart of the section in turn and returns the first whose own text names AKey as
    // its data-metric. This keeps the key from being taken from a neighbouring chart.
    const size_t start = ASection.find("<svg class=\"chart\"");
    for (size_t at = start; at != std::string::npos;
         at = ASection.find("<svg class=\"chart\"", at + 1)) {
        const size_t end = ASection.find("</svg>", at);
        const std::string svg = ASection.substr(at, end - at);
        if (svg.find("data-metric=\"" + AKey + "\"") != std::string::npos)
            return svg;
    }
    return {};
}

// Overlapping occurrences are counted too, since the search resumes one character after each one
// found.
size_t Count(const std::string& AText, const std::string& APart) {
    size_t count = 0;
    for (size_t at = AText.find(APart); at != std::string::npos; at = AText.find(APart, at + 1))
        ++count;
    return count;
}

TEST_F(ReportTest, GathersTheChosenSitesFiguresPositionsAndFailuresOfThePeriod) {
    const TReport report = Gather();
    // Sites come back in the order they were asked for.
    ASSERT_EQ(report.Sites.size(), 2u);
    const TReportSite& a = report.Sites[0];
    const TReportSite& b = report.Sites[1];
    EXPECT_EQ(a.Site, "a.example");
    EXPECT_EQ(b.Site, "B.example") << "named as the site list holds it";

    struct TCase {
        const TReportSite* Site;
        std::string Key;
        std::int64_t First;
        std::int64_t Last;
        std::optional<std::int64_t> Change;
        bool Failed;
    };
    // Change is Last minus First; for a's baidu that is 1500 − 1000 = 500. A value of -1 stands
    // for no figure.
    const TCase cases[] = {
        // The row of October is outside the period: the first figure is November's.
        {&a, "baidu", 1000, 1500, 500, true},
        {&a, "google", 500, 250, -250, false},
        {&a, "alexa", 9000, 6000, -3000, false},
        {&b, "baidu", 200, 190, -10, false},
        // A failure alone brings the metric into the report, with no figure.
        {&b, "sogou", -1, -1, std::nullopt, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Site->Site + " " + c.Key);
        const TReportMetric* metric = MetricOf(*c.Site, c.Key);
        ASSERT_NE(metric, nullptr);
        EXPECT_EQ(metric->First(), c.First);
        EXPECT_EQ(metric->Last(), c.Last);
        EXPECT_EQ(metric->Change(), c.Change);
        EXPECT_EQ(metric->Failure.has_value(), c.Failed);
    }
    EXPECT_EQ(MetricOf(a, "sogou"), nullptr) << "a metric without a figure or failure is left out";
    // The per cent is the change over the first figure: 500 / 1000 × 100 = 50.
    EXPECT_DOUBLE_EQ(MetricOf(a, "baidu")->Percent().value(), 50.0);
    ASSERT_EQ(MetricOf(a, "baidu")->Points.size(), 5u) << "a point per stored row of the period";
    EXPECT_EQ(MetricOf(a, "baidu")->Points[2].Figure, -1) << "the 3rd has no baidu figure";

    ASSERT_EQ(a.Positions.size(), 3u);
    struct TPositionCase {
        std::string Keyword;
        std::string Engine;
        TRankOutcome::TKind Kind;
        std::optional<int> First;
        std::optional<int> Best;
        std::optional<int> Change;
    };
    // The kind comes from the latest outcome. A failed or not-found latest outcome gives no
    // change, even though the not-found "blog" keeps its first and best place of 2 from an earlier
    // day.
    const TPositionCase positions[] = {
        {"seo tools", "baidu", TRankOutcome::roFound, 8, 3, 5},
        {"seo tools", "bing", TRankOutcome::roFailed, std::nullopt, std::nullopt, std::nullopt},
        {"blog", "bing", TRankOutcome::roNotFound, 2, 2, std::nullopt},
    };
    for (const TPositionCase& c : positions) {
        SCOPED_TRACE(c.Keyword + " " + c.Engine);
        const auto found = std::find_if(a.Positions.begin(), a.Positions.end(), [&](const auto& p) {
            return p.Keyword == c.Keyword && p.Engine == c.Engine;
        });
        ASSERT_NE(found, a.Positions.end());
        EXPECT_EQ(found->Latest.Kind, c.Kind);
        EXPECT_EQ(found->First, c.First);
        EXPECT_EQ(found->Best, c.Best);
        EXPECT_EQ(found->Change(), c.Change);
    }

    // Failures are listed by day, each with its keyword or metric and its reason.
    ASSERT_EQ(a.Failures.size(), 2u);
    EXPECT_EQ(a.Failures[0].Day, "2026-11-04");
    EXPECT_EQ(a.Failures[0].Keyword, "seo tools");
    EXPECT_EQ(a.Failures[0].Reason, "HTTP 429");
    EXPECT_EQ(a.Failures[1].Day, "2026-11-07");
    EXPECT_EQ(a.Failures[1].Metric, FindMetric("baidu"));
    ASSERT_EQ(b.Failures.size(), 1u);
    EXPECT_EQ(b.Failures[0].Reason, kHostileReason);

    // A failure before the period stays out of it.
    const TReport late = GatherReport(*FStore, {"a.example"}, "2026-11-08", "2026-11-30");
    EXPECT_TRUE(late.Sites.at(0).Metrics.empty());
    EXPECT_TRUE(late.Sites.at(0).Failures.empty());
}

TEST_F(ReportTest, BiggestMovesRankFiguresByPerCentAndKeywordsByPlaces) {
    const TReport report = Gather();
    const TReportMoves moves = BiggestMoves(report);
    // Names each move by site and metric key, or by keyword for a position move, joined in list
    // order.
    const auto names = [](const std::vector<TReportMove>& AMoves) {
        std::string text;
        for (const TReportMove& move : AMoves)
            text += move.Site + " " +
                    (move.Metric ? std::string(move.Metric->Key) : move.Position->Keyword) + ";";
        return text;
    };
    // A rank that fell is a gain.
    EXPECT_EQ(names(moves.FigureGains), "a.example baidu;a.example alexa;");
    // Figures are ordered by the size of their per-cent change. Among gains, a's baidu at 50 %
    // comes before alexa's fall of 3000 / 9000 ≈ 33 %. Among losses, google's −50 % comes before
    // B's baidu at −10 / 200 = −5 %.
    EXPECT_EQ(names(moves.FigureLosses), "a.example google;B.example baidu;");
    EXPECT_EQ(names(moves.KeywordGains), "a.example seo tools;");
    EXPECT_EQ(names(moves.KeywordLosses), "B.example " + kHostileKeyword + ";");
    // The second argument caps the length of each list; with 1, only the biggest gain is kept.
    EXPECT_EQ(BiggestMoves(report, 1).FigureGains.size(), 1u);
}

TEST_F(ReportTest, WritesEachLanguagesCaptionsWithFiguresAsTheSiteListShowsThem) {
    const TReport report = Gather();
    struct TCase {
        TReportLanguage Language;
        std::vector<std::string> Texts;
    };
    // Each language's page must carry its lang attribute, its captions, the version, the period
    // and the failure reason, worded in Chinese on the Chinese page. Figures get thousands
    // separators in both languages.
    const TCase cases[] = {
        {rlEnglish,
         {"<html lang=\"en\"", "Site report", "Period: 2026-11-01 – 2026-11-10",
          std::string("Vesk ") + VESK_VERSION, "Baidu pages", "Keyword positions", "not in top 50",
          "HTTP 503", "Figures that gained most", "First: 1,000"}},
        {rlChinese,
         {"<html lang=\"zh-CN\"", "网站报告", "时段：2026-11-01 – 2026-11-10",
          std::string("Vesk ") + VESK_VERSION, "百度收录", "关键词排名", "50名外",
          ChineseWording("HTTP 503"), "涨幅最大的数字", "最早：1,000"}},
    };
    for (const TCase& c : cases) {
        const std::string html = ReportHtml(report, c.Language);
        for (const std::string& text : c.Texts)
            EXPECT_NE(html.find(text), std::string::npos) << text;
        // Alexa's fall from 9,000 to 6,000 shows with an upward arrow because a falling rank is a
        // gain, while google's drop to 250 shows with a downward one.
        const std::string a = SiteSection(html, "a.example");
        // The latest figure with its change over the period, and the change in per cent.
        for (const char* text :
             {"1,500↑500", "+50.0%", "250↓-250", "6,000↑-3,000", "3↑+5", "3 (2026-11-06)"})
            EXPECT_NE(a.find(text), std::string::npos) << text;
    }
    EXPECT_NE(ChineseWording("HTTP 503"), "HTTP 503") << "the table words it in Chinese";
}

TEST_F(ReportTest, EscapesWhatItTakesFromOutsideAndNeedsNothingFromElsewhere) {
    const std::string html = ReportHtml(Gather(), rlEnglish);
    // The hostile keyword and reason from the history may appear only in escaped form.
    EXPECT_EQ(html.find(kHostileKeyword), std::string::npos);
    EXPECT_EQ(html.find(kHostileReason), std::string::npos);
    EXPECT_NE(html.find(HtmlEscape(kHostileKeyword)), std::string::npos);
    EXPECT_NE(html.find(HtmlEscape(kHostileReason)), std::string::npos);
    EXPECT_EQ(HtmlEscape("<a href='x'>\"&\"</a>"),
              "&lt;a href=&#39;x&#39;&gt;&quot;&amp;&quot;&lt;/a&gt;");
    // The page must pull in nothing from elsewhere: no script element, no src or href attribute,
    // no CSS url( or @import, and no http or https address at all.
    for (const std::regex& outside :
         {std::regex("<script", std::regex::icase),
          std::regex(R"(\b(src|href)\s*=)", std::regex::icase),
          std::regex(R"(url\s*\()", std::regex::icase), std::regex("@import", std::regex::icase),
          std::regex("https?:", std::regex::icase)})
        EXPECT_FALSE(std::regex_search(html, outside));
}

TEST_F(ReportTest, EachChartHasAPointPerStoredDayWithAFigureAndMarksItsFailure) {
    // Both sites are asked in lower case, so each heading carries the name that kReportPoints
    // uses.
    const std::string html = ReportHtml(Gather({"a.example", "b.example"}), rlEnglish);
    for (const auto& [site, charts] : kReportPoints) {
        const std::string section = SiteSection(html, site);
        ASSERT_FALSE(section.empty()) << site;
        for (const auto& [key, points] : charts) {
            SCOPED_TRACE(site + " " + key);
            const std::string chart = Chart(section, key);
            ASSERT_FALSE(chart.empty());
            // There must be one circle for each point that kReportPoints expects.
            EXPECT_EQ(Count(chart, "<circle"), static_cast<size_t>(points));
            EXPECT_NE(chart.find("viewBox="), std::string::npos);
        }
    }
    // In a.example's baidu chart, the row of the 3rd has no figure, which splits the line in two.
    // The chart also has one failure mark, whose text gives the day and the reason.
    const std::string baidu = Chart(SiteSection(html, "a.example"), "baidu");
    EXPECT_EQ(Count(baidu, "<polyline"), 2u) << "the row without a figure breaks the line";
    EXPECT_EQ(Count(baidu, "class=\"fail\""), 1u);
    EXPECT_NE(baidu.find("2026-11-07: HTTP 503"), std::string::npos);
    EXPECT_EQ(Count(Chart(SiteSection(html, "a.example"), "google"), "class=\"fail\""), 0u);
    // No figure is drawn as 0: the failure's metric of b has no point at all.
    EXPECT_EQ(Count(Chart(SiteSection(html, "b.example"), "sogou"), "<circle"), 0u);
}

TEST_F(ReportTest, ASiteWithoutDataAndAReportWithoutSitesSaySo) {
    // Nothing is stored for c.example, so its section says so, and no other site may appear
    // anywhere in the page.
    const std::string html = ReportHtml(Gather({"c.example"}), rlEnglish);
    EXPECT_NE(SiteSection(html, "c.example").find("No figures stored in the period"),
              std::string::npos);
    EXPECT_EQ(html.find("a.example"), std::string::npos) << "only the chosen sites";
    // An empty site list still gives a page, which carries the message for no sites.
    EXPECT_NE(ReportHtml(Gather({}), rlChinese).find("没有站点"), std::string::npos);
}

TEST(ReportPeriodTest, ReadsDaysAndCountsBack) {
    // A day must be a four-digit year, a two-digit month and a two-digit day with nothing else,
    // and it must be a real calendar date. 2024-02-29 is a leap day; 2026-02-29 is not.
    const std::pair<const char*, bool> days[] = {
        {"2026-11-01", true}, {"2024-02-29", true},   {"2026-02-29", false}, {"2026-13-01", false},
        {"2026-1-01", false}, {"2026-11-01x", false}, {"", false},           {"20261101", false}};
    for (const auto& [text, valid] : days)
        EXPECT_EQ(IsDayText(text), valid) << text;
    EXPECT_EQ(DaysBefore("2026-03-01", 1), "2026-02-28");
    // Going back from 12-15 to 11-16 is 15 days to 11-30 and 14 more, 29 in all, so kReportDays is
    // 30 and the period counts both of its end days.
    EXPECT_EQ(DaysBefore("2026-12-15", kReportDays - 1), "2026-11-16");
    // The result is signed: the second day minus the first, negative when they come in reverse
    // order.
    EXPECT_EQ(DaysBetween("2026-11-01", "2026-11-10"), 9);
    EXPECT_EQ(DaysBetween("2026-11-10", "2026-11-01"), -9);
}

TEST(ReportFileTest, ReplacesTheFileWholeOrLeavesNothing) {
    TempDir dir;
    const std::string file = dir.File("report.html");
    test::WriteFile(file, "old");
    // An existing file is replaced as a whole.
    WriteReportFile("<html>new</html>", file);
    EXPECT_EQ(test::ReadFile(file), "<html>new</html>");
    const std::string missing = dir.File("no such folder/report.html");
    // A missing folder makes it throw a system_error that carries ENOENT and names the path.
    try {
        WriteReportFile("x", missing);
        FAIL() << "wrote into a missing folder";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
    }
    // Over a folder: the temporary file is written, the rename fails and it goes.
    std::filesystem::create_directory(dir.File("folder.html"));
    EXPECT_THROW(WriteReportFile("x", dir.File("folder.html")), std::system_error);
    // Counts what is left in the folder. Only the earlier report and the folder may remain, so the
    // temporary file written before the failed rename must have been removed.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 2u) << "report.html and folder.html, no partial file";
}

} // namespace
