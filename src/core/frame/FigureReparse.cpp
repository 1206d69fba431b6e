/*
 * TVeskFrame::Reparse reads a day's archived answers again with the current definitions and merges
 * the new readings into the site list. Each definition's expressions are compiled at most once.
 * Each latest answer is read, merged into its site under the list's lock and reported as a TReread
 * with the old and new outcome texts. Damaged answers are reported without merging. Rank result
 * pages are reread afterwards by ReparseRanks, and their rereads are appended.
 */
#include "core/frame/VeskFrame.h"

#include "core/app/CodePage.h"
#include "core/app/Helpers.h"
#include "core/engine/PageMatch.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

namespace vesk {

namespace {

std::string OutcomeText(const std::string& AOutcome, std::int64_t AFigure,
                        const std::string& AReason) {
    // Example: ("read", 42, "") gives "read 42"; any outcome other than "read" or "failed" gives
    // "no figure: 42".
    if (AOutcome == "failed")
        return "failed: " + AReason;
    return (AOutcome == "read" ? "read " : "no figure: ") + std::to_string(AFigure);
}

} // namespace

std::vector<TReread> TVeskFrame::Reparse(const std::string& ADay) {
    RequireLoaded();
    // Each definition's expressions, compiled once, or why they do not compile.
    std::map<std::string, std::pair<TPageExpressions, std::string>> compiled;
    const auto expressions = [&](const TConfigParam& ADefinition) -> const auto& {
        // try_emplace makes an empty entry on the first request only. A failed compile keeps its
        // message there, so later answers of that definition reuse the error without compiling
        // again.
        auto [entry, made] = compiled.try_emplace(ADefinition.Name());
        if (made) {
            try {
                entry->second.first =
                    CompileExpressions(ADefinition.Ex(), ADefinition.Block(), ADefinition.Zero());
            } catch (const std::exception& e) {
                entry->second.second = std::string("expression: ") + e.what();
            }
        }
        return entry->second;
    };
    // The definition an answer is read with; none for a site or definition removed since.
    const auto definitionOf = [&](const TArchivedAnswer& AAnswer) -> const TConfigParam* {
        // A site no longer listed has no definition to read with.
        if (FSearch->IndexOf(AAnswer.Site) < 0)
            return nullptr;
        return FSearch->Config().GetItem(FSearch->Config().IndexOf(AAnswer.Definition));
    };
    std::vector<TReread> rereads;
    Archive().Flush();
    const auto read = [&](TArchivedAnswer&& AAnswer) {
        const TConfigParam* definition = definitionOf(AAnswer);
        if (!definition)
            return;
        const int index = FSearch->IndexOf(AAnswer.Site);
        const auto& [expression, error] = expressions(*definition);
        TPageReading reading;
        // The precedence is the archived failure, then the compile error, then the reading. An
        // exception from decoding or reading becomes the reason.
        if (AAnswer.Failed()) {
            reading.Reason = AAnswer.Reason;
        } else if (!error.empty()) {
            reading.Reason = error;
        } else {
            try {
                reading = expression.Read(DecodePage(AAnswer.Body, AAnswer.ContentType),
                                          AAnswer.FinalUrl);
            } catch (const std::exception& e) {
                reading.Reason = e.what();
            }
        }
        TStringList values;
        values.Add("name=" + AAnswer.Definition);
        // The sign of result is used below: above 0 is read, 0 is no figure, below 0 is failed.
        const int result = AddReadingResult(values, AAnswer.Definition, reading);
        bool changed = false;
        {
            auto lock = FSearch->Locked();
            TSearchDataItem& site = *FSearch->GetItem(index);
            // What the list shows of the metric: its figure, or that it failed.
            const TMetric* metric = FindMetric(AAnswer.Definition);
            // Value and failure are compared around the merge. An answer with no metric compares
            // (-1, false) both times, so changed stays false.
            const auto shown = [&] {
                return metric
                           ? std::pair(metric->Value(site), metric->Outcome(site).Kind == ocFailed)
                           : std::pair(std::int64_t{-1}, false);
            };
            const auto before = shown();
            MergeResult(site, values, result, AAnswer.Time);
            changed = shown() != before;
        }
        // Reported after the lock is released.
        SearchItemChange(FSearch.get(), index);
        rereads.push_back({AAnswer.Site,
                           AAnswer.Definition,
                           OutcomeText(AAnswer.Outcome, AAnswer.Figure, AAnswer.Reason),
                           OutcomeText(result > 0    ? "read"
                                       : result == 0 ? "no figure"
                                                     : "failed",
                                       reading.Figure, reading.Reason),
                           {},
                           changed});
    };
    // A damaged answer merges nothing: the site list keeps what it had for the metric rather
    // than a failure that no service gave.
    const auto damaged = [&](TArchivedAnswer&& AAnswer, const std::string& AWhy) {
        // A damaged answer of a removed site or definition is not reported at all.
        if (definitionOf(AAnswer))
            rereads.push_back({AAnswer.Site, AAnswer.Definition,
                               OutcomeText(AAnswer.Outcome, AAnswer.Figure, AAnswer.Reason),
                               "damaged", AWhy});
    };
    Archive().ForEachLatest(ADay, read, damaged);
    // Unsaved results are flagged only when at least one answer was merged; damaged entries alone
    // leave the flag as it was.
    if (std::any_of(rereads.begin(), rereads.end(),
                    [](const TReread& AReread) { return AReread.Damage.empty(); }))
        FUnsavedResults = true;
    std::vector<TReread> pages = ReparseRanks(ADay);
    rereads.insert(rereads.end(), std::make_move_iterator(pages.begin()),
                   std::make_move_iterator(pages.end()));
    return rereads;
}

} // namespace vesk
