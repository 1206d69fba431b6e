/*
 * Keeps the position list's rows in step with the position store and the rank runs. Load and
 * ReloadSite build rows from one Keywords and one Standings call, joining them on site, keyword
 * key and engine with letter case aside. Queries picks rows for a run, NoteQueued records each
 * queued query by name, and Merge maps a query's end back to its row through that record and hands
 * it to Take. Take marks the row unsaved; Saves collects such rows for the store, and Saved clears
 * them once stored unless a newer reading came in.
 */
#include "core/frame/Positions.h"

#include "core/app/Helpers.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace vesk {

namespace {

// Membership with letter case aside; an empty list names nothing, so Queries with no sites gives
// no queries.
bool Named(const std::vector<std::string>& AEngines, const std::string& AEngine) {
    return std::any_of(AEngines.begin(), AEngines.end(),
                       [&](const std::string& AName) { return SameText(AName, AEngine); });
}

// The smaller position is the better one. With one side empty the other wins, and both empty give
// none: Better(5, 3) is 3, Better(none, 5) is 5.
std::optional<int> Better(std::optional<int> A, std::optional<int> B) {
    if (!A)
        return B;
    if (!B)
        return A;
    return std::min(*A, *B);
}

} // namespace

void TPositionList::Load(TPositionStore& AStore, const std::vector<std::string>& ASites,
                         const std::vector<std::string>& AEngines) {
    // Clear also forgets the queued queries, so a later Merge of an end queued before the load
    // returns -1.
    Clear();
    Append(AStore, ASites, AEngines);
}

void TPositionList::ReloadSite(TPositionStore& AStore, const std::string& ASite,
                               const std::vector<std::string>& AEngines) {
    // The site's unsaved readings are copied out before its rows are dropped. They are put back
    // only where the fresh rows still hold the same keyword and engine, so a reading of a keyword
    // since removed is lost.
    std::vector<TKeywordPosition> unsaved;
    for (const TKeywordPosition& row : FRows)
        if (row.Unsaved && SameText(row.Keyword.Site, ASite))
            unsaved.push_back(row);
    DropSite(ASite);
    Append(AStore, {ASite}, AEngines);
    for (TKeywordPosition& read : unsaved)
        if (const int index = IndexOf(read.Keyword.Site, read.Keyword.Text, read.Engine); index >= 0) {
            TKeywordPosition& row = FRows[static_cast<size_t>(index)];
            // The kept reading takes the fresh row's keyword, so a match or engine list changed in
            // the store applies, while the outcome, change, best and known position stay as read.
            read.Keyword = std::move(row.Keyword);
            row = std::move(read);
        }
}

void TPositionList::Append(TPositionStore& AStore, const std::vector<std::string>& ASites,
                           const std::vector<std::string>& AEngines) {
    // No sites would ask the store for every site's keywords.
    if (ASites.empty())
        return;
    using TKey = std::tuple<std::string, std::string, std::string>;
    // Keyed by lower-case site, keyword key and lower-case engine, so keywords and standings meet
    // with letter case aside; emplace keeps the first standing of a duplicate key.
    std::map<TKey, TPositionStanding> standings;
    for (TPositionStanding& standing : AStore.Standings(ASites)) {
        const TPositionRow& row = standing.Latest;
        standings.emplace(TKey{LowerAscii(row.Site), KeywordKey(row.Keyword),
                               LowerAscii(row.Engine)},
                          std::move(standing));
    }
    for (TKeyword& keyword : AStore.Keywords(ASites)) {
        // A keyword without a match text is matched on its site's domain.
        if (keyword.Match.Text.empty())
            keyword.Match.Text = keyword.Site;
        // The keyword's own engines replace AEngines; each engine gives one row.
        for (const std::string& engine : keyword.Engines.empty() ? AEngines : keyword.Engines) {
            TKeywordPosition row{keyword, engine};
            const auto found = standings.find(
                {LowerAscii(keyword.Site), KeywordKey(keyword.Text), LowerAscii(engine)});
            if (found != standings.end()) {
                const TPositionStanding& standing = found->second;
                row.Outcome = standing.Latest.Outcome;
                row.Time = standing.Latest.Time;
                // The change runs from the previous stored position to the latest outcome.
                row.Change = PositionChange(standing.Previous, standing.Latest.Outcome);
                row.Best = standing.Best;
                // When the latest outcome did not find the keyword, the previous stored position
                // stays the one the next reading is measured against.
                row.Known = PositionOf(standing.Latest.Outcome);
                if (!row.Known)
                    row.Known = standing.Previous;
            }
            FRows.push_back(std::move(row));
        }
    }
}

void TPositionList::Clear() {
    FRows.clear();
    FQueued.clear();
}

int TPositionList::IndexOf(const std::string& ASite, const std::string& AKeyword,
                           const std::string& AEngine) const {
    // A linear scan that returns the first matching row; keywords compare by KeywordKey, sites and
    // engines by SameText.
    const std::string key = KeywordKey(AKeyword);
    for (size_t i = 0; i < FRows.size(); ++i)
        if (SameText(FRows[i].Keyword.Site, ASite) && SameText(FRows[i].Engine, AEngine) &&
            KeywordKey(FRows[i].Keyword.Text) == key)
            return static_cast<int>(i);
    return -1;
}

std::vector<TRankQuery>
TPositionList::Queries(const std::vector<std::string>& ASites,
                       const std::vector<std::string>& AEngines, int ADepth,
                       std::vector<int>& ARows,
                       const std::function<bool(const TKeywordPosition&)>& AChosen) const {
    std::vector<TRankQuery> queries;
    // ARows is refilled, not appended to, so it stays parallel to the returned queries.
    ARows.clear();
    for (size_t i = 0; i < FRows.size(); ++i) {
        const TKeywordPosition& row = FRows[i];
        if (Named(ASites, row.Keyword.Site) && (AEngines.empty() || Named(AEngines, row.Engine)) &&
            (!AChosen || AChosen(row))) {
            queries.push_back({row.Engine, row.Keyword.Text, row.Keyword.Match, ADepth});
            ARows.push_back(static_cast<int>(i));
        }
    }
    return queries;
}

void TPositionList::NoteQueued(unsigned ARun, int AFirst, const std::vector<int>& ARows) {
    // A new run number discards the previous run's records; the same run adds a further batch.
    if (ARun != FQueuedRun) {
        FQueuedRun = ARun;
        FQueued.clear();
    }
    // Slots from AFirst on hold this batch: AFirst 5 with three rows makes the list eight long and
    // fills slots 5 to 7.
    FQueued.resize(static_cast<size_t>(AFirst) + ARows.size());
    for (size_t i = 0; i < ARows.size(); ++i) {
        const TKeywordPosition& row = FRows[static_cast<size_t>(ARows[i])];
        // Kept by name rather than by row index, because DropSite, DropKeyword and ReloadSite move
        // rows before the run ends.
        FQueued[static_cast<size_t>(AFirst) + i] = {row.Keyword.Site, row.Keyword.Text,
                                                    row.Engine};
    }
}

int TPositionList::Merge(unsigned ARun, const TRankQueryEnd& AEnd) {
    // An end of another run, or with an index that no NoteQueued covered, changes nothing.
    if (ARun != FQueuedRun || AEnd.Index < 0 || static_cast<size_t>(AEnd.Index) >= FQueued.size())
        return -1;
    const TQueued& queued = FQueued[static_cast<size_t>(AEnd.Index)];
    const int index = IndexOf(queued.Site, queued.Keyword, queued.Engine);
    if (index >= 0)
        Take(index, AEnd.Outcome, AEnd.Time);
    return index;
}

void TPositionList::Take(int ARow, const TRankOutcome& AOutcome, TDateTime ATime) {
    TKeywordPosition& row = FRows[static_cast<size_t>(ARow)];
    // A failure tells nothing of where the keyword stands: the position known stays the
    // measure, as a failed figure query keeps the figure known.
    if (AOutcome.Kind != TRankOutcome::roFailed || !row.Outcome) {
        row.Change = PositionChange(row.Known, AOutcome);
        // Best only improves: Best 5 and a new position 4 give 4, while a reading that did not
        // find the keyword leaves 5.
        row.Best = Better(row.Best, PositionOf(AOutcome));
        if (const std::optional<int> position = PositionOf(AOutcome))
            row.Known = position;
    }
    row.Outcome = AOutcome;
    row.Time = ATime;
    row.Unsaved = true;
}

bool TPositionList::TakeReadElsewhere(int ARow, const TRankOutcome& AOutcome, TDateTime ATime) {
    TKeywordPosition& row = FRows[static_cast<size_t>(ARow)];
    // An equal time is accepted; a row waiting for a save keeps its own reading.
    if (row.Unsaved || (row.Outcome && row.Time > ATime))
        return false;
    Take(ARow, AOutcome, ATime);
    // Take sets the flag; it is cleared again because the outcome is already stored elsewhere.
    row.Unsaved = false;
    return true;
}

bool TPositionList::Unsaved() const {
    return std::any_of(FRows.begin(), FRows.end(),
                       [](const TKeywordPosition& ARow) { return ARow.Unsaved; });
}

std::vector<TPositionSave> TPositionList::Saves() const {
    std::vector<TPositionSave> saves;
    // A row without an outcome has nothing to store.
    for (const TKeywordPosition& row : FRows)
        if (row.Unsaved && row.Outcome)
            saves.push_back(
                {row.Keyword.Site, row.Keyword.Text, row.Engine, row.Time, *row.Outcome});
    return saves;
}

void TPositionList::Saved(const std::vector<TPositionSave>& ASaves) {
    for (const TPositionSave& save : ASaves)
        if (const int index = IndexOf(save.Site, save.Keyword, save.Engine); index >= 0) {
            TKeywordPosition& row = FRows[static_cast<size_t>(index)];
            // A row read again after Saves was called carries a new time and keeps waiting for its
            // own save.
            if (row.Time == save.Time)
                row.Unsaved = false;
        }
}

void TPositionList::DropSite(const std::string& ASite) {
    // The queued records are kept, so a later Merge for a dropped row finds no index and returns
    // -1.
    std::erase_if(FRows,
                  [&](const TKeywordPosition& ARow) { return SameText(ARow.Keyword.Site, ASite); });
}

void TPositionList::DropKeyword(const std::string& ASite, const std::string& AKeyword) {
    const std::string key = KeywordKey(AKeyword);
    std::erase_if(FRows, [&](const TKeywordPosition& ARow) {
        return SameText(ARow.Keyword.Site, ASite) && KeywordKey(ARow.Keyword.Text) == key;
    });
}

} // namespace vesk
