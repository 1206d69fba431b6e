#pragma once
// The history chart as the core sees it: a bold title and one line per site over date-times.

#include <chrono>
#include <cstdint>
#include <string>

namespace vesk {

class TChartView {
public:
    using TDateTime = std::chrono::sys_time<std::chrono::milliseconds>;

    virtual ~TChartView() = default;

    // The title text; it may hold several lines.
    virtual std::string Title() const = 0;
    virtual void SetTitle(const std::string& Value) = 0;
    // Removes every line.
    virtual void Clear() = 0;
    // Starts the line of one site; the points that follow belong to it. A chart of several lines
    // names each in a legend.
    virtual void AddLine(const std::string& Name) = 0;
    // Appends a point to the latest line (one is started first); its points arrive in
    // ascending order of X.
    virtual void AddPoint(TDateTime X, std::int64_t Y) = 0;
    // A date without a figure: the line breaks there, the next point starts a new stretch.
    virtual void BreakLine() = 0;
    // A rank, where the smallest figure is the best: the value axis runs downwards, so up still
    // means better.
    virtual void SetReversed(bool Value) = 0;
};

} // namespace vesk
