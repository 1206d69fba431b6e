// The shipped expressions of data/config.xml on fuzzed answers, the way a query worker applies
// them: the first line of the input is the Content-Type header, the rest the body. The decoded
// page is matched with the UTF check off (DecodePage vouches for it); the raw body, which may
// be invalid UTF-8 like a final URL, with the check on.
#include "FuzzInput.h"
#include "core/app/CodePage.h"
#include "core/engine/Config.h"
#include "core/engine/PageMatch.h"

#include <memory>
#include <vector>

namespace {

const std::vector<std::unique_ptr<vesk::TRegExpr>>& Shipped() {
    static const std::vector<std::unique_ptr<vesk::TRegExpr>> expressions = [] {
        vesk::TConfig config;
        config.LoadFromFile(VESK_SHIPPED_CONFIG);
        std::vector<std::unique_ptr<vesk::TRegExpr>> list;
        for (int i = 0; i < config.Count(); ++i) {
            const vesk::TConfigParam& param = *config.GetItem(i);
            for (const std::string* pattern : {&param.Ex(), &param.Block(), &param.Zero()})
                if (!pattern->empty())
                    list.push_back(std::make_unique<vesk::TRegExpr>(*pattern));
        }
        return list;
    }();
    return expressions;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, size_t Size) {
    using namespace vesk;
    fuzz::HoldConversions();
    const auto [contentType, body] = fuzz::TwoTexts(fuzz::Text(Data, Size));
    const std::string page = DecodePage(body, contentType);
    const bool validBody = SanitizeUtf8(body) == body;
    for (const auto& expression : Shipped()) {
        std::string captured;
        if (expression->Match(page, &captured, true)) {
            fuzz::Check(page.find(captured) != std::string::npos,
                        "the capture is part of the page");
            CleanNumber(captured);
        }
        try {
            expression->Match(body, &captured);
        } catch (const ERegExprError&) {
            fuzz::Check(!validBody, "only an invalid subject is refused");
        }
    }
    return 0;
}
