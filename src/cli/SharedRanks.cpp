#include "cli/SharedRanks.h"

#include "cli/TerminalOutput.h"
#include "core/frame/VeskFrame.h"
#include "core/rank/Keyword.h"

#include <nlohmann/json.hpp>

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
    std::vector<std::string> sites;
    std::vector<TDateTime> times;
    for (const TPositionSave& save : ASaves) {
        sites.push_back(save.Site);
        times.push_back(save.Time);
    }
    std::map<std::tuple<std::string, std::string, std::string>, TPositionStanding> standings;
    for (TPositionStanding& standing : AStore.Positions().Standings(sites))
        standings[{KeywordKey(standing.Latest.Site), KeywordKey(standing.Latest.Keyword),
                   standing.Latest.Engine}] = std::move(standing);
    const std::vector<std::string> days = AStore.DaysOf(times);
    std::vector<TPrinted> printed;
    for (size_t i = 0; i < ASaves.size(); ++i) {
        const TPositionSave& save = ASaves[i];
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
            if (standing.Best && (!row.Best || *standing.Best < *row.Best))
                row.Best = standing.Best;
        }
        printed.push_back(std::move(row));
    }
    return printed;
}

std::string PositionText(const TPrinted& ARow) {
    const TRankOutcome& outcome = ARow.Save.Outcome;
    switch (outcome.Kind) {
    case TRankOutcome::roFound: {
        std::string text = std::to_string(outcome.Position);
        if (ARow.Change && *ARow.Change != 0)
            text += (*ARow.Change > 0 ? "↑+" : "↓") + std::to_string(*ARow.Change);
        return text;
    }
    case TRankOutcome::roNotFound:
        return "not in top " + std::to_string(outcome.Depth);
    default:
        return "failed";
    }
}

std::string JsonText(const std::vector<TPrinted>& ARows) {
    const auto orNull = [](const std::optional<int>& AValue) {
        return AValue ? nlohmann::ordered_json(*AValue) : nlohmann::ordered_json();
    };
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const TPrinted& row : ARows) {
        const TRankOutcome& outcome = row.Save.Outcome;
        const bool failed = outcome.Kind == TRankOutcome::roFailed;
        nlohmann::ordered_json json;
        json["site"] = row.Save.Site;
        json["keyword"] = row.Save.Keyword;
        json["engine"] = row.Save.Engine;
        json["position"] = orNull(PositionOf(outcome));
        json["change"] = orNull(row.Change);
        json["best"] = orNull(row.Best);
        json["url"] = outcome.Kind == TRankOutcome::roFound ? nlohmann::ordered_json(outcome.Url)
                                                            : nlohmann::ordered_json();
        json["outcome"] = outcome.Kind == TRankOutcome::roFound      ? "found"
                          : outcome.Kind == TRankOutcome::roNotFound ? "not_found"
                                                                     : "failed";
        json["error"] = failed ? nlohmann::ordered_json(outcome.Reason) : nlohmann::ordered_json();
        json["depth"] = outcome.Depth;
        json["top"] = outcome.Top;
        rows.push_back(std::move(json));
    }
    return rows.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace

std::optional<std::vector<TRunItem>> SharedRankItems(TSession& Session, const TOptions& Options) {
    if (!Options.Ranks)
        return std::nullopt;
    TVeskFrame& frame = Session.Frame();
    std::vector<std::string> sites;
    {
        auto lock = frame.Search().Locked();
        for (int i = 0; i < frame.Search().Count(); ++i)
            sites.push_back(frame.Search().GetItem(i)->WebSite());
    }
    std::vector<std::string> engines;
    for (const TRankDefinition& definition : frame.Search().Config().RankDefinitions())
        engines.push_back(definition.Name);
    return RankItems(frame.History().Store().Positions().Keywords(sites), engines);
}

void PrintSharedPositions(TSession& Session, const TOptions& Options,
                          const std::vector<TRunOutcome>& AOutcomes, const std::string& AOwner) {
    const std::vector<TPrinted> rows =
        WithStandings(Session.Frame().History().Store(), PositionSaves(AOutcomes));
    if (Options.Format == "json") {
        std::cout << JsonText(rows);
    } else {
        TGrid grid{{"site", "keyword", "engine", "position", "best", "url"}};
        for (const TPrinted& row : rows)
            grid.push_back(
                {row.Save.Site, row.Save.Keyword, row.Save.Engine, PositionText(row),
                 row.Best ? std::to_string(*row.Best) : "",
                 row.Save.Outcome.Kind == TRankOutcome::roFound ? row.Save.Outcome.Url : ""});
        std::cout << (Options.Format == "csv" ? FormatCsv(grid) : FormatTable(grid));
    }
    int figures = 0, figuresHere = 0, ranks = 0, ranksHere = 0, pages = 0, pagesHere = 0;
    for (const TRunOutcome& outcome : AOutcomes) {
        const bool here = outcome.Owner == AOwner;
        if (RankEngineOf(outcome.Item).empty()) {
            ++figures;
            figuresHere += here;
            continue;
        }
        ++ranks;
        ranksHere += here;
        pages += outcome.Rank.PagesRead;
        pagesHere += here ? outcome.Rank.PagesRead : 0;
    }
    std::cerr << "this machine ran " << figuresHere << " of " << figures << " figure queries and "
              << ranksHere << " of " << ranks << " keyword queries (" << pagesHere << " of "
              << pages << " result pages)\n";
    for (const TPrinted& row : rows)
        if (row.Save.Outcome.Kind == TRankOutcome::roFailed)
            std::cerr << row.Save.Site << ": " << row.Save.Keyword << ": " << row.Save.Engine
                      << ": " << row.Save.Outcome.Reason << '\n';
}

} // namespace vesk::cli
