// IsNewerVersion on three versions, one a line.
#include "FuzzInput.h"
#include "core/app/Helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, size_t Size) {
    using namespace vesk;
    const auto [first, rest] = fuzz::TwoTexts(fuzz::Text(Data, Size));
    const auto [second, third] = fuzz::TwoTexts(rest);
    const std::string a(first), b(second), c(third);
    fuzz::Check(!IsNewerVersion(a, a), "no version is newer than itself");
    const bool bNewer = IsNewerVersion(a, b);
    fuzz::Check(!(bNewer && IsNewerVersion(b, a)), "of two versions at most one is newer");
    if (bNewer && IsNewerVersion(b, c))
        fuzz::Check(IsNewerVersion(a, c), "newer than newer is newer");
    return 0;
}
