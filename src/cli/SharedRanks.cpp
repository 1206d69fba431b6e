/*
 * Builds the keyword side of a run shared among machines: which keyword items this machine lays
 * out, and the printed positions once every outcome has arrived. WithStandings matches each saved
 * position to the stored standing with the same site, keyword and engine, and sets its change and
 * best. SharedPositions turns these into TKeywordPosition rows and writes to stderr how much of
 * the run this machine did.
 */
#include "cli/SharedRanks.h"

#include "core/frame/VeskFrame.h"
#include "core/rank/Keyword.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <tuple>

namespace vesk::cli {

namespace {

// A position row as printed, its change and best position beside it.
struct TPrinted {
    TPositionSave Save;
    std::optional<int> Change;
    std::optional<int> Best;
};

std::vector<TPrinted> WithStandings(THistoryStore& AStore,
                                    const std::vector<TPositionSave>& ASaves) {
    // Sites and times are kept parallel to ASaves, so days[i] below is the day of ASaves[i].
    std::vector<std::string> sites;
    std::vector<TDateTime> times;
    for (const TPositionSave& save : ASaves) {
        sites.push_back(save.Site);
        times.push_back(save.Time);
    }
    std::map<std::tuple<std::string, std::string, std::string>, TPositionStanding> standings;
    // Keyed by KeywordKey of site and keyword, but with the engine exact, so spellings that
    // KeywordKey maps to the same key meet one standing.
    for (TPositionStanding& standing : AStore.Positions().Standings(sites))
        standings[{KeywordKey(standing.Latest.Site), KeywordKey(standing.Latest.Keyword),
                   standing.Latest.Engine}] = std::move(standing);
    const std::vector<std::string> days = AStore.DaysOf(times);
    std::vector<TPrinted> printed;
    for (size_t i = 0; i < ASaves.size(); ++i) {
        const TPositionSave& save = ASaves[i];
        // Best starts as this run's own position, so a keyword with no stored standing shows
        // itself as its best and no change.
        TPrinted row{save, std::nullopt, PositionOf(save.Outcome)};
        const auto found =
            standings.find({KeywordKey(save.Site), KeywordKey(save.Keyword), save.Engine});
        if (found != standings.end()) {
            const TPositionStanding& standing = found->second;
            // A row of the run's own day, saved by an earlier run or another machine, is not
            // what the run is compared with.
            const std::optional<int> previous = standing.Latest.Day < days[i]
                                                    ? PositionOf(standing.Latest.Outcome)
                                                    : standing.Previous;
            row.Change = PositionChange(previous, save.Outcome);
            // A lower position is better. A stored best of 3 beside a run at 5 gives 3, and no
            // position from the run keeps the stored best.
            if (standing.Best && (!row.Best || *standing.Best < *row.Best))
                row.Best = standing.Best;
        }
        printed.push_back(std::move(row));
    }
    return printed;
}

} // namespace

std::optional<std::vector<TRunItem>> SharedRankItems(TSession& Session, const TOptions& Options) {
    if (!Options.Ranks)
        return std::nullopt;
    TVeskFrame& frame = Session.Frame();
    std::vector<std::string> sites;
    {
        // Site names are copied while the lock is held, so Count and GetItem see one state of the
        // list.
        auto lock = frame.Search().Locked();
        for (int i = 0; i < frame.Search().Count(); ++i)
            sites.push_back(frame.Search().GetItem(i)->WebSite());
    }
    std::vector<std::string> engines;
    // Every rank definition is passed; RankItems decides for each keyword which engines it uses.
    for (const TRankDefinition& definition : frame.Search().Config().RankDefinitions())
        engines.push_back(definition.Name);
    return RankItems(frame.History().Store().Positions().Keywords(sites), engines);
}

std::vector<TKeywordPosition> SharedPositions(TSession& Session,
                                              const std::vector<TRunOutcome>& AOutcomes,
                                              const std::string& AOwner) {
    std::vector<TKeywordPosition> rows;
    for (TPrinted& printed :
         WithStandings(Session.Frame().History().Store(), PositionSaves(AOutcomes))) {
        TKeywordPosition& row = rows.emplace_back();
        row.Keyword.Site = printed.Save.Site;
        row.Keyword.Text = printed.Save.Keyword;
        row.Engine = printed.Save.Engine;
        row.Outcome = printed.Save.Outcome;
        row.Time = printed.Save.Time;
        row.Change = printed.Change;
        row.Best = printed.Best;
    }
    // An outcome whose item has no rank engine is a figure query. Any other outcome is a keyword
    // query, and only those add result pages.
    int figures = 0, figuresHere = 0, ranks = 0, ranksHere = 0, pages = 0, pagesHere = 0;
    for (const TRunOutcome& outcome : AOutcomes) {
        const bool here = outcome.Owner == AOwner;
        if (RankEngineOf(outcome.Item).empty()) {
            ++figures;
            // A bool adds as 0 or 1, so this counts only outcomes whose Owner matches AOwner.
            figuresHere += here;
            continue;
        }
        ++ranks;
        ranksHere += here;
        pages += outcome.Rank.PagesRead;
        pagesHere += here ? outcome.Rank.PagesRead : 0;
    }
    // Goes to stderr so stdout carries only the rows that the caller prints.
    std::cerr << "this machine ran " << figuresHere << " of " << figures << " figure queries and "
              << ranksHere << " of " << ranks << " keyword queries (" << pagesHere << " of "
              << pages << " result pages)\n";
    return rows;
}

} // namespace vesk::cli
