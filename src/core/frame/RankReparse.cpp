#include "core/frame/RankReparse.h"

#include "core/engine/RankQuery.h"
#include "core/rank/ResultList.h"

#include <map>
#include <memory>

namespace vesk {

namespace {

std::string ReadingText(const std::string& AOutcome, std::int64_t AResults,
                        const std::string& AReason) {
    if (AOutcome == "read")
        return "read " + std::to_string(AResults) + " results";
    if (AOutcome == "no results")
        return AOutcome;
    return (AOutcome == "blocked" ? "" : "failed: ") + AReason;
}

std::string PageName(const TArchivedAnswer& AAnswer) {
    return AAnswer.Definition + " \"" + AAnswer.Keyword + "\" page " + std::to_string(AAnswer.Page);
}

} // namespace

std::vector<TReread> ReparseResultPages(const TAnswerArchive& AArchive, const TConfig& AConfig,
                                        const std::string& ADay) {
    // Each engine's definition compiled once, or why it does not compile.
    std::map<std::string, std::unique_ptr<const TRankEngine>> engines;
    const auto engineOf = [&](const TArchivedAnswer& AAnswer) -> const TRankEngine* {
        const std::string prefix = RankArchiveName("");
        if (!AAnswer.Definition.starts_with(prefix))
            return nullptr;
        const std::string name = AAnswer.Definition.substr(prefix.size());
        auto [entry, made] = engines.try_emplace(name);
        if (made)
            if (const TRankDefinition* definition = AConfig.FindRank(name))
                entry->second = std::make_unique<const TRankEngine>(*definition);
        return entry->second.get();
    };
    std::vector<TReread> rereads;
    const auto read = [&](TArchivedAnswer&& AAnswer) {
        const TRankEngine* engine = engineOf(AAnswer);
        if (!engine)
            return;
        TResultList list;
        list.Reason = AAnswer.Reason;
        if (!AAnswer.Failed()) {
            if (!engine->Reader) {
                list.Reason = engine->Fault;
            } else {
                try {
                    list = engine->Reader->Read(DecodePage(AAnswer.Body, AAnswer.ContentType),
                                                AAnswer.FinalUrl);
                } catch (const std::exception& e) {
                    list.Kind = TResultList::rlFailed;
                    list.Reason = e.what();
                }
            }
        }
        const char* outcome = list.Kind == TResultList::rlRead        ? "read"
                              : list.Kind == TResultList::rlNoResults ? "no results"
                              : list.Kind == TResultList::rlBlocked   ? "blocked"
                                                                      : "failed";
        rereads.push_back({AAnswer.Site, PageName(AAnswer),
                           ReadingText(AAnswer.Outcome, AAnswer.Figure, AAnswer.Reason),
                           ReadingText(outcome, static_cast<std::int64_t>(list.Results.size()),
                                       list.Reason),
                           {},
                           false});
    };
    const auto damaged = [&](TArchivedAnswer&& AAnswer, const std::string& AWhy) {
        if (engineOf(AAnswer))
            rereads.push_back({AAnswer.Site, PageName(AAnswer),
                               ReadingText(AAnswer.Outcome, AAnswer.Figure, AAnswer.Reason),
                               "damaged", AWhy});
    };
    AArchive.ForEachLatest(ADay, read, damaged);
    return rereads;
}

} // namespace vesk
