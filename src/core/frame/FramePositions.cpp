/*
 * TVeskFrame methods that tie keyword positions to the position store and the run queue. Edits go
 * to the store first, and the site's rows in FPositions are then reloaded or dropped. Queueing
 * goes through QueueRows, which builds queries from FPositions, hands them to the search list and
 * notes which rows they serve. RankEnded, MergePositionsReadElsewhere and ReparseRanks feed
 * outcomes back into FPositions and report each changed row through FOnPositionChange.
 */
#include "core/frame/VeskFrame.h"

#include "core/app/Helpers.h"
#include "core/frame/RankReparse.h"

#include <set>
#include <stdexcept>

namespace vesk {

std::vector<std::string> TVeskFrame::RankEngines() const {
    std::vector<std::string> engines;
    // Engines come in the order of the rank definitions.
    for (const TRankDefinition& definition : FSearch->Config().RankDefinitions())
        engines.push_back(definition.Name);
    return engines;
}

void TVeskFrame::LoadPositions() {
    FPositions.Load(FHistory->Store().Positions(), ListedSites(), RankEngines());
}

TKeywordAdding TVeskFrame::AddKeywords(const std::string& ASite,
                                       const std::vector<std::string>& ATexts) {
    RequireLoaded();
    TPositionStore& store = FHistory->Store().Positions();
    // New keywords get no engines and match the site by its domain.
    TKeywordAdding adding =
        store.AddKeywords(ASite, ATexts, {}, TSiteMatch{TSiteMatch::smDomain, ASite});
    if (!adding.Added.empty())
        FPositions.ReloadSite(store, ASite, RankEngines());
    return adding;
}

bool TVeskFrame::ChangeKeywordEngines(const std::string& ASite, const std::string& AKeyword,
                                      const std::vector<std::string>& AEngines) {
    RequireLoaded();
    TPositionStore& store = FHistory->Store().Positions();
    // The stored keyword whose KeywordKey equals the given one is changed under its stored text,
    // so the caller's spelling may differ in whatever KeywordKey ignores.
    const std::string key = KeywordKey(AKeyword);
    for (const TKeyword& keyword : store.Keywords({ASite}))
        if (KeywordKey(keyword.Text) == key) {
            if (!store.ChangeKeyword(ASite, keyword.Text, AEngines, keyword.Match))
                return false;
            FPositions.ReloadSite(store, ASite, RankEngines());
            return true;
        }
    return false;
}

int TVeskFrame::QueueChosenRanks(const std::function<bool(const TKeywordPosition&)>& AChosen) {
    RequireLoaded();
    // Empty sites mean all listed sites; no engines and depth 0 are passed on to
    // FPositions.Queries.
    return QueueRows({}, {}, 0, AChosen);
}

int TVeskFrame::QueueRanks(const std::vector<std::string>& ASites,
                           const std::vector<std::string>& AEngines, int ADepth) {
    RequireLoaded();
    // Every engine is checked before anything is queued, so an unknown one throws with nothing
    // queued.
    for (const std::string& engine : AEngines)
        if (!FSearch->Config().FindRank(engine))
            throw std::invalid_argument(engine + ": no rank definition");
    return QueueRows(ASites, AEngines, ADepth, {});
}

int TVeskFrame::QueueMissingRanks() {
    RequireLoaded();
    // Now() takes index 0, then each row with an outcome adds its time. The second loop must skip
    // exactly the same rows so that next stays in step with days.
    std::vector<TDateTime> times{Now()};
    for (const TKeywordPosition& row : FPositions.Rows())
        if (row.Outcome)
            times.push_back(row.Time);
    const std::vector<std::string> days = FHistory->Store().DaysOf(times);
    std::set<const TKeywordPosition*> today;
    size_t next = 1;
    for (const TKeywordPosition& row : FPositions.Rows())
        if (row.Outcome && days[next++] == days[0])
            today.insert(&row);
    // Rows whose outcome was read today are left out; rows without an outcome or with an older one
    // are queued.
    return QueueRows({}, {}, 0,
                     [&](const TKeywordPosition& ARow) { return !today.contains(&ARow); });
}

int TVeskFrame::QueueRows(const std::vector<std::string>& ASites,
                          const std::vector<std::string>& AEngines, int ADepth,
                          const std::function<bool(const TKeywordPosition&)>& AChosen) {
    std::vector<int> rows;
    const std::vector<TRankQuery> queries = FPositions.Queries(
        ASites.empty() ? ListedSites() : ASites, AEngines, ADepth, rows, AChosen);
    FSearch->QueueRanks(queries);
    // The offset passed is the run's rank total less the queries just queued, together with the
    // rows they were built for.
    if (!queries.empty())
        FPositions.NoteQueued(FSearch->RunNumber(),
                              FSearch->Progress().RankTotal - static_cast<int>(queries.size()),
                              rows);
    return static_cast<int>(queries.size());
}

void TVeskFrame::RankEnded(const TRankQueryEnd& AEnd) {
    // Merge gives the changed row, or a negative number when the outcome matches none.
    const int row = FPositions.Merge(FSearch->RunNumber(), AEnd);
    if (row >= 0 && FOnPositionChange)
        FOnPositionChange(row);
}

void TVeskFrame::MergePositionsReadElsewhere(const std::vector<TPositionSave>& AOutcomes) {
    for (const TPositionSave& outcome : AOutcomes) {
        const int row = FPositions.IndexOf(outcome.Site, outcome.Keyword, outcome.Engine);
        // The callback runs only when TakeReadElsewhere reports that it took the outcome.
        if (row >= 0 && FPositions.TakeReadElsewhere(row, outcome.Outcome, outcome.Time) &&
            FOnPositionChange)
            FOnPositionChange(row);
    }
}

std::vector<TReread> TVeskFrame::ReparseRanks(const std::string& ADay) {
    std::vector<TRereadKeyword> keywords;
    // ReparseResultPages fills keywords; each keyword's LastReread indexes its entry in rereads.
    std::vector<TReread> rereads = ReparseResultPages(Archive(), FSearch->Config(), ADay, keywords);
    for (const TRereadKeyword& keyword : keywords) {
        // A keyword removed, or one of a site no longer listed, has no row to store under.
        const int row = FPositions.IndexOf(keyword.Site, keyword.Keyword, keyword.Engine);
        if (row < 0)
            continue;
        const TKeywordPosition& position = FPositions.Rows()[static_cast<size_t>(row)];
        const std::optional<TRankOutcome> before = position.Outcome;
        // The count is redone with the row's current match rule, not the one in force when the
        // page was read.
        const TRankOutcome outcome = CountAgain(keyword, position.Keyword.Match);
        FPositions.Take(row, outcome, keyword.Time);
        // FigureChanged is true when there was no earlier outcome, or its kind or position
        // differs.
        rereads[keyword.LastReread].FigureChanged =
            !before || before->Kind != outcome.Kind || before->Position != outcome.Position;
        if (FOnPositionChange)
            FOnPositionChange(row);
    }
    return rereads;
}

bool TVeskFrame::RemoveKeyword(const std::string& ASite, const std::string& AKeyword) {
    RequireLoaded();
    // Rows are dropped only after the store has removed the keyword.
    if (!FHistory->Store().Positions().RemoveKeyword(ASite, AKeyword))
        return false;
    FPositions.DropKeyword(ASite, AKeyword);
    return true;
}

} // namespace vesk
