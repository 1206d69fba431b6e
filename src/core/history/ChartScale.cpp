#include "core/history/ChartScale.h"

#include <algorithm>
#include <cstdlib>

namespace vesk {
namespace {

std::int64_t FloorDiv(std::int64_t A, std::int64_t B) {
    const std::int64_t q = A / B;
    return (A % B != 0 && A < 0) ? q - 1 : q;
}

std::int64_t CeilDiv(std::int64_t A, std::int64_t B) {
    return -FloorDiv(-A, B);
}

// The next round step after AStep: 1, 2, 5, 10, 20, 50, ...
std::int64_t NextValueStep(std::int64_t AStep) {
    std::int64_t power = 1;
    while (AStep >= power * 10)
        power *= 10;
    const std::int64_t mantissa = AStep / power;
    return mantissa == 1 ? 2 * power : mantissa == 2 ? 5 * power : 10 * power;
}

// The largest power of ten not above AValue (AValue > 0).
std::int64_t PowerOfTenBelow(std::int64_t AValue) {
    std::int64_t power = 1;
    while (AValue / 10 >= power)
        power *= 10;
    return power;
}

// Day steps after which the step doubles: 1 and 2 days, 1, 2, 4 and 8 weeks, a quarter, half a
// year and a year of weeks.
constexpr std::int64_t kDaySteps[] = {1, 2, 7, 14, 28, 56, 91, 182, 364};

std::int64_t NextDayStep(std::int64_t AStep) {
    for (const std::int64_t step : kDaySteps)
        if (step > AStep)
            return step;
    return AStep * 2;
}

} // namespace

TValueScale ValueScale(std::int64_t ALow, std::int64_t AHigh, int AMaxTicks) {
    const std::int64_t span = AHigh - ALow;
    // A twentieth of the span, or about a tenth of the size of equal figures; at least 1.
    const std::int64_t size = std::max<std::int64_t>(1, std::abs(ALow));
    const std::int64_t margin =
        std::max<std::int64_t>(1, span > 0 ? span / 20 : PowerOfTenBelow(size) / 10);
    std::int64_t low = ALow - margin;
    const std::int64_t high = AHigh + margin;
    if (ALow >= 0)
        low = std::max<std::int64_t>(low, 0);
    // The smallest round step that covers the rough one.
    const std::int64_t rough = std::max<std::int64_t>(1, CeilDiv(high - low, AMaxTicks - 1));
    std::int64_t step = 1;
    while (step < rough)
        step = NextValueStep(step);
    // Rounding both ends outwards may need one tick more than the rough step allowed for.
    for (;; step = NextValueStep(step)) {
        const TValueScale scale{FloorDiv(low, step) * step, CeilDiv(high, step) * step, step};
        if (scale.TickCount() <= AMaxTicks)
            return scale;
    }
}

TValueScale PositionScale(std::int64_t AWorst, int AMaxTicks) {
    for (std::int64_t step = 1;; step = NextValueStep(step)) {
        const TValueScale scale{1, 1 + (FloorDiv(AWorst - 1, step) + 1) * step, step};
        if (scale.TickCount() <= AMaxTicks)
            return scale;
    }
}

TDayScale DayScale(std::int64_t AFirstDay, std::int64_t AEndDay, int AMaxTicks) {
    for (std::int64_t step = 1;; step = NextDayStep(step)) {
        // Julian day 0 was a Monday.
        const std::int64_t first = step < 7 ? AFirstDay : FloorDiv(AFirstDay, 7) * 7;
        const auto count = static_cast<int>(CeilDiv(AEndDay - first, step)) + 1;
        if (count <= AMaxTicks)
            return {first, step, count};
    }
}

} // namespace vesk
