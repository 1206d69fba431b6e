/*
 * Runs the rank queries of the chosen sites' keywords and prints their positions. CmdRank queues
 * the queries and waits for them. It then keeps the rows this run read (RunPositions), optionally
 * re-measures each change against a stored day (CompareWithDay), and prints the rows with their
 * alerts (PrintPositions). Failed queries and suspect definitions follow, and the save comes last.
 * RunCommands.cpp also uses the exported functions to print positions alongside figures, so their
 * stdout and stderr keep a fixed order: rows first, flushed, then alerts.
 */
#include "cli/RankCommands.h"

#include "cli/CliSession.h"
#include "cli/KeywordCommands.h"
#include "cli/TerminalOutput.h"
#include "core/app/Helpers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <tuple>
#include <stdexcept>

namespace vesk::cli {

namespace {

// "3↑+5" (up is better), "3", "not in top 50" or "failed".
std::string PositionText(const TKeywordPosition& ARow) {
    // Every row passed in must carry an Outcome, since it is read here without a check.
    const TRankOutcome& outcome = *ARow.Outcome;
    switch (outcome.Kind) {
    case TRankOutcome::roFound:
        // A found row with a known change takes the arrow form; the third argument marks a zero or
        // positive change as the good direction.
        return ARow.Change ? ArrowText(outcome.Position, *ARow.Change, *ARow.Change >= 0, true)
                           : std::to_string(outcome.Position);
    case TRankOutcome::roNotFound:
        return "not in top " + std::to_string(outcome.Depth);
    case TRankOutcome::roFailed:
        // Failed outcomes fall through to the shared "failed" return below, which also covers any
        // kind the switch does not name.
        break;
    }
    return "failed";
}

TGrid PositionGrid(const std::vector<TKeywordPosition>& ARows) {
    // The first row is the header, and its six columns match the six fields each row adds below.
    TGrid grid{{"site", "keyword", "engine", "position", "best", "url"}};
    for (const TKeywordPosition& row : ARows)
        grid.push_back({row.Keyword.Site, row.Keyword.Text, row.Engine, PositionText(row),
                        row.Best ? std::to_string(*row.Best) : "",
                        row.Outcome->Kind == TRankOutcome::roFound ? row.Outcome->Url : ""});
    return grid;
}

nlohmann::ordered_json Nullable(const std::optional<int>& AValue) {
    // An absent value becomes JSON null rather than a missing key, so every row object has the
    // same keys.
    return AValue ? nlohmann::ordered_json(*AValue) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json PositionJson(const std::vector<TKeywordPosition>& ARows,
                                    const std::vector<TAlert>& AAlerts, bool AWithAlerts) {
    // Kind indexes this array directly, so its order has to follow the order of TRankOutcome's
    // kinds.
    static const char* const kOutcomes[] = {"found", "not_found", "failed"};
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const TKeywordPosition& row : ARows) {
        const TRankOutcome& outcome = *row.Outcome;
        const bool found = outcome.Kind == TRankOutcome::roFound;
        nlohmann::ordered_json item;
        item["site"] = row.Keyword.Site;
        item["keyword"] = row.Keyword.Text;
        item["engine"] = row.Engine;
        item["position"] = Nullable(PositionOf(outcome));
        item["change"] = Nullable(row.Change);
        item["best"] = Nullable(row.Best);
        item["url"] = found ? nlohmann::ordered_json(outcome.Url) : nullptr;
        item["outcome"] = kOutcomes[outcome.Kind];
        item["error"] = outcome.Kind == TRankOutcome::roFailed
                            ? nlohmann::ordered_json(outcome.Reason)
                            : nullptr;
        item["depth"] = outcome.Depth;
        item["top"] = outcome.Top;
        // The alerts key exists only when rules were given. A row then lists the alerts whose
        // site, keyword and engine equal its own exactly, and a row with no match gets an empty
        // array.
        if (AWithAlerts) {
            nlohmann::ordered_json alerts = nlohmann::ordered_json::array();
            for (const TAlert& alert : AAlerts)
                if (alert.Site == row.Keyword.Site && alert.Keyword == row.Keyword.Text &&
                    alert.Engine == row.Engine)
                    alerts.push_back({{"rule", alert.Rule}, {"detail", AlertDetail(alert)}});
            item["alerts"] = alerts;
        }
        rows.push_back(std::move(item));
    }
    return rows;
}

} // namespace

void CompareWithDay(std::vector<TKeywordPosition>& ARows, TPositionStore& AStore,
                    const std::string& ADay) {
    // One site is pushed per row, repeats included, and the list goes to PositionsAsOf as it is.
    std::vector<std::string> sites;
    for (const TKeywordPosition& row : ARows)
        sites.push_back(row.Keyword.Site);
    // The key uses lowercased site and engine and KeywordKey of the keyword, so ASCII letter case
    // in site or engine does not stop a stored row from matching. When several stored rows share a
    // key, the last one read wins.
    std::map<std::tuple<std::string, std::string, std::string>, std::optional<int>> asOf;
    for (const TPositionRow& row : AStore.PositionsAsOf(sites, ADay))
        asOf[{LowerAscii(row.Site), KeywordKey(row.Keyword), LowerAscii(row.Engine)}] =
            PositionOf(row.Outcome);
    for (TKeywordPosition& row : ARows) {
        const auto found = asOf.find(
            {LowerAscii(row.Keyword.Site), KeywordKey(row.Keyword.Text), LowerAscii(row.Engine)});
        // Any change the row already had is replaced. A row with no stored position for ADay, or
        // without an outcome, ends with no change.
        row.Change = found != asOf.end() && row.Outcome
                         ? PositionChange(found->second, *row.Outcome)
                         : std::nullopt;
    }
}

std::vector<TKeywordPosition> RunPositions(TVeskFrame& AFrame, const std::string& ADay) {
    std::vector<TKeywordPosition> rows;
    // The rows are copies, so comparing them with ADay changes the returned rows, not the frame's.
    for (const TKeywordPosition& row : AFrame.Positions().Rows())
        if (row.Unsaved)
            rows.push_back(row);
    if (!ADay.empty())
        CompareWithDay(rows, AFrame.History().Store().Positions(), ADay);
    return rows;
}

std::vector<TAlert> PrintPositions(const std::vector<TKeywordPosition>& ARows,
                                   const TOptions& Options, const std::vector<TAlertRule>& ARules,
                                   THistoryStore& AStore, nlohmann::ordered_json* AInto) {
    // Alerts are matched before any output, so the JSON can embed them and the caller still gets
    // them back.
    const std::vector<TAlert> alerts = MatchRankAlerts(ARows, ARules, AStore);
    if (Options.Format == "json" && AInto)
        *AInto = PositionJson(ARows, alerts, !ARules.empty());
    else if (Options.Format == "json")
        std::cout << Dumped(PositionJson(ARows, alerts, !ARules.empty()));
    else if (Options.Format == "csv")
        std::cout << FormatCsv(PositionGrid(ARows));
    else
        std::cout << FormatTable(PositionGrid(ARows));
    // Flushing here makes the rows reach stdout before ReportAlerts writes, which keeps rows ahead
    // of alerts when both streams go to one log.
    std::cout << std::flush;
    ReportAlerts(alerts);
    return alerts;
}

void ReportRankFailures(const std::vector<TKeywordPosition>& ARows) {
    for (const TKeywordPosition& row : ARows)
        if (row.Outcome->Kind == TRankOutcome::roFailed)
            std::cerr << row.Keyword.Site << ": " << row.Keyword.Text << ": " << row.Engine
                      << ": " << row.Outcome->Reason << '\n';
}

int CmdRank(const TOptions& Options) {
    const std::vector<TAlertRule> rules = AlertRules(Options);
    const std::string day = CompareDayOption(Options);
    TSession session(Options, true);
    TVeskFrame& frame = session.Frame();
    const std::vector<std::string> engines = ChosenEngines(session, Options.RankEngines);
    std::vector<std::string> sites;
    for (const std::string& domain : Options.Domains)
        sites.push_back(RequireSite(session, domain));
    // TimeoutSeconds is given in milliseconds here, so 20 becomes 20000.
    frame.Search().SetReadTimeout(Options.TimeoutSeconds * 1000);
    frame.QueueRanks(sites, engines, Options.Depth);
    // The rows are printed whether or not the run succeeded; ok only decides the exit status.
    const bool ok = WaitForRun(frame.Search());
    const std::vector<TKeywordPosition> rows = RunPositions(frame, day);
    const std::vector<TAlert> alerts =
        PrintPositions(rows, Options, rules, frame.History().Store());
    ReportRankFailures(rows);
    for (const std::string& suspect : frame.Search().SuspectDefinitions())
        std::cerr << suspect << '\n';
    if (const std::string error = frame.RunFinished(); !error.empty())
        std::cerr << error << '\n';
    // The save is tried only after all output, so failures, suspects and the archive error are
    // already on stderr.
    if (Options.Save)
        SaveOrFail(session.Database(), [&] { frame.Save(); });
    // Alerts outrank failure: a run with a failed query and a matched rule exits with kExitAlert.
    return !alerts.empty() ? kExitAlert : ok ? kExitOk : kExitFailed;
}

} // namespace vesk::cli
