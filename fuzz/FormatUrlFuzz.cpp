// FormatUrl: the first line of the input is the address template, the rest the domain.
#include "FuzzInput.h"
#include "core/app/CodePage.h"
#include "core/engine/PageMatch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, size_t Size) {
    using namespace vesk;
    const auto [templ, site] = fuzz::TwoTexts(fuzz::Text(Data, Size));
    const std::string urlTemplate(templ);
    std::string url;
    try {
        url = FormatUrl(urlTemplate, std::string(site));
    } catch (const EFormatError&) {
        fuzz::Check(urlTemplate.find('%') != std::string::npos,
                    "only a template with a directive can be refused");
        return 0;
    }
    if (urlTemplate.find('%') == std::string::npos)
        fuzz::Check(url == urlTemplate, "a template without directives stays as it is");
    if (SanitizeUtf8(urlTemplate) == urlTemplate)
        fuzz::Check(SanitizeUtf8(url) == url, "a valid template gives a valid address");
    return 0;
}
