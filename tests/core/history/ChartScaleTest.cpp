/*
 * Checks the axis scales the history chart draws with: ValueScale for figures, PositionScale for
 * ranks and DayScale for day spans. Each test builds a scale from a low and high figure, or a span
 * of days, plus a tick limit. It then compares Min, Step, Max, the tick count or the printed
 * labels with what the chart needs: round steps, ticks that bracket every figure, and labels that
 * never repeat. Labels prints the ticks the way the axis does, so expected labels read as the
 * chart would show them.
 */
#include "core/history/ChartScale.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace vesk;

namespace {

// The labels the chart prints for the ticks: whole numbers, as its axis format "%.0f" does.
std::vector<std::string> Labels(const TValueScale& AScale) {
    std::vector<std::string> labels;
    for (int i = 0; i < AScale.TickCount(); ++i) {
        char text[32];
        // Min and Step are integers, since the tests take Min % Step, so each tick is exact before
        // it is widened to double for the format.
        std::snprintf(text, sizeof text, "%.0f", static_cast<double>(AScale.Min + AScale.Step * i));
        labels.push_back(text);
    }
    return labels;
}

// Strips trailing zeros and accepts what is left only if it is 1, 2 or 5: 50 becomes 5 and passes,
// while 250 becomes 25 and fails.
bool IsRoundStep(std::int64_t AStep) {
    while (AStep % 10 == 0)
        AStep /= 10;
    return AStep == 1 || AStep == 2 || AStep == 5;
}

struct TValueCase {
    const char* Name;
    std::int64_t Low;
    std::int64_t High;
};

// In the flat cases, where low equals high, the scale has to invent a span. The cases beyond 32
// bits check that 64-bit figures are not cut down.
constexpr TValueCase kValueCases[] = {
    {"flat at -1", -1, -1},
    {"flat at 0", 0, 0},
    {"flat at 1", 1, 1},
    {"flat PageRank", 4, 4},
    {"flat rank", 13, 13},
    {"flat thousands", 1200, 1200},
    {"flat beyond 32 bits", 25150000000, 25150000000},
    {"one apart", 7, 8},
    {"small rise", 3, 5},
    {"hundreds", 1000, 1200},
    {"from zero", 0, 950},
    {"wide", 12, 987654},
    {"beyond 32 bits", 24800000000, 25150000000},
    {"below zero", -40, 25},
};

TEST(ChartScaleTest, ValueTicksAreRoundDistinctAndCoverTheFiguresWithAMargin) {
    for (const int maxTicks : {3, 6, 10})
        for (const TValueCase& c : kValueCases) {
            SCOPED_TRACE(std::string(c.Name) + ", at most " + std::to_string(maxTicks));
            const TValueScale scale = ValueScale(c.Low, c.High, maxTicks);
            EXPECT_TRUE(IsRoundStep(scale.Step)) << scale.Step;
            EXPECT_EQ(scale.Min % scale.Step, 0);
            EXPECT_GE(scale.TickCount(), 2);
            EXPECT_LE(scale.TickCount(), maxTicks);
            // Min sits strictly below the lowest figure, except that a non-negative series may
            // start exactly on zero, as the flat line at 0 does.
            EXPECT_TRUE(scale.Min < c.Low || (c.Low >= 0 && scale.Min == 0)) << scale.Min;
            EXPECT_GT(scale.Max, c.High);
            if (c.Low >= 0) {
                EXPECT_GE(scale.Min, 0);
            }
            const std::vector<std::string> labels = Labels(scale);
            EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), labels.size());
        }
}

TEST(ChartScaleTest, EqualFiguresGetASpanOfAboutATenthOfTheirSize) {
    EXPECT_EQ(Labels(ValueScale(-1, -1, 6)), (std::vector<std::string>{"-2", "-1", "0"}));
    // Traced from the expectations: 4 gets 3 to 5 at step 1, and 1200 gets 1100 to 1300 at step
    // 50, which is five ticks within the limit of 6.
    EXPECT_EQ(Labels(ValueScale(4, 4, 6)), (std::vector<std::string>{"3", "4", "5"}));
    EXPECT_EQ(Labels(ValueScale(1200, 1200, 6)),
              (std::vector<std::string>{"1100", "1150", "1200", "1250", "1300"}));
    // A flat line of nothing found stands on the zero line.
    EXPECT_EQ(Labels(ValueScale(0, 0, 6)), (std::vector<std::string>{"0", "1"}));
}

// Places start at 1 and step roundly to beyond the worst, leaving the bottom edge free.
TEST(ChartScaleTest, PositionsRunFromOneToBeyondTheWorst) {
    const struct {
        std::int64_t Worst;
        std::vector<std::string> Labels;
    } cases[] = {
        {1, {"1", "2"}},
        {3, {"1", "2", "3", "4"}},
        {5, {"1", "2", "3", "4", "5", "6"}},
        {6, {"1", "3", "5", "7"}},
        {12, {"1", "6", "11", "16"}},
        {50, {"1", "11", "21", "31", "41", "51"}},
        {100, {"1", "21", "41", "61", "81", "101"}},
    };
    // Every last label lies beyond Worst. For 12 the step is 5, so the ticks are 1, 6, 11 and 16,
    // and 16 is past 12.
    for (const auto& c : cases)
        EXPECT_EQ(Labels(PositionScale(c.Worst, 6)), c.Labels) << c.Worst;
}

struct TDayCase {
    const char* Name;
    std::int64_t First;
    std::int64_t End;
    std::int64_t Step;
};

// Day 2460311 (Julian) is Monday 2024-01-01.
constexpr TDayCase kDayCases[] = {
    {"one day", 2460313, 2460314, 1},         {"five days", 2460313, 2460318, 1},
    {"ten days", 2460313, 2460323, 2},        {"two weeks", 2460313, 2460327, 7},
    {"two months", 2460313, 2460373, 14},     {"three years", 2460313, 2461408, 364},
    {"twenty years", 2460313, 2467618, 1456},
};

// The expected steps of a week or more are whole weeks, 364 and 1456 included, so once the first
// tick is a Monday every later tick is one too.
TEST(ChartScaleTest, DayTicksStepEvenlyOverTheWholeSpan) {
    for (const TDayCase& c : kDayCases) {
        SCOPED_TRACE(c.Name);
        const TDayScale scale = DayScale(c.First, c.End, 7);
        EXPECT_EQ(scale.Step, c.Step);
        // Steps of a week or more start on the Monday at or before First. For 2460313, 2460313 % 7
        // is 2, so the first tick is 2460311, the Monday named above. Shorter steps start on First
        // itself.
        EXPECT_EQ(scale.First, scale.Step < 7 ? c.First : c.First - c.First % 7);
        EXPECT_GE(scale.Last(), c.End);
        // Together with the line above, this makes the last tick the first one at or past End. For
        // ten days, step 2 from 2460313 stops exactly at 2460323.
        EXPECT_LT(scale.Last() - scale.Step, c.End);
        EXPECT_GE(scale.Count, 2);
        EXPECT_LE(scale.Count, 7);
    }
    // Weekly ticks fall on Mondays.
    EXPECT_EQ(DayScale(2460313, 2460327, 7).First, 2460311);
    EXPECT_EQ(DayScale(2460313, 2461408, 7).First, 2460311);
}

} // namespace
