// CleanNumber on a captured text.
#include "FuzzInput.h"
#include "core/engine/PageMatch.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, size_t Size) {
    using namespace vesk;
    const std::string_view text = fuzz::Text(Data, Size);
    const std::string digits = CleanNumber(text);
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    fuzz::Check(std::all_of(digits.begin(), digits.end(), isDigit), "only digits come out");
    fuzz::Check(digits.empty() == std::none_of(text.begin(), text.end(), isDigit),
                "a figure comes out exactly when the text has a digit");
    return 0;
}
