/*
 * Tests alert rules: ParseAlertRule and ParseAlertRules turn text such as "baidu<-10%" into rules.
 * MatchAlerts checks site figures against those rules, and MatchRankAlerts checks keyword
 * positions against them with a history store. A figure rule fires on a known change past its
 * limit, in absolute numbers or as a share of the earlier value, and reports before, after, change
 * and percent. "failed" rules report each failed figure or position with its reason, and parse
 * errors name the rule and what is wrong with it.
 */
#include "core/frame/Alerts.h"

#include "core/store/HistoryStore.h"
#include "support/RankOutcomes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <tuple>

using namespace vesk;
using vesk::test::Found;
using vesk::test::TempDir;

namespace {

// FindMetric looks the key up, and a failed lookup is recorded as a test failure.
const TMetric& Metric(const char* AKey) {
    const TMetric* metric = FindMetric(AKey);
    EXPECT_NE(metric, nullptr) << AKey;
    return *metric;
}

// One site whose AKey figure is AValue, changed by AChange when known.
TSiteFigures Site(const char* AKey, std::int64_t AValue, std::optional<std::int64_t> AChange) {
    // Only the figure at the metric's Index is set, and every other figure keeps its defaults.
    TSiteFigures site;
    site.Site = "example.com";
    TFigure& figure = site.Figures[static_cast<size_t>(Metric(AKey).Index)];
    figure.Value = AValue;
    figure.Change = AChange;
    return site;
}

// Rule text, the metric the site carries a figure for, its current value and change, whether one
// alert is expected, and the expected percent.
struct TFigureCase {
    const char* Rule;
    const char* Key;
    std::int64_t Value;
    std::optional<std::int64_t> Change;
    bool Alert;
    std::optional<double> Percent;
};

TEST(AlertsTest, AFigureRuleGivesTheFactsOfTheChangeItFound) {
    const TFigureCase cases[] = {
        {"baidu<-10%", "baidu", 10000, -2000, true, -16.666666},
        {"baidu<-10%", "baidu", 10000, -1000, false, std::nullopt},
        {"baidu<-10%", "baidu", 500, std::nullopt, false, std::nullopt},
        {"google<-1000", "google", 0, -1001, true, -100.0},
        {"google<-1000", "google", 5, -1000, false, std::nullopt},
        {"google>+100%", "google", 300, 300, false, std::nullopt}, // nothing before: no share
        {"alexa>+500", "alexa", 1501, 501, true, 50.1},
        {"alexa>+500", "baidu", 1500, 501, false, std::nullopt}, // another metric
    };
    for (const TFigureCase& c : cases) {
        SCOPED_TRACE(std::string(c.Rule) + " on " + c.Key);
        const std::vector<TAlert> alerts =
            MatchAlerts({Site(c.Key, c.Value, c.Change)}, {ParseAlertRule(c.Rule)});
        ASSERT_EQ(alerts.size(), c.Alert ? 1u : 0u);
        if (!c.Alert)
            continue;
        const TAlert& alert = alerts.front();
        EXPECT_EQ(alert.Kind, TAlert::akChange);
        EXPECT_EQ(alert.Site, "example.com");
        EXPECT_EQ(alert.Metric, &Metric(c.Key));
        EXPECT_EQ(alert.Rule, c.Rule);
        // Before is derived as Value - Change.
        EXPECT_EQ(alert.Before, c.Value - *c.Change);
        EXPECT_EQ(alert.After, c.Value);
        EXPECT_EQ(alert.Change, *c.Change);
        ASSERT_EQ(alert.Percent.has_value(), c.Percent.has_value());
        if (c.Percent) {
            // The tolerance covers the truncated -16.666666.
            EXPECT_NEAR(*alert.Percent, *c.Percent, 1e-4);
        }
    }
}

TEST(AlertsTest, FailedNamesEveryFailedQueryWithItsReasonAndNoOtherRuleReadsIt) {
    // The Baidu figure is marked failed while still carrying a change of -5000, so the test shows
    // a failed figure is not read by baidu<-1.
    TSiteFigures site = Site("baidu", -1, -5000);
    TFigure& baidu = site.Figures[static_cast<size_t>(Metric("baidu").Index)];
    baidu.Failed = true;
    baidu.Reason = "timed out";
    TFigure& sogou = site.Figures[static_cast<size_t>(Metric("sogou").Index)];
    sogou.Failed = true;
    sogou.Reason = "HTTP 503";
    const std::vector<TAlert> alerts =
        MatchAlerts({site}, ParseAlertRules("  baidu<-1\tfailed rank<-1 "));
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0].Kind, TAlert::akFailed);
    EXPECT_EQ(alerts[0].Rule, "failed");
    std::vector<std::pair<const TMetric*, std::string>> failures;
    for (const TAlert& alert : alerts)
        failures.emplace_back(alert.Metric, alert.Reason);
    // The order of the two failed alerts is not fixed, so each metric and reason pair is searched
    // for.
    EXPECT_NE(std::find(failures.begin(), failures.end(),
                        std::pair{&Metric("baidu"), std::string("timed out")}),
              failures.end());
    EXPECT_NE(std::find(failures.begin(), failures.end(),
                        std::pair{&Metric("sogou"), std::string("HTTP 503")}),
              failures.end());
}

TEST(AlertsTest, APositionRuleNamesTheKeywordAndItsPlaces) {
    TempDir dir;
    std::unique_ptr<THistoryStore> store = OpenHistoryStore(dir.File("vesk.db"), true);
    const auto row = [](TRankOutcome AOutcome, std::optional<int> AChange) {
        TKeywordPosition position;
        position.Keyword.Site = "example.com";
        position.Keyword.Text = "tea";
        position.Engine = "bing";
        position.Outcome = std::move(AOutcome);
        position.Change = AChange;
        return position;
    };
    // Positions count down, so change = before - after. Found 11 with change -8 came from 3, and
    // found 2 with change +4 came from 6.
    const std::vector<TKeywordPosition> rows = {row(Found(11), -8), row(Found(2), 4),
                                                row(vesk::test::Failed("captcha"), std::nullopt),
                                                row(vesk::test::NotFound(), std::nullopt)};
    const std::vector<TAlert> alerts =
        MatchRankAlerts(rows, ParseAlertRules("rank<-5 rank>+3 failed rank-lost baidu<-1"), *store);
    ASSERT_EQ(alerts.size(), 3u); // not lost: never found before
    EXPECT_EQ(alerts[0].Rule, "rank<-5");
    EXPECT_EQ(alerts[0].Kind, TAlert::akChange);
    // Position alerts carry the keyword and engine instead of a metric.
    EXPECT_EQ(alerts[0].Metric, nullptr);
    EXPECT_EQ(alerts[0].Keyword, "tea");
    EXPECT_EQ(alerts[0].Engine, "bing");
    EXPECT_EQ(std::tuple(alerts[0].Before, alerts[0].After, alerts[0].Change),
              std::tuple(3, 11, -8));
    EXPECT_EQ(alerts[1].Rule, "rank>+3");
    EXPECT_EQ(std::tuple(alerts[1].Before, alerts[1].After, alerts[1].Change), std::tuple(6, 2, 4));
    EXPECT_EQ(alerts[2].Kind, TAlert::akFailed);
    EXPECT_EQ(alerts[2].Reason, "captcha");
}

TEST(AlertsTest, ARuleThatDoesNotParseIsNamedWithWhatIsWrong) {
    // Each message is a prefix of the thrown text. A percent limit is refused for rank rules.
    const std::pair<const char*, const char*> cases[] = {
        {"baidu<<5", "alert rule 'baidu<<5': write METRIC<CHANGE"},
        {"nosuch<-5", "alert rule 'nosuch<-5': unknown metric 'nosuch'"},
        {"googlepr<-1", "alert rule 'googlepr<-1': googlepr has no change to watch"},
        {"rank<-5%", "alert rule 'rank<-5%': a position changes by places"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            // The valid "failed" ahead of each bad rule shows that one bad rule makes the whole
            // text fail.
            ParseAlertRules(std::string("failed ") + text);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
        }
    }
    // Text made only of blanks parses to no rules rather than failing.
    EXPECT_TRUE(ParseAlertRules(" \t ").empty());
}

} // namespace
