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
    };

    std::string Title() const override { return FTitle; }
    void SetTitle(const std::string& Value) override { FTitle = Value; }
    void Clear() override {
        FPoints.clear();
        FBroken = false;
    }
    void AddPoint(TDateTime X, std::int64_t Y) override {
        FPoints.push_back({X, Y, FBroken && !FPoints.empty()});
        FBroken = false;
    }
    void BreakLine() override { FBroken = true; }

    const std::vector<TPoint>& Points() const { return FPoints; }

private:
    std::string FTitle;
    std::vector<TPoint> FPoints;
    bool FBroken = false;
};

} // namespace vesk
