/*
 * Reads a day's latest archived result pages again with the current rank definitions, and counts
 * positions from them. ReparseResultPages walks the archive once, compiling each engine's
 * definition the first time it is needed. For each page it records a before and after line, and it
 * groups the page lists by site, engine and keyword. CountAgain then feeds one keyword's pages, in
 * page order, to a TRankCount.
 */
#include "core/frame/RankReparse.h"

#include "core/app/Helpers.h"
#include "core/engine/RankQuery.h"
#include "core/rank/Keyword.h"

#include <memory>
#include <tuple>

namespace vesk {

namespace {

std::string ReadingText(const std::string& AOutcome, std::int64_t AResults,
                        const std::string& AReason) {
    // "read" with 10 gives "read 10 results"; "blocked" gives the reason alone, and any other
    // outcome gives "failed: " followed by the reason.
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
                                        const std::string& ADay,
                                        std::vector<TRereadKeyword>& AKeywords) {
    // Each engine's definition compiled once, or why it does not compile.
    std::map<std::string, std::unique_ptr<const TRankEngine>> engines;
    // Gives null for answers whose Definition lacks the RankArchiveName prefix and for engines
    // with no definition in AConfig. try_emplace makes each name's lookup happen once, and a
    // missing definition is cached as null.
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
    AKeywords.clear();
    std::map<std::tuple<std::string, std::string, std::string>, size_t> keywordAt;
    // Groups a page's list under its site, engine and keyword, letter case aside. A keyword seen
    // for the first time is appended, so AKeywords keeps the order of first pages, and a later
    // answer for the same page number replaces the earlier list.
    const auto keep = [&](const TArchivedAnswer& AAnswer, const TRankEngine& AEngine,
                          TResultList&& AList) {
        const std::string& engine = AEngine.Definition.Name;
        const auto [at, added] = keywordAt.try_emplace(
            {LowerAscii(AAnswer.Site), LowerAscii(engine), KeywordKey(AAnswer.Keyword)},
            AKeywords.size());
        if (added)
            AKeywords.push_back({AAnswer.Site,
                                 engine,
                                 AAnswer.Keyword,
                                 AEngine.Definition.PerPage,
                                 {},
                                 AAnswer.Time,
                                 0});
        TRereadKeyword& keyword = AKeywords[at->second];
        keyword.Pages[AAnswer.Page] = std::move(AList);
        keyword.Time = std::max(keyword.Time, AAnswer.Time);
        // This must run after the page's reread is pushed: rereads.size() - 1 is then that page's
        // entry, recorded when the page has the highest number so far.
        if (keyword.Pages.rbegin()->first == AAnswer.Page)
            keyword.LastReread = rereads.size() - 1;
    };
    const auto read = [&](TArchivedAnswer&& AAnswer) {
        const TRankEngine* engine = engineOf(AAnswer);
        if (!engine)
            return;
        TResultList list;
        // A failed archived answer keeps its own reason and is not read again.
        list.Reason = AAnswer.Reason;
        if (!AAnswer.Failed()) {
            if (!engine->Reader) {
                // The definition did not compile, so its fault becomes the reading's reason.
                list.Reason = engine->Fault;
            } else {
                try {
                    // A reader that throws turns the page into a failed reading with the
                    // exception's message.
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
        rereads.push_back(
            {AAnswer.Site,
             PageName(AAnswer),
             ReadingText(AAnswer.Outcome, AAnswer.Figure, AAnswer.Reason),
             ReadingText(outcome, static_cast<std::int64_t>(list.Results.size()), list.Reason),
             {},
             false});
        keep(AAnswer, *engine, std::move(list));
    };
    const auto damaged = [&](TArchivedAnswer&& AAnswer, const std::string& AWhy) {
        const TRankEngine* engine = engineOf(AAnswer);
        if (!engine)
            return;
        rereads.push_back({AAnswer.Site, PageName(AAnswer),
                           ReadingText(AAnswer.Outcome, AAnswer.Figure, AAnswer.Reason), "damaged",
                           AWhy});
        TResultList list;
        // The damaged page enters the keyword's pages as an empty list naming the damage, so
        // CountAgain still finds a page at that number.
        list.Reason = AWhy;
        keep(AAnswer, *engine, std::move(list));
    };
    AArchive.ForEachLatest(ADay, read, damaged);
    return rereads;
}

TRankOutcome CountAgain(const TRereadKeyword& AKeyword, const TSiteMatch& ASite) {
    // The depth is the highest page number held, or 0 when there is none.
    const int depth = AKeyword.Pages.empty() ? 0 : AKeyword.Pages.rbegin()->first;
    TRankCount count(ASite, depth, AKeyword.PerPage);
    int expected = 1;
    for (const auto& [page, list] : AKeyword.Pages) {
        // Pages must run 1, 2, 3 and so on. With pages 1, 2 and 4, page 4 arrives while 3 is
        // expected, and the outcome carries only the pages counted so far and a reason naming page
        // 3.
        if (page != expected) {
            TRankOutcome gap;
            gap.PagesRead = count.Outcome().PagesRead;
            gap.Reason = "page " + std::to_string(expected) + " is not in the answer archive";
            return gap;
        }
        // AddPage returning false means the count needs no further page; a gap behind that point
        // is not reported.
        if (!count.AddPage(list))
            break;
        ++expected;
    }
    return count.Outcome();
}

} // namespace vesk
