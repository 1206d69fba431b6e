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
        int Y;
    };

    std::string Title() const override { return FTitle; }
    void SetTitle(const std::string& Value) override { FTitle = Value; }
    void Clear() override { FPoints.clear(); }
    void AddPoint(TDateTime X, int Y) override { FPoints.push_back({X, Y}); }

    const std::vector<TPoint>& Points() const { return FPoints; }

private:
    std::string FTitle;
    std::vector<TPoint> FPoints;
};

} // namespace vesk
