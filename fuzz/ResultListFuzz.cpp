// The shipped rank definitions of data/config.xml reading fuzzed result pages, the way a rank
// query will: the first line of the input names the engine, the rest is the body, decoded as
// a page without a Content-Type header. The list read, and a site's position counted over it,
// must keep their promises whatever the page holds.
#include "FuzzInput.h"
#include "core/engine/Config.h"
#include "core/rank/RankCount.h"

#include <memory>
#include <vector>

namespace {

struct TEngine {
    std::string Name;
    std::unique_ptr<vesk::TResultReader> Reader;
};

const std::vector<TEngine>& Shipped() {
    static const std::vector<TEngine> engines = [] {
        vesk::TConfig config;
        config.LoadFromFile(VESK_SHIPPED_CONFIG);
        std::vector<TEngine> list;
        for (const vesk::TRankDefinition& definition : config.RankDefinitions())
            list.push_back({definition.Name, std::make_unique<vesk::TResultReader>(definition)});
        return list;
    }();
    return engines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, size_t Size) {
    using namespace vesk;
    fuzz::HoldConversions();
    const auto [name, body] = fuzz::TwoTexts(fuzz::Text(Data, Size));
    const std::string page = DecodePage(body);
    for (const TEngine& engine : Shipped()) {
        // The engine named reads the page; the others only when no engine is named, so that
        // inputs for one engine stay cheap.
        if (!name.empty() && name != engine.Name)
            continue;
        TResultList list;
        try {
            list = engine.Reader->Read(page, name);
        } catch (const ERegExprError&) {
            continue; // an expression too costly for this page: the query fails
        }
        fuzz::Check((list.Kind == TResultList::rlRead || list.Kind == TResultList::rlNoResults) ==
                        list.Reason.empty(),
                    "only a blocked or failed page has a reason");
        fuzz::Check(list.Kind == TResultList::rlRead || list.Results.empty(),
                    "only a read page lists results");
        for (const TRankResult& result : list.Results) {
            fuzz::Check(result.Url.empty() || result.Url.starts_with("http://") ||
                            result.Url.starts_with("https://"),
                        "an address is absolute");
            fuzz::Check(result.Url.empty() || !result.Host.empty(), "an address has a host");
            for (const char c : result.Host)
                fuzz::Check(!(c >= 'A' && c <= 'Z'), "a host is in small letters");
        }
        TRankCount count({TSiteMatch::smDomain, "example.com"}, 2, 10);
        count.AddPage(list);
        const TRankOutcome& outcome = count.Outcome();
        fuzz::Check(outcome.Top.size() <= std::min(kTopHosts, list.Results.size()),
                    "the top hosts are among the results");
        fuzz::Check(outcome.Kind != TRankOutcome::roFound ||
                        (outcome.Position >= 1 &&
                         static_cast<size_t>(outcome.Position) <= list.Results.size()),
                    "a position is one of the results");
    }
    return 0;
}
