/*
 * Opens the program folder for a vesk-cli command and holds steps that several commands share.
 * TSession finds the folder, checks that the history database and config.xml exist, opens the
 * history store and builds a TVeskFrame over in-memory views, whose LoadData reads the sites and
 * their figures. Faults of the folder, XML, proxy file and database become TUsageError. The other
 * functions work on a loaded frame or its search data: waiting for a run, choosing columns,
 * comparing with a past day, printing, alerting and saving.
 */
#include "cli/CliSession.h"

#include "cli/TerminalOutput.h"
#include "core/app/Helpers.h"
#include "core/app/ProgramFolder.h"
#include "core/engine/Config.h"
#include "core/engine/SiteDomain.h"
#include "core/engine/SiteFile.h"
#include "core/engine/XmlFile.h"
#include "core/frame/Comparison.h"
#include "core/net/ProxyList.h"
#include "core/store/Database.h"
#include "core/store/UserFolder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <stdexcept>

namespace vesk::cli {

namespace {

// The five engine check boxes, ticked as the comma list says.
std::vector<TMemoryCheckBox> EngineBoxes(const std::string& List) {
    // Every name is checked before any box is made, so a misspelling fails at once; matching
    // ignores case. Example: "Google,pr" ticks the boxes at 1 and 2 only, following kEngines
    // order.
    std::vector<std::string> names;
    SplitString(List, ",", names);
    for (const std::string& name : names)
        if (std::find_if(std::begin(kEngines), std::end(kEngines),
                         [&](const char* e) { return SameText(e, name); }) == std::end(kEngines))
            throw TUsageError{"unknown engine '" + name +
                              "' (use baidu, google, pr, sogou, alexa)"};
    std::vector<TMemoryCheckBox> boxes;
    for (const char* engine : kEngines)
        boxes.emplace_back(std::any_of(names.begin(), names.end(),
                                       [&](const std::string& n) { return SameText(n, engine); }));
    return boxes;
}

// Every problem on stderr, the last as the usage error that ends the command (exit 2).
[[noreturn]] void FailWithEach(const std::vector<std::string>& AProblems) {
    // The loop stops before the last problem, which becomes the thrown message; AProblems must not
    // be empty, since back() is called on it.
    for (size_t i = 0; i + 1 < AProblems.size(); ++i)
        std::cerr << "vesk-cli: " << AProblems[i] << '\n';
    throw TUsageError{AProblems.back()};
}

// Every fault of config.xml on stderr; then exit 2.
void RequireSoundConfig(const std::string& AFile) {
    if (const std::vector<std::string> problems = ConfigProblems(AFile); !problems.empty())
        FailWithEach(problems);
}

} // namespace

std::string ProgramDir(const TOptions& Options) {
    // With --dir a '/' is added when missing ("/srv/vesk" gives "/srv/vesk/"), so callers can join
    // file names by concatenation, as FDir + "config.xml" does.
    if (Options.Dir.empty()) {
        const TProgramFolder folder = InUseProgramFolder();
        // A packaged program has its user folder filled from the shipped data and the built-in
        // config on every call without --dir.
        if (folder.Packaged)
            try {
                MakeUserProgramFolder(folder.Dir, ShippedDataFolder(GetExePath()), kShippedConfig);
            } catch (const std::runtime_error& e) {
                throw TUsageError{e.what()};
            }
        return folder.Dir;
    }
    return Options.Dir.back() == '/' ? Options.Dir : Options.Dir + "/";
}

TProgramFolder InUseProgramFolder() {
    try {
        return CurrentProgramFolder();
    } catch (const std::runtime_error& e) {
        throw TUsageError{e.what()};
    }
}

std::vector<std::string> ConfigProblems(const std::string& AFile) {
    std::vector<std::string> problems;
    try {
        for (const TConfigProblem& problem : CheckConfigFile(AFile))
            problems.push_back(AFile + " line " + std::to_string(problem.Line) + ": " +
                               problem.Text);
    } catch (const EXmlError& e) {
        throw TUsageError{e.what()};
    }
    return problems;
}

// FAddress is built from FDir, which works because FDir is declared before it; a bad --engines
// fails here, before any file is checked.
TSession::TSession(const TOptions& Options, bool AQueries)
    : FDir(ProgramDir(Options)), FAddress(HistoryAddress(FDir, Options.Db)),
      FBoxes(EngineBoxes(Options.Engines)) {
    const std::string database = Database();
    // A Postgres address is not a path, so existence is checked only for a database file.
    if (!IsPostgresAddress(FAddress) && !std::filesystem::exists(FAddress))
        throw TUsageError{database +
                          ": history database is missing (create it with 'vesk-cli init')"};
    const std::string config = FileNoCase(FDir, "config.xml");
    if (!std::filesystem::exists(config))
        throw TUsageError{FDir + "config.xml: query definitions are missing (vesk-cli init "
                                 "writes the shipped ones)"};
    if (AQueries)
        RequireSoundConfig(config);
    // FFrame is built only after FStore is open, since it takes *FStore; the boxes go in the order
    // 0, 1, 2, 4, 3, that is baidu, google, pr, alexa, sogou.
    try {
        FStore = OpenHistoryStore(FAddress, false, HistoryTimeZone(FDir));
        FFrame.emplace(FHistoryView, *FStore, FSiteView, FBoxes[0], FBoxes[1], FBoxes[2], FBoxes[4],
                       FBoxes[3], FChart, FDialogs, FDir);
        FFrame->LoadData();
    } catch (const EXmlError& e) {
        throw TUsageError{e.what()};
    } catch (const EProxyFileError& e) {
        FailWithEach(e.Problems());
    } catch (const EDatabaseError& e) {
        throw TUsageError{"cannot read " + database + ": " + DatabaseProblem(e)};
    }
}

bool WaitForRun(TSearchData& Search) {
    const bool bar = ::isatty(STDERR_FILENO) == 1;
    TProgressBar progress(stderr);
    const auto notify = [&] {
        for (const TRunNotice& notice : Search.TakeNotices())
            progress.Note(NoticeText(notice));
    };
    // Notices are drained on every poll, so they reach stderr as they happen; the bar is drawn
    // only when stderr is a terminal.
    while (!Search.WaitForRun(100)) {
        notify();
        if (bar)
            progress.Show(Search.Progress());
    }
    // One last drain and redraw after the run catch what arrived after the final poll.
    notify();
    if (bar) {
        progress.Show(Search.Progress());
        progress.Finish();
    }
    // One failed item or one failed rank query makes the whole run count as failed.
    const bool ok = Search.FailedItems() == 0 && Search.Progress().RankFailed == 0;
    // Every item has ended: the idle workers need not wait out their time-out.
    Search.Stop();
    return ok;
}

void SaveOrFail(const std::string& Database, const std::function<void()>& Save) {
    // EDatabaseError is caught first so that its cause passes through DatabaseProblem; any other
    // std::exception keeps its own text.
    try {
        Save();
    } catch (const EDatabaseError& e) {
        throw TUsageError{"cannot write " + Database + ": " + DatabaseProblem(e)};
    } catch (const std::exception& e) {
        throw TUsageError{"cannot write " + Database + ": " + e.what()};
    }
}

std::vector<const TMetric*> ShownMetrics(TVeskFrame& Frame, const TOptions& Options) {
    const std::vector<TMemoryCheckBox> boxes = EngineBoxes(Options.Engines);
    // shown is indexed by metric.Index, so each Index must be below Metrics().size(). A metric is
    // offered when its engine's box is ticked and config.xml defines its Key.
    std::vector<bool> shown(Metrics().size());
    for (const TMetric& metric : Metrics())
        shown[static_cast<size_t>(metric.Index)] =
            boxes[static_cast<size_t>(metric.Engine)].Checked() &&
            Frame.Search().Config().IndexOf(std::string(metric.Key)) >= 0;
    try {
        return ChosenMetrics(Options.Columns, shown);
    } catch (const std::invalid_argument& e) {
        throw TUsageError{e.what()};
    }
}

std::string CompareDayOption(const TOptions& Options) {
    // Without --compare the day is empty, which FiguresWithChanges takes as no comparison.
    if (Options.Compare.empty())
        return {};
    // CompareDay resolves the option against Now(), so "7d" names the day a week before the run.
    const std::optional<std::string> day = CompareDay(Options.Compare, Now());
    if (!day)
        throw TUsageError{"--compare " + Options.Compare +
                          ": give 7d, 30d (days back) or a date YYYY-MM-DD"};
    return *day;
}

std::vector<TSiteFigures> FiguresWithChanges(const std::vector<TSearchDataItem>& Records,
                                             THistoryData& History, const std::string& Day) {
    std::vector<TSiteFigures> sites;
    std::vector<TSiteDay> siteDays;
    // sites and siteDays are filled in the same order, so baselines[i] belongs to sites[i], and a
    // single FiguresAsOf call serves every site.
    for (const TSearchDataItem& record : Records) {
        sites.push_back(FiguresOf(record));
        siteDays.push_back({record.WebSite(), Day});
    }
    // With no day, the history is not read at all.
    if (Day.empty())
        return sites;
    const std::vector<std::optional<TSearchDataItem>> baselines = History.FiguresAsOf(siteDays);
    for (size_t i = 0; i < sites.size(); ++i)
        CompareWith(sites[i], baselines[i]);
    return sites;
}

std::vector<TAlert> PrintSites(const std::vector<TSiteFigures>& Sites,
                               const std::vector<const TMetric*>& Shown, const TOptions& Options,
                               const std::vector<TAlertRule>& Rules,
                               nlohmann::ordered_json* AInto) {
    // Alerts are matched before printing so that JSON can carry them; with no rules JSON gets
    // nullptr and leaves them out, while CSV and table never carry them.
    const std::vector<TAlert> alerts = MatchAlerts(Sites, Rules);
    if (Options.Format == "json" && AInto)
        *AInto = SitesJson(Sites, false, Rules.empty() ? nullptr : &alerts);
    else if (Options.Format == "json")
        std::cout << FormatJson(Sites, false, Rules.empty() ? nullptr : &alerts);
    else if (Options.Format == "csv")
        std::cout << FormatCsv(SiteGrid(Sites, Shown, false));
    else
        std::cout << FormatTable(SiteGrid(Sites, Shown, true));
    // stdout is flushed before the alerts go to stderr, so they follow the output when both
    // streams reach one terminal.
    std::cout << std::flush;
    ReportAlerts(alerts);
    return alerts;
}

std::vector<TAlertRule> AlertRules(const TOptions& Options) {
    std::vector<TAlertRule> rules;
    try {
        // --alert replaces the rules stored in vesk.ini rather than adding to them.
        if (Options.Alerts.empty())
            return StoredAlertRules(ProgramDir(Options));
        for (const std::string& text : Options.Alerts)
            rules.push_back(ParseAlertRule(text));
    } catch (const std::invalid_argument& e) {
        throw TUsageError{e.what()};
    }
    return rules;
}

void ReportAlerts(const std::vector<TAlert>& Alerts) {
    if (Alerts.empty())
        return;
    std::cerr << "alerts:\n";
    for (const TAlert& alert : Alerts)
        std::cerr << "  " << alert.Site << ": " << AlertSubject(alert) << " " << alert.Rule << ": "
                  << AlertDetail(alert) << '\n';
}

std::vector<TSearchDataItem> Snapshot(TDataBase& List) {
    // The lock is held for the whole copy, so Count and GetItem see one state of the list; callers
    // then use the copies without it.
    auto lock = List.Locked();
    std::vector<TSearchDataItem> records;
    for (int i = 0; i < List.Count(); ++i)
        records.push_back(*List.GetItem(i));
    return records;
}

std::string WriteProblem(const std::system_error& AError) {
    // The code is compared with errno values, so ENOSPC and EDQUOT both read "the disk is full";
    // any other code falls back to its own message.
    switch (AError.code().value()) {
    case EACCES:
    case EPERM:
        return "no permission to write in the folder";
    case EROFS:
        return "the folder is read-only";
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case ENOENT:
    case ENOTDIR:
        return "the folder does not exist";
    default:
        return AError.code().message();
    }
}

std::string RequireSite(TSession& Session, const std::string& Domain) {
    TSearchData& search = Session.Frame().Search();
    // The domain is tried as typed first; its checked form is tried only when that fails and
    // CheckDomain finds it valid.
    int index = search.IndexOf(Domain);
    if (const TDomainCheck check = CheckDomain(Domain); index < 0 && check.Valid)
        index = search.IndexOf(check.Domain);
    if (index < 0)
        throw TUsageError{Domain + ": not in the site list of " + Session.SiteListName()};
    auto lock = search.Locked();
    // The name comes from the list, read under its lock, so callers get the stored spelling rather
    // than the typed one.
    return search.GetItem(index)->WebSite();
}

void BringSites(THistoryStore& ATarget, THistoryStore* ASource, const std::string& ADir) {
    TSiteList* list = ATarget.SiteList();
    // Nothing happens when the target keeps no site list or already has sites, so an existing list
    // is never merged into.
    if (!list || !list->Sites().empty())
        return;
    std::string from;
    std::vector<std::string> sites;
    // A source that keeps a site list wins over WebSite.xml; a missing WebSite.xml or an empty
    // source leaves the target as it was, with no message.
    if (TSiteList* source = ASource ? ASource->SiteList() : nullptr) {
        from = ASource->Name();
        sites = source->Sites();
    } else {
        from = FileNoCase(ADir, "WebSite.xml");
        if (!std::filesystem::exists(from))
            return;
        try {
            // The entries as written: a load checks them as it checks the file's.
            sites = ReadSiteFile(from);
        } catch (const EXmlError& e) {
            throw TUsageError{e.what()};
        }
    }
    if (sites.empty())
        return;
    list->AddSites(sites);
    // The list started empty, so its size is the number of sites it took.
    std::cout << "added " << list->Sites().size() << " sites of " << from << " to "
              << ATarget.Name() << '\n';
}

} // namespace vesk::cli
