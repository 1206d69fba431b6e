#pragma once
// The keyword positions of the listed sites as the data controller keeps them for a window:
// one row per keyword and engine, with the latest outcome known (read in a run, or stored), its
// change and its best, and which rows wait for a save. Kept on the main thread.

#include "core/engine/RankQuery.h"
#include "core/store/PositionStore.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

// A keyword of a site on one engine.
struct TKeywordPosition {
    TKeyword Keyword;
    std::string Engine;
    // The latest outcome known; none before the keyword was first ranked on the engine.
    std::optional<TRankOutcome> Outcome;
    TDateTime Time{};
    // Up is better (PositionChange): against the position known before Outcome.
    std::optional<int> Change;
    // The best position ever known, stored or read since.
    std::optional<int> Best;
    // The latest position known, which the next reading's change is measured against: that of
    // the latest outcome that found the keyword.
    std::optional<int> Known;
    // Read since the last save.
    bool Unsaved = false;
};

class TPositionList {
public:
    // Replaces the list with the keywords of ASites and their standings, in one Keywords and
    // one Standings call; a keyword without engines of its own is ranked on AEngines (every
    // rank definition).
    void Load(TPositionStore& AStore, const std::vector<std::string>& ASites,
              const std::vector<std::string>& AEngines);
    // Reads the keywords of ASite and their standings again, as Load reads them (after a
    // keyword was added or its engines changed); the rows read since the last save keep what was
    // read. The site's rows move to the end.
    void ReloadSite(TPositionStore& AStore, const std::string& ASite,
                    const std::vector<std::string>& AEngines);
    void Clear();
    const std::vector<TKeywordPosition>& Rows() const { return FRows; }

    // The queries of the keywords of ASites on each of their engines that AEngines names
    // (empty: every one), ADepth pages deep (0: the definition's depth), of the rows AChosen
    // chooses (empty: all); each query's row in ARows, in the same order.
    std::vector<TRankQuery>
    Queries(const std::vector<std::string>& ASites, const std::vector<std::string>& AEngines,
            int ADepth, std::vector<int>& ARows,
            const std::function<bool(const TKeywordPosition&)>& AChosen = {}) const;
    // The row a query of the run numbered ARun ended for, queued as the run's AFirst-th rank
    // query onwards (ARows as Queries gave them).
    void NoteQueued(unsigned ARun, int AFirst, const std::vector<int>& ARows);
    // Merges a query's end of the run ARun into its row; the row's index, or -1 when the
    // keyword or its site has left the list meanwhile.
    int Merge(unsigned ARun, const TRankQueryEnd& AEnd);
    // The row of a site's keyword on an engine (letter case aside); -1 when none.
    int IndexOf(const std::string& ASite, const std::string& AKeyword,
                const std::string& AEngine) const;
    // AOutcome, read at ATime, becomes the row's latest, with its change and best; the row
    // waits for a save.
    void Take(int ARow, const TRankOutcome& AOutcome, TDateTime ATime);
    // An outcome read and stored elsewhere (by the machines of a shared run) taken as Take
    // takes it, but not waiting for a save here; refused by a row that waits for a save (read
    // here: the user's to save or drop) or holds a later outcome. Whether the row took it.
    bool TakeReadElsewhere(int ARow, const TRankOutcome& AOutcome, TDateTime ATime);

    bool Unsaved() const;
    // The rows read since the last save, for the store.
    std::vector<TPositionSave> Saves() const;
    // After ASaves were stored: those rows no longer wait (unless read again meanwhile).
    void Saved(const std::vector<TPositionSave>& ASaves);

    // A site deleted, or one of its keywords removed: its rows leave the list.
    void DropSite(const std::string& ASite);
    void DropKeyword(const std::string& ASite, const std::string& AKeyword);

private:
    // Load without clearing the list first.
    void Append(TPositionStore& AStore, const std::vector<std::string>& ASites,
                const std::vector<std::string>& AEngines);

    // A queued query's row, by site, keyword and engine: rows move when others leave.
    struct TQueued {
        std::string Site;
        std::string Keyword;
        std::string Engine;
    };

    std::vector<TKeywordPosition> FRows;
    unsigned FQueuedRun = 0;
    std::vector<TQueued> FQueued;
};

} // namespace vesk
