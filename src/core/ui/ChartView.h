#pragma once
// The history chart as the core sees it: a bold title and one line series over date-times.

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
    // Removes every point of the series.
    virtual void Clear() = 0;
    // Appends a point; points arrive in ascending order of X.
    virtual void AddPoint(TDateTime X, std::int64_t Y) = 0;
    // A date without a figure: the line breaks there, the next point starts a new stretch.
    virtual void BreakLine() = 0;
};

} // namespace vesk
