// CheckDomain: the text of a site file's entry, an imported line or a typed domain.
#include "FuzzInput.h"
#include "core/app/CodePage.h"
#include "core/engine/SiteDomain.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, size_t Size) {
    using namespace vesk;
    const TDomainCheck check = CheckDomain(std::string(fuzz::Text(Data, Size)));
    if (!check.Valid) {
        fuzz::Check(!check.Message.empty() && !check.English.empty(),
                    "a refusal says why in both languages");
        return 0;
    }
    const std::string& domain = check.Domain;
    fuzz::Check(SanitizeUtf8(domain) == domain, "a domain is valid UTF-8");
    fuzz::Check(std::none_of(domain.begin(), domain.end(),
                             [](char c) {
                                 return static_cast<unsigned char>(c) <= ' ' ||
                                        std::string_view("/?#&@:%\\_").find(c) !=
                                            std::string_view::npos;
                             }),
                "a domain holds nothing that changes a request made from it");
    const TDomainCheck again = CheckDomain(domain);
    fuzz::Check(again.Valid && again.Domain == domain && again.Message.empty(),
                "a domain is checked again to itself: names are compared in one form");
    return 0;
}
