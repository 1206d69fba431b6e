// DecodePage on an answer: the first line of the input is the Content-Type header, the rest
// the body.
#include "FuzzInput.h"
#include "core/app/CodePage.h"
#include "core/engine/PageMatch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, size_t Size) {
    using namespace vesk;
    fuzz::HoldConversions();
    const auto [contentType, body] = fuzz::TwoTexts(fuzz::Text(Data, Size));
    const std::string page = DecodePage(body, contentType);
    // The expressions match the page with PCRE2's UTF check switched off.
    fuzz::Check(SanitizeUtf8(page) == page, "the page text is valid UTF-8");
    return 0;
}
