#include "cli/RunCommands.h"

#include "cli/CliSession.h"
#include "cli/RankCommands.h"
#include "cli/SharedRanks.h"
#include "cli/TerminalOutput.h"
#include "core/engine/SiteDomain.h"
#include "core/store/Database.h"
#include "core/team/SharedRun.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace vesk::cli {

namespace {

// After the output: one stderr line per metric that failed in this run, "<site>: <metric>:
// <reason>", so that a scheduled run's log says what went wrong.
void ReportFailures(const std::vector<TSearchDataItem>& Records) {
    for (const TSearchDataItem& record : Records)
        for (const TMetric& metric : Metrics())
            if (const TMetricOutcome& outcome = metric.Outcome(record); outcome.FailedNow())
                std::cerr << record.WebSite() << ": " << metric.Key << ": " << outcome.Reason
                          << '\n';
}

// After the output: failures (of the figures, then of the positions APositions), suspect
// definitions and the archive's error on stderr; then the save. The exit status: 3 when an
// alert rule matched, 1 when a query failed, else 0.
int FinishRun(TSession& Session, const std::vector<TSearchDataItem>& Records, bool Ok,
              const std::vector<TAlert>& Alerts, const std::function<void()>& Save,
              const std::vector<TKeywordPosition>& APositions = {}) {
    TVeskFrame& frame = Session.Frame();
    ReportFailures(Records);
    ReportRankFailures(APositions);
    for (const std::string& suspect : frame.Search().SuspectDefinitions())
        std::cerr << suspect << '\n';
    if (const std::string error = frame.RunFinished(); !error.empty())
        std::cerr << error << '\n';
    if (Save)
        SaveOrFail(Session.Database(), Save);
    return !Alerts.empty() ? kExitAlert : Ok ? kExitOk : kExitFailed;
}

// What this machine's part in a shared run leaves: whether every item succeeded, and with
// --ranks the whole run's outcomes and the name this machine ran them under.
struct TSharedPart {
    bool Ok = false;
    std::vector<TRunOutcome> Outcomes;
    std::string Owner;
};

// This machine's part in the run it shares with the others on the same database, with the
// whole run's progress; afterwards the site list holds the whole run's figures. A database lost
// for good once the run has begun is reported, and what this machine read is still printed (and
// its save tried).
TSharedPart TakePartInSharedRun(TSession& Session, const TOptions& Options) {
    const bool bar = ::isatty(STDERR_FILENO) == 1;
    TProgressBar progress(stderr);
    std::optional<TSharedRun> run;
    try {
        run.emplace(Session.Address(), std::chrono::seconds(Options.LeaseSeconds),
                    HistoryTimeZone(Session.Dir()));
        const TRunProgress end = TakePart(
            Session.Frame().Search(), *run,
            [&](const TRunProgress& AProgress) {
                if (bar)
                    progress.Show(AProgress);
            },
            SharedRankItems(Session, Options));
        if (bar)
            progress.Finish();
        TSharedPart part{end.Failed == 0 && end.RankFailed == 0, {}, run->Owner()};
        if (Options.Ranks)
            part.Outcomes = run->Outcomes();
        return part;
    } catch (const EDatabaseError& e) {
        const std::string why =
            "cannot share the run on " + Session.Database() + ": " + DatabaseProblem(e);
        if (!run || !run->Joined())
            throw TUsageError{why};
        if (bar)
            progress.Finish();
        std::cerr << "vesk-cli: " << why << '\n';
        Session.Frame().Search().Stop();
        return {};
    }
}

} // namespace

int CmdRun(const TOptions& Options) {
    const std::vector<TAlertRule> rules = AlertRules(Options);
    const std::string day = CompareDayOption(Options);
    if (Options.Shared && !IsPostgresAddress(HistoryAddress(ProgramDir(Options), Options.Db)))
        throw TUsageError{"--shared: the machines share a run through a PostgreSQL database "
                          "(--db postgresql://…, VESK_DATABASE or database= in vesk.ini)"};
    TSession session(Options, true);
    TVeskFrame& frame = session.Frame();
    const std::vector<const TMetric*> shown = ShownMetrics(frame, Options);
    frame.Search().SetReadTimeout(Options.TimeoutSeconds * 1000);
    bool ok = false;
    std::optional<TSharedPart> shared;
    if (Options.Shared) {
        shared = TakePartInSharedRun(session, Options);
        ok = shared->Ok;
    } else {
        Options.Missing ? frame.StartMissing() : frame.Start();
        if (Options.Ranks)
            Options.Missing ? frame.QueueMissingRanks() : frame.QueueRanks();
        ok = WaitForRun(frame.Search());
    }
    const std::vector<TSearchDataItem> records = Snapshot(frame.Search());
    // With positions, JSON is one document of both lists; without, the sites' array alone, as
    // scripts written before positions read it.
    std::optional<nlohmann::ordered_json> document;
    if (Options.Ranks && Options.Format == "json")
        document = nlohmann::ordered_json::object();
    std::vector<TAlert> alerts =
        PrintSites(FiguresWithChanges(records, frame.History(), day), shown, Options, rules,
                   document ? &(*document)["sites"] : nullptr);
    std::vector<TKeywordPosition> positions;
    const bool sharedPositions = shared && Options.Ranks;
    if (Options.Ranks) {
        positions = sharedPositions ? SharedPositions(session, shared->Outcomes, shared->Owner)
                                    : RunPositions(frame, day);
        if (sharedPositions && !day.empty())
            CompareWithDay(positions, frame.History().Store().Positions(), day);
        const std::vector<TAlert> rankAlerts =
            PrintPositions(positions, Options, rules, frame.History().Store(),
                           document ? &(*document)["positions"] : nullptr);
        alerts.insert(alerts.end(), rankAlerts.begin(), rankAlerts.end());
    }
    if (document)
        std::cout << Dumped(*document) << std::flush;
    // Every machine of a shared run that saves stores the whole run, figures and positions
    // alike: the store keeps one row of each however many save it.
    return FinishRun(session, records, ok, alerts,
                     Options.Save ? std::function<void()>([&] {
                         frame.Save();
                         if (sharedPositions)
                             frame.History().Store().Positions().SavePositions(
                                 PositionSaves(shared->Outcomes));
                     })
                                  : nullptr,
                     positions);
}

int CmdQuery(const TOptions& Options) {
    const std::vector<TAlertRule> rules = AlertRules(Options);
    const std::string day = CompareDayOption(Options);
    TSession session(Options, true);
    TVeskFrame& frame = session.Frame();
    const std::vector<const TMetric*> shown = ShownMetrics(frame, Options);
    int index = frame.Search().IndexOf(Options.Domain);
    if (index < 0) {
        const TDomainCheck domain = CheckDomain(Options.Domain);
        if (!domain.Valid)
            throw TUsageError{Options.Domain + ": " + domain.English};
        if (Options.Save)
            throw TUsageError{domain.Domain +
                              ": not in the site list, so nothing would be "
                              "stored; add it first (vesk-cli add " +
                              domain.Domain + ")"};
        index = frame.Search().IndexOf(domain.Domain);
        if (index < 0) {
            frame.Search().Add(domain.Domain);
            index = frame.Search().IndexOf(domain.Domain);
        }
    }
    frame.Search().SetReadTimeout(Options.TimeoutSeconds * 1000);
    std::string domain;
    {
        auto lock = frame.Search().Locked();
        domain = frame.Search().GetItem(index)->WebSite();
    }
    frame.Search().TongjiWebsite(domain);
    const bool ok = WaitForRun(frame.Search());
    std::vector<TSearchDataItem> records;
    {
        auto lock = frame.Search().Locked();
        records.push_back(*frame.Search().GetItem(index));
    }
    const std::vector<TAlert> alerts =
        PrintSites(FiguresWithChanges(records, frame.History(), day), shown, Options, rules);
    return FinishRun(session, records, ok, alerts,
                     Options.Save ? std::function<void()>([&] { frame.SaveHistory(index); })
                                  : nullptr);
}

} // namespace vesk::cli
