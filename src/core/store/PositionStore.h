#pragma once
// The keywords each site is ranked for and the positions found for them, kept beside the
// history in the same database (TSqlitePositions, TPgPositions), so that removing a site
// removes them in the same transaction.

#include "core/engine/SearchDataItem.h"
#include "core/rank/Keyword.h"
#include "core/rank/RankCount.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

// A keyword of a site as kept: as typed (trimmed), the engines it is ranked on (empty: every
// engine that has a rank definition) and which results belong to the site (by default the
// site's domain and its subdomains, Match.Text then being the site).
struct TKeyword {
    std::string Site;
    std::string Text;
    std::vector<std::string> Engines;
    TSiteMatch Match;
};

// One keyword's outcome on one engine as a run hands it to the store.
struct TPositionSave {
    std::string Site;
    std::string Keyword;
    std::string Engine;
    TDateTime Time{};
    TRankOutcome Outcome;
};

// A kept outcome: one per keyword, engine and calendar day (the store's days: DaysOf).
struct TPositionRow {
    std::string Site;
    std::string Keyword;
    std::string Engine;
    std::string Day;
    TDateTime Time{};
    TRankOutcome Outcome;
};

// Where a keyword stands on one engine: its latest row, the latest position known before that
// row's day, and the best position it ever had with the day of it (the earliest day of that
// position).
struct TPositionStanding {
    TPositionRow Latest;
    std::optional<int> Previous;
    std::optional<int> Best;
    std::string BestDay;
};

// Up is better: 8 then 3 is +5. None unless both are positions.
std::optional<int> PositionChange(std::optional<int> APrevious, const TRankOutcome& ALatest);

// The keyword's position when it was found.
std::optional<int> PositionOf(const TRankOutcome& AOutcome);

// How the tables name an outcome ("found", "not found", "failed") and a narrowing ("domain",
// "host", "prefix"), and back; an unknown name reads as a failure / the domain.
std::string OutcomeName(TRankOutcome::TKind AKind);
TRankOutcome::TKind OutcomeOfName(const std::string& AName);
std::string MatchName(TSiteMatch::TKind AKind);
TSiteMatch::TKind MatchOfName(const std::string& AName);

// The engines as one column ("baidu,bing") and back.
std::string EnginesText(const std::vector<std::string>& AEngines);
std::vector<std::string> EnginesOf(const std::string& AText);

// The top hosts as one column, each behind a line feed, so that an empty host stays one; and
// back.
std::string TopText(const std::vector<std::string>& AHosts);
std::vector<std::string> TopOf(const std::string& AText);

// A row as both stores select it: site, keyword, engine, day, time, outcome, position, address,
// depth, pages read, reason and top hosts, each column's text (empty for NULL) read through
// AColumn; the time, which each store keeps in its own form, as ATime.
TPositionRow PositionRowOf(const std::function<std::string(int)>& AColumn, TDateTime ATime);

// Sites are matched without regard to the case of A-Z, keywords by KeywordKey.
class TPositionStore {
public:
    virtual ~TPositionStore() = default;

    // The keywords of ASites (empty: of every site), by site, then in the order they were
    // added; one statement.
    virtual std::vector<TKeyword> Keywords(const std::vector<std::string>& ASites = {}) = 0;
    // Adds the keywords of ANew that the site lacks (AddKeywords' rules and wording), each with
    // AEngines and AMatch (smDomain: the site's domain); a keyword added meanwhile by another
    // machine is left as it is.
    TKeywordAdding AddKeywords(const std::string& ASite, const std::vector<std::string>& ANew,
                               const std::vector<std::string>& AEngines, const TSiteMatch& AMatch);
    // Changes the engines and narrowing of a kept keyword; false when the site has no such
    // keyword.
    virtual bool ChangeKeyword(const std::string& ASite, const std::string& AKeyword,
                               const std::vector<std::string>& AEngines,
                               const TSiteMatch& AMatch) = 0;
    // Removes the keyword and its positions; the keyword as it was kept, or nullopt when the
    // site had no such keyword.
    virtual std::optional<std::string> RemoveKeyword(const std::string& ASite,
                                                     const std::string& AKeyword) = 0;

    // Keeps each outcome as its keyword's, engine's and day's row: a later save of the day
    // replaces the row, except that a failure never replaces a position found or not found;
    // several saves of one row in ASaves leave it as they would one after the other.
    // Two machines saving the same row at once make one row. An outcome of a keyword the site
    // no longer has is dropped.
    virtual void SavePositions(const std::vector<TPositionSave>& ASaves) = 0;
    // Every keyword's standing on every engine it has rows of, for ASites (empty: every site),
    // by site, keyword and engine; one statement, whatever the number of keywords.
    virtual std::vector<TPositionStanding>
    Standings(const std::vector<std::string>& ASites = {}) = 0;
    // Where each keyword of ASites (empty: every site) stood as of the calendar day ADay
    // ("yyyy-mm-dd") on each engine: its latest row on or before the day that is no failure; by
    // site, keyword and engine; one statement, whatever the number of keywords.
    virtual std::vector<TPositionRow> PositionsAsOf(const std::vector<std::string>& ASites,
                                                    const std::string& ADay) = 0;
    // The keyword's rows on AEngine (empty: every engine), by day, then engine.
    virtual std::vector<TPositionRow> KeywordHistory(const std::string& ASite,
                                                     const std::string& AKeyword,
                                                     const std::string& AEngine = {}) = 0;
    // Every row of the calendar days AFrom to ATo ("yyyy-mm-dd"; empty: no bound), by site,
    // keyword (in the order added), engine and day, one at a time.
    virtual void ForEachPosition(const std::string& AFrom, const std::string& ATo,
                                 const std::function<void(const TPositionRow&)>& AEach) = 0;
    virtual std::int64_t KeywordCount() = 0;
    virtual std::int64_t PositionCount() = 0;
    // Removes the site's keywords and their positions; inside the caller's transaction.
    virtual void DeleteSite(const std::string& ASite) = 0;

protected:
    // Adds keywords the site does not have yet, skipping one another machine added meanwhile.
    virtual void InsertKeywords(const std::string& ASite, const std::vector<std::string>& AKeywords,
                                const std::vector<std::string>& AEngines,
                                const TSiteMatch& AMatch) = 0;
    virtual void InTransaction(const std::function<void()>& AWork) = 0;

    friend void CopyPositions(TPositionStore& AFrom, TPositionStore& ATo,
                              const std::string& AFromName, const std::string& AToName);
};

// Copies every keyword and position of AFrom into ATo, inside a transaction of the caller;
// throws EDatabaseError, naming the counts, unless ATo then holds as many of each as AFrom.
void CopyPositions(TPositionStore& AFrom, TPositionStore& ATo, const std::string& AFromName,
                   const std::string& AToName);

} // namespace vesk
