#pragma once
// The scales of the history chart's two axes. Both step in round amounts from a round start,
// so the ticks are evenly spaced and no two of them carry the same label.

#include <cstdint>

namespace vesk {

// Ticks at Min, Min + Step, ..., Max. The figures are whole numbers, and so is every tick.
struct TValueScale {
    std::int64_t Min;
    std::int64_t Max;
    std::int64_t Step;

    int TickCount() const { return static_cast<int>((Max - Min) / Step) + 1; }
};

// The scale for figures from ALow to AHigh in at most AMaxTicks ticks (3 or more), with the
// smallest step of 1, 2 or 5 times a power of ten that fits. The figures keep a margin from
// both ends, so no point sits on the edge of the plot; equal figures get one of about a tenth
// of their size. Figures that are all 0 or more never get ticks below 0.
TValueScale ValueScale(std::int64_t ALow, std::int64_t AHigh, int AMaxTicks);

// The scale for places in a ranking, 1 the best, down to AWorst (1 or more), in at most
// AMaxTicks ticks (2 or more): ticks at 1, 1 + Step, ..., the last one beyond AWorst, so that
// the edge past the worst place stays free for marks of days without a place.
TValueScale PositionScale(std::int64_t AWorst, int AMaxTicks);

// Ticks at the start of the days First, First + Step, ..., Last(); days are counted as
// consecutive numbers (Julian days).
struct TDayScale {
    std::int64_t First;
    std::int64_t Step;
    int Count;

    std::int64_t Last() const { return First + Step * (Count - 1); }
};

// The scale from the start of day AFirstDay to the start of day AEndDay (later than AFirstDay)
// in at most AMaxTicks ticks (2 or more). The step is 1 or 2 days, a week or a round number of
// weeks. The first tick is AFirstDay, or for a step of a week or more the Monday before it.
TDayScale DayScale(std::int64_t AFirstDay, std::int64_t AEndDay, int AMaxTicks);

} // namespace vesk
