/*
 * LatestKeywordPages rebuilds a keyword's latest query on one rank engine from the archived
 * answers. It picks each page's latest answer of that query and rereads each with the definition's
 * result reader. It then counts the keyword's position across the pages and points at the result
 * that matched.
 */
#include "core/frame/KeywordPages.h"

#include "core/engine/RankQuery.h"
#include "core/rank/Keyword.h"
#include "core/rank/ResultList.h"

#include <algorithm>
#include <map>
#include <memory>

namespace vesk {

TKeywordPages LatestKeywordPages(TAnswerArchive& AArchive, const TRankDefinition& ADefinition,
                                 const std::string& ASite, const std::string& AKeyword,
                                 const TSiteMatch& AMatch) {
    AArchive.Flush();
    const std::string name = RankArchiveName(ADefinition.Name);
    const std::string key = KeywordKey(AKeyword);
    // Only answers of this engine's archive name and this keyword, compared by KeywordKey, are
    // kept.
    std::vector<TArchivedAnswer> answers = AArchive.List(ASite, {});
    std::erase_if(answers, [&](const TArchivedAnswer& AAnswer) {
        return AAnswer.Definition != name || KeywordKey(AAnswer.Keyword) != key;
    });
    // Oldest first: the latest query began with the last page 1; a page asked again after a
    // failure keeps its last answer.
    const auto first =
        std::find_if(answers.rbegin(), answers.rend(),
                     [](const TArchivedAnswer& AAnswer) { return AAnswer.Page == 1; });
    std::map<int, std::int64_t> latest;
    // Reading starts at the last page-1 answer, or at the oldest answer when there is none, and a
    // later answer of a page overwrites the earlier ID. Example: pages 1, 2, 1, 2, 2 in that order
    // start at the third answer and keep the fifth for page 2.
    for (auto at = first == answers.rend() ? answers.begin() : std::prev(first.base());
         at != answers.end(); ++at)
        latest[at->Page] = at->ID;

    TKeywordPages pages;
    std::unique_ptr<const TResultReader> reader;
    std::string fault;
    try {
        // A reader that cannot be built gives its message as the reason of every page not already
        // failed.
        reader = std::make_unique<const TResultReader>(ADefinition);
    } catch (const std::exception& e) {
        fault = e.what();
    }
    // The depth is raised to the number of pages kept, so no kept page is cut off.
    TRankCount count(AMatch, std::max(ADefinition.Depth, static_cast<int>(latest.size())),
                     ADefinition.PerPage);
    int place = 1;
    for (const auto& [number, id] : latest) {
        std::optional<TArchivedAnswer> answer = AArchive.Get(id);
        // An answer no longer in the archive gives no page and takes no places.
        if (!answer)
            continue;
        TReadResultPage& page = pages.Pages.emplace_back();
        page.Text = DecodePage(answer->Body, answer->ContentType);
        page.List.Reason = answer->Failed() ? answer->Reason : fault;
        if (!answer->Failed() && reader) {
            try {
                page.List = reader->Read(page.Text, answer->FinalUrl);
            } catch (const std::exception& e) {
                page.List.Reason = e.what();
            }
        }
        page.Answer = std::move(*answer);
        page.FirstPlace = place;
        // Places run on across pages, and a page that read no results adds none.
        place += static_cast<int>(page.List.Results.size());
        count.AddPage(page.List);
    }
    pages.Outcome = count.Outcome();
    if (pages.Outcome.Kind == TRankOutcome::roFound)
        for (size_t i = 0; i < pages.Pages.size(); ++i) {
            const TReadResultPage& page = pages.Pages[i];
            // Position - FirstPlace is the offset within the page; the test of Position >=
            // FirstPlace comes first, since the cast turns a negative offset into a huge one.
            // Example: with ten results per page, position 14 matches the second page (FirstPlace
            // 11) at offset 3.
            const auto at = static_cast<size_t>(pages.Outcome.Position - page.FirstPlace);
            if (pages.Outcome.Position >= page.FirstPlace && at < page.List.Results.size())
                pages.Match = {i, at};
        }
    return pages;
}

} // namespace vesk
