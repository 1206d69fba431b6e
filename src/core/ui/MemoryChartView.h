#pragma once
// A chart kept in memory, for a front end without widgets (vesk-cli) and for tests.

#include "core/ui/ChartView.h"

#include <string>
#include <vector>

namespace vesk {

class TMemoryChartView : public TChartView {
public:
    struct TPoint {
        TDateTime X;
        std::int64_t Y;
        // The line broke between the previous point and this one.
        bool AfterBreak;
        // Its line: an index into Lines().
        int Line;
    };

    std::string Title() const override { return FTitle; }
    void SetTitle(const std::string& Value) override { FTitle = Value; }
    void Clear() override {
        FPoints.clear();
        FLines.clear();
        FBroken = false;
    }
    void AddLine(const std::string& Name) override {
        FLines.push_back(Name);
        FBroken = false;
    }
    void AddPoint(TDateTime X, std::int64_t Y) override {
        const int line = static_cast<int>(FLines.size()) - 1;
        const bool afterBreak = FBroken && !FPoints.empty() && FPoints.back().Line == line;
        FPoints.push_back({X, Y, afterBreak, line});
        FBroken = false;
    }
    void BreakLine() override { FBroken = true; }
    void SetReversed(bool Value) override { FReversed = Value; }

    // Of every line, in order.
    const std::vector<TPoint>& Points() const { return FPoints; }
    // The names of the lines.
    const std::vector<std::string>& Lines() const { return FLines; }
    bool Reversed() const { return FReversed; }

private:
    std::string FTitle;
    std::vector<TPoint> FPoints;
    std::vector<std::string> FLines;
    bool FBroken = false;
    bool FReversed = false;
};

} // namespace vesk
