// vesk-cli: the query engine and the history from a terminal, on the same program folder files
// and the same core code as the desktop program.
#include "cli/SiteFigures.h"
#include "cli/TerminalDialogs.h"
#include "cli/TerminalOutput.h"
#include "core/app/CodePage.h"
#include "core/app/Export.h"
#include "core/app/Helpers.h"
#include "core/engine/PageMatch.h"
#include "core/engine/SiteDomain.h"
#include "core/engine/SiteFile.h"
#include "core/engine/XmlFile.h"
#include "core/store/Database.h"
#include "core/store/HistoryStore.h"
#include "core/store/PgStore.h"
#include "core/team/SharedRun.h"
#include "core/frame/VeskFrame.h"
#include "core/net/ProxyList.h"
#include "core/ui/MemoryChartView.h"
#include "core/ui/MemoryCheckBox.h"
#include "core/ui/MemoryListView.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <system_error>

using namespace vesk;
using namespace vesk::cli;

namespace vesk {
// data/config.xml, built in (ShippedConfig.cpp is generated from it).
extern const std::string_view kShippedConfig;
} // namespace vesk

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitAlert = 3;

// A problem with the command line or the program folder's files: one line on stderr, exit 2.
struct TUsageError {
    std::string Message;
};

const char* const kEngines[] = {"baidu", "google", "pr", "sogou", "alexa"};

struct TOptions {
    std::string Dir;
    // The folder that init makes (DIR), the same as --dir.
    std::string InitDir;
    // The history's address (--db); empty: VESK_DATABASE, vesk.ini or vesk.db (HistoryAddress).
    std::string Db;
    std::string MigrateFrom;
    std::string MigrateTo;
    std::string Domain;
    std::string File;
    std::string Engines = "baidu,google,pr,sogou,alexa";
    std::string Format = "table";
    bool Save = false;
    bool Missing = false;
    bool Shared = false;
    int LeaseSeconds = 60;
    std::string Live;
    std::string Name;
    std::string Date;
    std::int64_t AnswerID = 0;
    bool Raw = false;
    int TimeoutSeconds = 30;
    std::string Columns;
    std::string Compare;
    std::vector<std::string> Alerts;
    bool History = false;
    std::string From;
    std::string To;
    bool Bom = false;
    std::vector<std::string> Domains;
};

std::string ProgramDir(const TOptions& Options) {
    if (Options.Dir.empty())
        return GetExePath();
    return Options.Dir.back() == '/' ? Options.Dir : Options.Dir + "/";
}

// The five engine check boxes, ticked as the comma list says.
std::vector<TMemoryCheckBox> EngineBoxes(const std::string& List) {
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

// The faults of config.xml that `check` names, each as "FILE line N: what".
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

// Every problem on stderr, the last as the usage error that ends the command (exit 2).
[[noreturn]] void FailWithEach(const std::vector<std::string>& AProblems) {
    for (size_t i = 0; i + 1 < AProblems.size(); ++i)
        std::cerr << "vesk-cli: " << AProblems[i] << '\n';
    throw TUsageError{AProblems.back()};
}

// Every fault of config.xml on stderr; then exit 2.
void RequireSoundConfig(const std::string& AFile) {
    if (const std::vector<std::string> problems = ConfigProblems(AFile); !problems.empty())
        FailWithEach(problems);
}

// The program folder opened as the desktop program opens it: database, query definitions,
// sites and their latest stored figures.
class TSession {
public:
    // AQueries: the command queries services, so config.xml must be free of every fault that
    // `check` finds (a scheduled run must not quietly skip a misspelt definition).
    explicit TSession(const TOptions& Options, bool AQueries = false)
        : FDir(ProgramDir(Options)), FAddress(HistoryAddress(FDir, Options.Db)),
          FBoxes(EngineBoxes(Options.Engines)) {
        const std::string database = Database();
        if (!IsPostgresAddress(FAddress) && !std::filesystem::exists(FAddress))
            throw TUsageError{database +
                              ": history database is missing (create it with 'vesk-cli init')"};
        const std::string config = FileNoCase(FDir, "config.xml");
        if (!std::filesystem::exists(config))
            throw TUsageError{FDir + "config.xml: query definitions are missing (vesk-cli init "
                                     "writes the shipped ones)"};
        if (AQueries)
            RequireSoundConfig(config);
        try {
            FStore = OpenHistoryStore(FAddress, false, HistoryTimeZone(FDir));
            FFrame.emplace(FHistoryView, *FStore, FSiteView, FBoxes[0], FBoxes[1], FBoxes[2],
                           FBoxes[4], FBoxes[3], FChart, FDialogs, FDir);
            FFrame->LoadData();
        } catch (const EXmlError& e) {
            throw TUsageError{e.what()};
        } catch (const EProxyFileError& e) {
            FailWithEach(e.Problems());
        } catch (const EDatabaseError& e) {
            throw TUsageError{"cannot read " + database + ": " + DatabaseProblem(e)};
        }
    }

    TVeskFrame& Frame() { return *FFrame; }
    const std::string& Dir() const { return FDir; }
    // The history's file or address, as messages name it (MaskPassword).
    std::string Database() const { return MaskPassword(FAddress); }
    // The history's file or address, password and all: only for connecting.
    const std::string& Address() const { return FAddress; }
    // Where the site list is kept, as messages name it: the database when it keeps the list.
    std::string SiteListName() const {
        return FStore->SiteList() ? Database() : FDir + "WebSite.xml";
    }

private:
    std::string FDir;
    std::string FAddress;
    std::unique_ptr<THistoryStore> FStore;
    TMemoryListView FSiteView;
    TMemoryListView FHistoryView;
    TMemoryChartView FChart;
    TTerminalDialogs FDialogs;
    std::vector<TMemoryCheckBox> FBoxes;
    std::optional<TVeskFrame> FFrame;
};

// Serves the workers' hand-overs until every queued item has ended, with a progress bar on
// stderr when it is a terminal; what the user must hear of at once (every proxy of a host
// failed) goes to stderr as it happens, terminal or not. Returns whether every item succeeded.
bool WaitForRun(TSearchData& Search) {
    const bool bar = ::isatty(STDERR_FILENO) == 1;
    TProgressBar progress(stderr);
    const auto notify = [&] {
        for (const TRunNotice& notice : Search.TakeNotices())
            progress.Note(NoticeText(notice));
    };
    while (!Search.WaitForRun(100)) {
        notify();
        if (bar)
            progress.Show(Search.Progress());
    }
    notify();
    if (bar) {
        progress.Show(Search.Progress());
        progress.Finish();
    }
    const bool ok = Search.FailedItems() == 0;
    // Every item has ended: the idle workers need not wait out their time-out.
    Search.Stop();
    return ok;
}

// After the output: one stderr line per failed metric, "<site>: <metric>: <reason>", so that a
// scheduled run's log says what went wrong.
void ReportFailures(const std::vector<TSearchDataItem>& Records) {
    for (const TSearchDataItem& record : Records)
        for (const TMetric& metric : Metrics())
            if (const TMetricOutcome& outcome = metric.Outcome(record); outcome.Kind == ocFailed)
                std::cerr << record.WebSite() << ": " << metric.Key << ": " << outcome.Reason
                          << '\n';
}

// Stores the run's figures after they were printed; a failure exits 2 with the cause, so that
// a scheduled run tells a lost save from a failed query.
void SaveOrFail(const std::string& Database, const std::function<void()>& Save) {
    try {
        Save();
    } catch (const EDatabaseError& e) {
        throw TUsageError{"cannot write " + Database + ": " + DatabaseProblem(e)};
    } catch (const std::exception& e) {
        throw TUsageError{"cannot write " + Database + ": " + e.what()};
    }
}

// The columns to show: --columns, else the metrics that have a definition and whose engine
// was chosen.
std::vector<const TMetric*> ShownMetrics(TVeskFrame& Frame, const TOptions& Options) {
    const std::vector<TMemoryCheckBox> boxes = EngineBoxes(Options.Engines);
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

// The day of --compare, empty without it.
std::string CompareDayOption(const TOptions& Options) {
    if (Options.Compare.empty())
        return {};
    const std::optional<std::string> day = CompareDay(Options.Compare, Now());
    if (!day)
        throw TUsageError{"--compare " + Options.Compare +
                          ": give 7d, 30d (days back) or a date YYYY-MM-DD"};
    return *day;
}

std::vector<TAlertRule> AlertRules(const TOptions& Options) {
    std::vector<TAlertRule> rules;
    try {
        for (const std::string& text : Options.Alerts)
            rules.push_back(ParseAlertRule(text));
    } catch (const std::invalid_argument& e) {
        throw TUsageError{e.what()};
    }
    return rules;
}

// The records' figures; with a compare day, their changes against the figures stored on or
// before it.
std::vector<TSiteFigures> FiguresWithChanges(const std::vector<TSearchDataItem>& Records,
                                             THistoryData& History, const std::string& Day) {
    std::vector<TSiteFigures> sites;
    for (const TSearchDataItem& record : Records) {
        sites.push_back(FiguresOf(record));
        if (Day.empty())
            continue;
        TSearchDataItem stored;
        std::optional<TSearchDataItem> baseline;
        if (History.FiguresAsOf(record.WebSite(), Day, stored))
            baseline = stored;
        CompareWith(sites.back(), baseline);
    }
    return sites;
}

// The site list on stdout in the chosen format; the alerts the rules find on stderr (and in
// JSON). Returns the alerts found.
std::vector<TAlert> PrintSites(const std::vector<TSiteFigures>& Sites,
                               const std::vector<const TMetric*>& Shown, const TOptions& Options,
                               const std::vector<TAlertRule>& Rules) {
    const std::vector<TAlert> alerts = MatchAlerts(Sites, Rules);
    if (Options.Format == "json")
        std::cout << FormatJson(Sites, false, Rules.empty() ? nullptr : &alerts);
    else if (Options.Format == "csv")
        std::cout << FormatCsv(SiteGrid(Sites, Shown, false));
    else
        std::cout << FormatTable(SiteGrid(Sites, Shown, true));
    std::cout << std::flush;
    if (!alerts.empty()) {
        std::cerr << "alerts:\n";
        for (const TAlert& alert : alerts)
            std::cerr << "  " << alert.Site << ": " << alert.Metric << " " << alert.Rule << ": "
                      << alert.Detail << '\n';
    }
    return alerts;
}

std::vector<TSearchDataItem> Snapshot(TDataBase& List) {
    auto lock = List.Locked();
    std::vector<TSearchDataItem> records;
    for (int i = 0; i < List.Count(); ++i)
        records.push_back(*List.GetItem(i));
    return records;
}

// Why a file could not be written, in words for a user.
std::string WriteProblem(const std::system_error& AError) {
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

// The controller's import; a site list that cannot be written is exit 2.
TImportResult ImportSites(TSession& Session, const std::string& Text) {
    try {
        return Session.Frame().ImportSites(Text);
    } catch (const std::system_error& e) {
        throw TUsageError{"cannot write " + Session.Dir() + "WebSite.xml: " + WriteProblem(e)};
    } catch (const EDatabaseError& e) {
        throw TUsageError{"cannot write " + Session.Database() + ": " + DatabaseProblem(e)};
    }
}

// The domain as the site list holds it: typed as listed, or in a form that maps to it
// ("ＥＸＡＭＰＬＥ.com", "xn--fiqs8s.cn").
std::string RequireSite(TSession& Session, const std::string& Domain) {
    TSearchData& search = Session.Frame().Search();
    int index = search.IndexOf(Domain);
    if (const TDomainCheck check = CheckDomain(Domain); index < 0 && check.Valid)
        index = search.IndexOf(check.Domain);
    if (index < 0)
        throw TUsageError{Domain + ": not in the site list of " + Session.SiteListName()};
    auto lock = search.Locked();
    return search.GetItem(index)->WebSite();
}

// A database that keeps the site list and holds none yet starts with the list of ASource when
// that keeps one, else with the sites of the program folder's WebSite.xml: a team's first
// machine brings its sites along.
void BringSites(THistoryStore& ATarget, THistoryStore* ASource, const std::string& ADir) {
    TSiteList* list = ATarget.SiteList();
    if (!list || !list->Sites().empty())
        return;
    std::string from;
    std::vector<std::string> sites;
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
    std::cout << "added " << list->Sites().size() << " sites of " << from << " to "
              << ATarget.Name() << '\n';
}

// Why AFolder could not be made, in words for a user: a file where the path needs a folder is
// named.
std::string FolderProblem(const std::filesystem::path& AFolder, const std::error_code& AError) {
    std::error_code ec;
    for (std::filesystem::path part; const std::filesystem::path& name : AFolder) {
        part /= name;
        if (std::filesystem::exists(part, ec) && !std::filesystem::is_directory(part, ec))
            return part.string() + " is a file, not a folder";
    }
    switch (AError.value()) {
    case EACCES:
    case EPERM:
        return "no permission to make a folder there";
    case EROFS:
        return "the file system is read-only";
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    default:
        return AError.message();
    }
}

// A new program folder, made with its parents where it does not exist: the shipped query
// definitions, an empty site list and the history database, each only where it is missing;
// nothing that exists is overwritten.
int CmdInit(TOptions Options) {
    if (!Options.InitDir.empty()) {
        if (!Options.Dir.empty() && Options.Dir != Options.InitDir)
            throw TUsageError{"init: give the program folder once, as --dir or as DIR"};
        Options.Dir = Options.InitDir;
    }
    const std::string dir = ProgramDir(Options);
    const auto report = [](const std::string& AFile, bool ACreated) {
        std::cout << (ACreated ? "created " : "kept ") << AFile << '\n';
    };
    if (std::error_code ec; !std::filesystem::is_directory(dir, ec)) {
        std::filesystem::create_directories(dir, ec);
        if (ec)
            throw TUsageError{"cannot make " + dir + ": " + FolderProblem(dir, ec)};
        report(dir, true);
    }
    const auto writeMissing = [&](const std::string& AName,
                                  const std::function<void(const std::string&)>& AWrite) {
        const std::string existing = FileNoCase(dir, AName);
        if (std::filesystem::exists(existing)) {
            report(existing, false);
            return;
        }
        try {
            AWrite(dir + AName);
        } catch (const std::system_error& e) {
            throw TUsageError{"cannot write " + dir + AName + ": " + WriteProblem(e)};
        }
        report(dir + AName, true);
    };
    writeMissing("config.xml",
                 [](const std::string& AFile) { ReplaceFile(AFile, std::string(kShippedConfig)); });

    const std::string database = HistoryAddress(dir, Options.Db);
    if (IsPostgresAddress(database)) {
        // The tables and indexes that are missing; a database that has them keeps its rows.
        const std::string shown = MaskPassword(database);
        try {
            TPgStore store(database);
            const bool made = !store.HasSchema();
            store.CreateSchema();
            report(shown, made);
            BringSites(store, nullptr, dir);
        } catch (const EDatabaseError& e) {
            throw TUsageError{"cannot write " + shown + ": " + e.what()};
        }
        return kExitOk;
    }
    writeMissing("WebSite.xml", [](const std::string& AFile) { SaveSiteFile({}, AFile); });
    // An empty file (left by a failed copy, or made by touch) holds no database yet.
    std::error_code ec;
    if (std::filesystem::exists(database) && std::filesystem::file_size(database, ec) != 0) {
        report(database, false);
        return kExitOk;
    }
    try {
        CreateHistoryDatabase(database);
    } catch (const EDatabaseError& e) {
        throw TUsageError{"cannot write " + database + ": " + DatabaseProblem(e)};
    }
    report(database, true);
    return kExitOk;
}

// Each domain is checked first: one that is no domain stops the command before anything is
// added (exit 2); one that is listed already is named and skipped (exit 1).
int CmdAdd(const TOptions& Options) {
    std::string lines;
    for (const std::string& text : Options.Domains) {
        const TDomainCheck check = CheckDomain(text);
        if (!check.Valid)
            throw TUsageError{text + ": " + check.English};
        if (!check.English.empty())
            std::cerr << text << ": " << check.English << '\n';
        lines += check.Domain + '\n';
    }
    TSession session(Options);
    const TImportResult result = ImportSites(session, lines);
    // Named as typed: the line holds the form it maps to.
    for (const TImportLine& line : result.Duplicates)
        std::cerr << "vesk-cli: " << Options.Domains[static_cast<size_t>(line.Number - 1)]
                  << ": already in the site list\n";
    return result.Duplicates.empty() ? kExitOk : kExitFailed;
}

// A site list file: one domain a line, or a CSV whose first column holds them.
int CmdImport(const TOptions& Options) {
    std::ifstream in(Options.File, std::ios::binary);
    if (!in)
        throw TUsageError{Options.File + ": cannot be read"};
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    TSession session(Options);
    const TImportResult result = ImportSites(session, text);
    for (const TImportLine& line : result.Duplicates)
        std::cerr << Options.File << " line " << line.Number << ": " << line.Text
                  << ": already in the site list\n";
    for (const TImportLine& line : result.Invalid)
        std::cerr << Options.File << " line " << line.Number << ": " << line.Text << ": "
                  << CheckDomain(line.Text).English << '\n';
    std::cout << "added " << result.Added.size() << " of "
              << result.Added.size() + result.Duplicates.size() + result.Invalid.size()
              << " sites to " << session.SiteListName() << " (" << result.Duplicates.size()
              << " already listed, " << result.Invalid.size() << " not a domain)\n";
    return result.Duplicates.empty() && result.Invalid.empty() ? kExitOk : kExitFailed;
}

// config.xml (and proxies.txt) checked without the network; with --live, every definition
// queried once for one domain, printed as a table of outcomes.
int CmdCheck(const TOptions& Options) {
    const std::string dir = ProgramDir(Options);
    const std::string file = FileNoCase(dir, "config.xml");
    if (!std::filesystem::exists(file))
        throw TUsageError{dir + "config.xml: query definitions are missing"};
    std::vector<std::string> problems = ConfigProblems(file);
    std::vector<TProxy> proxies;
    try {
        proxies = LoadProxyFile(FileNoCase(dir, "proxies.txt"));
    } catch (const EProxyFileError& e) {
        problems.insert(problems.end(), e.Problems().begin(), e.Problems().end());
    }
    for (const std::string& problem : problems)
        std::cerr << problem << '\n';
    if (!problems.empty())
        return kExitUsage;
    if (Options.Live.empty()) {
        std::cout << file << ": no problems found\n";
        return kExitOk;
    }

    const TDomainCheck domain = CheckDomain(Options.Live);
    if (!domain.Valid)
        throw TUsageError{Options.Live + ": " + domain.English};
    TMemoryListView view;
    std::vector<TMemoryCheckBox> boxes(5);
    TSearchDataFrame search(&view, &boxes[0], &boxes[1], &boxes[2], &boxes[3], &boxes[4]);
    search.Config().LoadFromFile(file);
    search.SetProxies(proxies);
    search.SetReadTimeout(Options.TimeoutSeconds * 1000);
    search.Add(1, domain.Domain, Now(), -1, -1, -1, -1, -1, -1, -1, -1, -1);
    search.Start();
    const bool ok = WaitForRun(search);
    TGrid grid{{"metric", "outcome", "figure or reason"}};
    {
        auto lock = search.Locked();
        const TSearchDataItem& site = *search.GetItem(0);
        for (const TMetric& metric : Metrics()) {
            const TMetricOutcome& outcome = metric.Outcome(site);
            switch (outcome.Kind) {
            case ocNotQueried:
                continue; // no definition
            case ocRead:
                grid.push_back({std::string(metric.Key), "read", std::to_string(metric.Value(site))});
                break;
            case ocNoFigure:
                grid.push_back({std::string(metric.Key), "no figure", "0"});
                break;
            case ocFailed:
                grid.push_back({std::string(metric.Key), "failed", outcome.Reason});
                break;
            }
        }
    }
    std::cout << (Options.Format == "csv" ? FormatCsv(grid) : FormatTable(grid)) << std::flush;
    return ok ? kExitOk : kExitFailed;
}

// The archived answers of the program folder; a usage error when nothing was archived yet.
std::unique_ptr<TAnswerArchive> OpenArchive(const TOptions& Options) {
    const std::string file = ProgramDir(Options) + "answers.db";
    if (!std::filesystem::exists(file))
        throw TUsageError{file + ": no answers are archived yet (they are kept from the next run)"};
    return std::make_unique<TAnswerArchive>(file);
}

// Up to ACount characters of UTF-8 text before (AForward false) or after APos, as a byte offset.
size_t StepCharacters(std::string_view AText, size_t APos, int ACount, bool AForward) {
    const auto continuation = [&](size_t i) { return (AText[i] & 0xC0) == 0x80; };
    for (int n = 0; n < ACount; ++n) {
        if (AForward) {
            if (APos >= AText.size())
                break;
            ++APos;
            while (APos < AText.size() && continuation(APos))
                ++APos;
        } else {
            if (APos == 0)
                break;
            --APos;
            while (APos > 0 && continuation(APos))
                --APos;
        }
    }
    return APos;
}

// The match with 40 characters on each side, on one line: "…before[match]after…".
std::string InContext(std::string_view AText, const TMatchSpan& ASpan) {
    const size_t from = StepCharacters(AText, ASpan.Start, 40, false);
    const size_t to = StepCharacters(AText, ASpan.End, 40, true);
    std::string text = (from > 0 ? "…" : "") + std::string(AText.substr(from, ASpan.Start - from)) +
                       "[" + std::string(AText.substr(ASpan.Start, ASpan.End - ASpan.Start)) +
                       "]" + std::string(AText.substr(ASpan.End, to - ASpan.End)) +
                       (to < AText.size() ? "…" : "");
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; },
        ' ');
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// How one definition reads one answer, step by step: a page from a file, or the service's answer
// for a domain.
int CmdTry(const TOptions& Options) {
    const std::string dir = ProgramDir(Options);
    const std::string file = FileNoCase(dir, "config.xml");
    // A domain is asked as a run asks it: through the engine, with the host's pacing, headers
    // and retries and the proxies of proxies.txt.
    TMemoryListView view;
    std::vector<TMemoryCheckBox> boxes(std::size(kEngines));
    TSearchDataFrame search(&view, &boxes[0], &boxes[1], &boxes[2], &boxes[3], &boxes[4]);
    TConfig& config = search.Config();
    try {
        config.LoadFromFile(file);
    } catch (const EXmlError& e) {
        throw TUsageError{e.what()};
    }
    const TConfigParam* definition = config.GetItem(config.IndexOf(Options.Name));
    if (!definition)
        throw TUsageError{Options.Name + ": no definition in " + file};
    if (int(!Options.File.empty()) + int(!Options.Domain.empty()) + int(Options.AnswerID > 0) != 1)
        throw TUsageError{"try: give one of --file PAGE, --answer ID or --domain DOMAIN"};
    std::cout << "definition: " << definition->Name() << '\n';
    const auto outcome = [](const std::string& AText, int AExit) {
        std::cout << "outcome: " << AText << '\n';
        return AExit;
    };
    TPageExpressions expressions;
    try {
        expressions =
            CompileExpressions(definition->Ex(), definition->Block(), definition->Zero());
    } catch (const std::exception& e) {
        return outcome(std::string("failed: expression: ") + e.what(), kExitFailed);
    }

    std::string body;
    std::string contentType;
    std::string finalUrl;
    if (Options.AnswerID > 0) {
        std::optional<TArchivedAnswer> answer;
        try {
            answer = OpenArchive(Options)->Get(Options.AnswerID);
        } catch (const std::exception& e) {
            throw TUsageError{e.what()};
        }
        if (!answer)
            throw TUsageError{"answer " + std::to_string(Options.AnswerID) + ": not archived"};
        body = std::move(answer->Body);
        contentType = answer->ContentType;
        finalUrl = answer->FinalUrl;
        std::cout << "address: " << answer->Url << " (not asked: archived answer "
                  << answer->ID << " of " << answer->Site << ", " << IsoTime(answer->Time)
                  << ")\n"
                  << "final address: " << finalUrl << '\n'
                  << "status: " << answer->Status << '\n'
                  << "content type: " << (contentType.empty() ? "(none)" : contentType) << '\n';
    } else if (!Options.File.empty()) {
        std::ifstream in(Options.File, std::ios::binary);
        if (!in)
            throw TUsageError{Options.File + ": cannot be read"};
        body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::cout << "address: " << definition->Url() << " (not asked: the answer is "
                  << Options.File << ")\n";
    } else {
        const TDomainCheck domain = CheckDomain(Options.Domain);
        if (!domain.Valid)
            throw TUsageError{Options.Domain + ": " + domain.English};
        std::string url;
        try {
            url = FormatUrl(definition->Url(), domain.Domain);
        } catch (const std::exception& e) {
            return outcome(std::string("failed: address template: ") + e.what(), kExitFailed);
        }
        std::cout << "address: " << url << '\n';
        const TMetric* metric = FindMetric(definition->Name());
        if (!metric)
            throw TUsageError{definition->Name() + ": no metric of that name to ask for"};
        try {
            search.SetProxies(LoadProxyFile(FileNoCase(dir, "proxies.txt")));
        } catch (const EProxyFileError& e) {
            throw TUsageError{e.what()};
        }
        search.SetReadTimeout(Options.TimeoutSeconds * 1000);
        // The last answer the query received, as the answer archive would keep it.
        std::mutex answerLock;
        std::optional<TArchivedAnswer> answer;
        search.SetOnAnswer([&](TArchivedAnswer&& AAnswer) {
            std::lock_guard lock(answerLock);
            answer = std::move(AAnswer);
        });
        search.Add(domain.Domain);
        search.Queue({0}, [metric](const TSearchDataItem&, const TMetric& AMetric) {
            return &AMetric == metric;
        });
        WaitForRun(search);
        TMetricOutcome result;
        {
            auto lock = search.Locked();
            result = metric->Outcome(*search.GetItem(0));
        }
        std::lock_guard lock(answerLock);
        if (answer) {
            finalUrl = answer->FinalUrl;
            contentType = answer->ContentType;
            std::cout << "final address: " << finalUrl << '\n'
                      << "status: " << answer->Status << '\n'
                      << "content type: " << (contentType.empty() ? "(none)" : contentType) << '\n';
        }
        if (result.Kind == ocFailed || !answer)
            return outcome("failed: " + (answer ? result.Reason : std::string("no answer")),
                           kExitFailed);
        body = std::move(answer->Body);
    }
    if (body.empty())
        return outcome("failed: empty answer", kExitFailed);
    std::string decision;
    const std::string page = DecodePage(body, contentType, &decision);
    std::cout << "character set: " << decision << '\n';
    TPageReading reading;
    try {
        reading = expressions.Read(page, finalUrl);
    } catch (const std::exception& e) {
        return outcome(std::string("failed: ") + e.what(), kExitFailed);
    }
    if (!expressions.Block)
        std::cout << "block: none defined\n";
    else if (reading.Kind != TPageReading::prBlocked)
        std::cout << "block: no match\n";
    else if (reading.BlockInAddress)
        std::cout << "block: matched the final address: " << InContext(finalUrl, reading.Block)
                  << '\n';
    else
        std::cout << "block: matched the page at byte " << reading.Block.Start << ": "
                  << InContext(page, reading.Block) << '\n';
    // A page from a file has no final address to name.
    if (reading.Kind == TPageReading::prBlocked)
        return outcome(Options.File.empty() ? "failed: " + reading.Reason : "failed: blocked",
                       kExitFailed);
    if (reading.Matched)
        std::cout << "figure expression: matched at byte " << reading.Match.Start << ": "
                  << InContext(page, reading.Match) << '\n'
                  << "captured: " << reading.Captured << '\n';
    else
        std::cout << "figure expression: no match\n";
    switch (reading.Kind) {
    case TPageReading::prRead:
        return outcome("read " + std::to_string(reading.Figure), kExitOk);
    case TPageReading::prNoFigure:
        return outcome(std::string("no figure on the page: 0") +
                           (expressions.Zero ? " (the zero expression matched)" : ""),
                       kExitOk);
    default:
        return outcome("failed: " + reading.Reason, kExitFailed);
    }
}

int CmdAnswers(const TOptions& Options) {
    const auto archive = OpenArchive(Options);
    std::vector<TArchivedAnswer> answers;
    try {
        answers = archive->List(Options.Domain, Options.Date);
    } catch (const std::exception& e) {
        throw TUsageError{e.what()};
    }
    TGrid grid{{"id", "time", "metric", "status", "outcome", "figure or reason", "bytes"}};
    for (const TArchivedAnswer& answer : answers)
        grid.push_back({std::to_string(answer.ID), IsoTime(answer.Time), answer.Definition,
                        std::to_string(answer.Status), answer.Outcome,
                        answer.Outcome == "failed" ? answer.Reason : std::to_string(answer.Figure),
                        std::to_string(answer.Size)});
    std::cout << (Options.Format == "csv" ? FormatCsv(grid) : FormatTable(grid)) << std::flush;
    return kExitOk;
}

int CmdAnswer(const TOptions& Options) {
    const auto archive = OpenArchive(Options);
    std::optional<TArchivedAnswer> answer;
    try {
        answer = archive->Get(Options.AnswerID);
    } catch (const std::exception& e) {
        throw TUsageError{e.what()};
    }
    if (!answer)
        throw TUsageError{"answer " + std::to_string(Options.AnswerID) + ": not in " +
                          archive->FileName()};
    if (Options.Raw) {
        std::cout.write(answer->Body.data(), static_cast<std::streamsize>(answer->Body.size()));
        std::cout << std::flush;
        return kExitOk;
    }
    std::cout << "site: " << answer->Site << '\n'
              << "metric: " << answer->Definition << '\n'
              << "time: " << IsoTime(answer->Time) << '\n'
              << "address: " << answer->Url << '\n'
              << "final address: " << answer->FinalUrl << '\n'
              << "status: " << answer->Status << '\n'
              << "content type: " << answer->ContentType << '\n'
              << "character set: " << answer->Charset << '\n'
              << "outcome: " << answer->Outcome
              << (answer->Outcome == "failed" ? ": " + answer->Reason
                  : " " + std::to_string(answer->Figure))
              << "\n\n"
              << DecodePage(answer->Body, answer->ContentType) << std::flush;
    return kExitOk;
}

// That day's archived answers read again with config.xml as it is now.
int CmdReparse(const TOptions& Options) {
    TSession session(Options);
    TVeskFrame& frame = session.Frame();
    const std::string day =
        Options.Date.empty() ? DateTimeToSQL(Now()).substr(0, 10) : Options.Date;
    std::vector<TReread> rereads;
    try {
        rereads = frame.Reparse(day);
    } catch (const std::runtime_error& e) {
        throw TUsageError{e.what()};
    }
    TGrid grid{{"site", "metric", "before", "after", ""}};
    int changed = 0;
    int damaged = 0;
    for (const TReread& reread : rereads) {
        changed += reread.Changed() ? 1 : 0;
        damaged += reread.Damage.empty() ? 0 : 1;
        grid.push_back({reread.Site, reread.Metric, reread.Before, reread.After,
                        reread.Changed() ? "changed" : ""});
    }
    std::cout << (Options.Format == "csv" ? FormatCsv(grid) : FormatTable(grid)) << std::flush;
    const size_t read = rereads.size() - static_cast<size_t>(damaged);
    std::cerr << read << " answers of " << day << " read again, " << changed << " changed\n";
    // A damaged answer is an unusable part of answers.db, named as `answer` names it; the
    // others are read (and saved) all the same.
    for (const TReread& reread : rereads)
        if (!reread.Damage.empty())
            std::cerr << "vesk-cli: " << reread.Damage << '\n';
    if (Options.Save && read > 0)
        SaveOrFail(session.Database(), [&] { frame.Save(); });
    return damaged > 0 ? kExitUsage : kExitOk;
}

int CmdSites(const TOptions& Options) {
    TSession session(Options);
    const std::vector<TSearchDataItem> records = Snapshot(session.Frame().Search());
    if (Options.Compare.empty()) {
        for (const TSearchDataItem& record : records)
            std::cout << record.ID() << ' ' << record.WebSite() << '\n';
        return kExitOk;
    }
    PrintSites(FiguresWithChanges(records, session.Frame().History(), CompareDayOption(Options)),
               ShownMetrics(session.Frame(), Options), Options, {});
    return kExitOk;
}

int CmdRemove(const TOptions& Options) {
    TSession session(Options);
    const std::string site = RequireSite(session, Options.Domain);
    try {
        session.Frame().DeleteSite(site);
    } catch (const EDatabaseError& e) {
        throw TUsageError{"cannot remove " + Options.Domain + ": " + session.Database() + ": " +
                          DatabaseProblem(e)};
    } catch (const std::exception& e) {
        throw TUsageError{"cannot remove " + Options.Domain + ": " + e.what()};
    }
    return kExitOk;
}

// After the output: failures, suspect definitions and the archive's error on stderr; then the
// save. The exit status: 3 when an alert rule matched, 1 when a query failed, else 0.
int FinishRun(TSession& Session, const std::vector<TSearchDataItem>& Records, bool Ok,
              const std::vector<TAlert>& Alerts, const std::function<void()>& Save) {
    TVeskFrame& frame = Session.Frame();
    ReportFailures(Records);
    for (const std::string& suspect : frame.Search().SuspectDefinitions())
        std::cerr << suspect << '\n';
    if (const std::string error = frame.RunFinished(); !error.empty())
        std::cerr << error << '\n';
    if (Save)
        SaveOrFail(Session.Database(), Save);
    return !Alerts.empty() ? kExitAlert : Ok ? kExitOk : kExitFailed;
}

// This machine's part in the run it shares with the others on the same database, with the
// whole run's progress; afterwards the site list holds the whole run's figures. Returns whether
// every item of the run succeeded. A database lost for good once the run has begun is reported,
// and what this machine read is still printed (and its save tried).
bool TakePartInSharedRun(TSession& Session, const TOptions& Options) {
    const bool bar = ::isatty(STDERR_FILENO) == 1;
    TProgressBar progress(stderr);
    std::optional<TSharedRun> run;
    try {
        run.emplace(Session.Address(), std::chrono::seconds(Options.LeaseSeconds),
                    HistoryTimeZone(Session.Dir()));
        const TRunProgress end =
            TakePart(Session.Frame().Search(), *run, [&](const TRunProgress& AProgress) {
                if (bar)
                    progress.Show(AProgress);
            });
        if (bar)
            progress.Finish();
        return end.Failed == 0;
    } catch (const EDatabaseError& e) {
        const std::string why =
            "cannot share the run on " + Session.Database() + ": " + DatabaseProblem(e);
        if (!run || !run->Joined())
            throw TUsageError{why};
        if (bar)
            progress.Finish();
        std::cerr << "vesk-cli: " << why << '\n';
        Session.Frame().Search().Stop();
        return false;
    }
}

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
    if (Options.Shared) {
        ok = TakePartInSharedRun(session, Options);
    } else {
        Options.Missing ? frame.StartMissing() : frame.Start();
        ok = WaitForRun(frame.Search());
    }
    const std::vector<TSearchDataItem> records = Snapshot(frame.Search());
    const std::vector<TAlert> alerts =
        PrintSites(FiguresWithChanges(records, frame.History(), day), shown, Options, rules);
    return FinishRun(session, records, ok, alerts,
                     Options.Save ? std::function<void()>([&] { frame.Save(); }) : nullptr);
}

// One site's row; a domain that is not listed is queried all the same (an ad-hoc check, added
// to nothing and stored nowhere).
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

int CmdHistory(const TOptions& Options) {
    TSession session(Options);
    THistoryData& history = session.Frame().History();
    history.LoadFromName(RequireSite(session, Options.Domain));
    std::vector<TSiteFigures> rows;
    for (const TSearchDataItem& record : Snapshot(history))
        rows.push_back(FiguresOf(record));
    if (Options.Format == "json")
        std::cout << FormatJson(rows, true);
    else
        std::cout << (Options.Format == "csv" ? FormatCsv(HistoryGrid(rows, false))
                                              : FormatTable(HistoryGrid(rows, true)));
    std::cout << std::flush;
    return kExitOk;
}

int CmdExport(const TOptions& Options) {
    const std::string extension = std::filesystem::path(Options.File).extension().string();
    const bool xlsx = SameText(extension, ".xlsx");
    if (!xlsx && !SameText(extension, ".csv"))
        throw TUsageError{Options.File + ": the file name must end in .xlsx or .csv"};
    if (Options.Bom && xlsx)
        throw TUsageError{"--bom: only a .csv file takes a byte-order mark"};
    if (!Options.History && (!Options.From.empty() || !Options.To.empty()))
        throw TUsageError{"--from and --to go with --history"};
    TSession session(Options);
    TVeskFrame& frame = session.Frame();
    try {
        TSheetWriter writer(Options.File, xlsx, Options.Bom);
        if (Options.History) {
            std::vector<std::string> header{"site", "date"};
            for (const TMetric& metric : Metrics())
                header.emplace_back(metric.Key);
            writer.AddRow(header);
            frame.History().ForEachRow(Options.From, Options.To, [&](const TSearchDataItem& ARow) {
                std::vector<std::string> cells{ARow.WebSite(), DateText(ARow.Time())};
                for (const TMetric& metric : Metrics())
                    cells.push_back(metric.Value(ARow) == -1 ? std::string()
                                                             : std::to_string(metric.Value(ARow)));
                writer.AddRow(cells);
            });
        } else {
            // Each site's latest figures with their changes since the day before its latest
            // row, or since --compare's day.
            const std::string compare = CompareDayOption(Options);
            std::vector<TSiteFigures> sites;
            for (const TSearchDataItem& record : Snapshot(frame.Search())) {
                const std::string day =
                    !compare.empty()
                        ? compare
                        : DateTimeToSQL(record.Time() - std::chrono::days(1)).substr(0, 10);
                sites.push_back(FiguresWithChanges({record}, frame.History(), day).front());
            }
            for (const auto& row : ExportGrid(sites, ShownMetrics(frame, Options)))
                writer.AddRow(row);
        }
        writer.Commit();
    } catch (const EExportError& e) {
        throw TUsageError{e.what()};
    } catch (const EDatabaseError& e) {
        throw TUsageError{"cannot read " + session.Database() + ": " + DatabaseProblem(e)};
    }
    return kExitOk;
}

// The site list as a WebSite.xml, replaced in one step as the program writes its own.
int CmdExportSites(const TOptions& Options) {
    TSession session(Options);
    try {
        SaveSiteFile(session.Frame().Search(), Options.File);
    } catch (const std::system_error& e) {
        throw TUsageError{"cannot write " + Options.File + ": " + WriteProblem(e)};
    }
    return kExitOk;
}

// Every history row from one database into another that holds none, in one transaction, with
// the counts checked; a file to copy into is created when it is missing.
int CmdMigrate(const TOptions& Options) {
    const std::string from = MaskPassword(Options.MigrateFrom);
    const std::string to = MaskPassword(Options.MigrateTo);
    if (!IsPostgresAddress(Options.MigrateFrom) && !std::filesystem::exists(Options.MigrateFrom))
        throw TUsageError{from + ": history database is missing"};
    try {
        const std::string zone = HistoryTimeZone(ProgramDir(Options));
        const auto source = OpenHistoryStore(Options.MigrateFrom, false, zone);
        const auto target = OpenHistoryStore(Options.MigrateTo, true, zone);
        const std::int64_t rows = CopyHistory(*source, *target);
        std::cout << "copied " << rows << " rows from " << from << " to " << to << '\n';
        BringSites(*target, source.get(), ProgramDir(Options));
    } catch (const EDatabaseError& e) {
        throw TUsageError{"cannot migrate " + from + " to " + to + ": " + DatabaseProblem(e)};
    }
    return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    KeepFreedMemoryForReuse();
    CLI::App app{"Vesk from a terminal: query how well sites are indexed and ranked, keep and "
                 "show their history.",
                 "vesk-cli"};
    app.set_version_flag("--version", std::string("vesk-cli ") + VESK_VERSION);
    app.require_subcommand(1);
    TOptions options;
    app.add_option("--dir", options.Dir,
                   "program folder (default: the folder of the vesk-cli executable)");
    app.add_option("--db", options.Db,
                   "the history: a SQLite file or postgresql://user@host/dbname (default: "
                   "VESK_DATABASE, else database= of vesk.ini, else vesk.db in the program "
                   "folder)");

    const auto formatOption = [&](CLI::App* command) {
        command->add_option("--format", options.Format, "table, csv or json")
            ->check(CLI::IsMember({"table", "csv", "json"}));
    };
    const auto runOptions = [&](CLI::App* command) {
        command->add_option("--columns", options.Columns,
                            "comma list of the metric columns to show (default: those defined "
                            "and chosen)");
        command->add_option("--compare", options.Compare,
                            "changes against the figures stored on or before 7d, 30d (days "
                            "back) or YYYY-MM-DD, instead of the latest");
        command->add_option("--alert", options.Alerts,
                            "a rule such as baidu<-10%, google<-1000, alexa>+500 or failed; "
                            "repeatable; a site that meets one is listed on stderr, exit 3");
        command->add_option("--engines", options.Engines,
                            "comma list of baidu, google, pr, sogou, alexa (default: all)");
        command->add_flag("--save", options.Save, "store the figures as history afterwards");
        command->add_option("--timeout", options.TimeoutSeconds,
                            "seconds a service may stay silent before its query fails "
                            "(default 30)")
            ->check(CLI::Range(1, 3600));
        formatOption(command);
    };

    CLI::App* init = app.add_subcommand(
        "init", "make a program folder (and the folder itself, with its parents): the shipped "
                "config.xml, an empty WebSite.xml and vesk.db (or the tables of --db), each "
                "where it is missing");
    init->add_option("DIR", options.InitDir, "the program folder (instead of --dir)");
    CLI::App* migrate = app.add_subcommand(
        "migrate", "copy every history row into an empty database (a SQLite file or a "
                   "postgresql:// address), in one transaction, and check the counts");
    migrate->add_option("--from", options.MigrateFrom, "the database to copy")->required();
    migrate->add_option("--to", options.MigrateTo, "the database to copy into")->required();
    CLI::App* check = app.add_subcommand(
        "check", "check config.xml and proxies.txt without the network; with --live DOMAIN, "
                 "query every definition once for that domain");
    check->add_option("--live", options.Live, "a domain to query every definition for");
    check->add_option("--timeout", options.TimeoutSeconds,
                      "seconds a service may stay silent before its query fails (default 30)")
        ->check(CLI::Range(1, 3600));
    check->add_option("--format", options.Format, "table or csv")
        ->check(CLI::IsMember({"table", "csv"}));
    CLI::App* tryCommand = app.add_subcommand(
        "try", "show step by step how a definition reads a saved page or a service's answer");
    tryCommand->add_option("NAME", options.Name, "the metric key of the definition")->required();
    CLI::Option* tryFile =
        tryCommand->add_option("--file", options.File, "a saved answer (page) to read");
    tryCommand->add_option("--answer", options.AnswerID, "an archived answer (see answers)");
    CLI::Option* tryDomain =
        tryCommand->add_option("--domain", options.Domain, "ask the service for this domain");
    tryFile->excludes(tryDomain);
    tryCommand->add_option("--timeout", options.TimeoutSeconds,
                           "seconds the service may stay silent (default 30)")
        ->check(CLI::Range(1, 3600));
    const auto dateCheck = [](const std::string& AText) {
        std::smatch parts;
        const bool valid =
            std::regex_match(AText, parts, std::regex(R"((\d{4})-(\d{2})-(\d{2}))")) &&
            std::chrono::year_month_day(std::chrono::year(std::stoi(parts[1])),
                                        std::chrono::month(std::stoul(parts[2])),
                                        std::chrono::day(std::stoul(parts[3])))
                .ok();
        return valid ? std::string() : std::string("a date is written YYYY-MM-DD");
    };
    CLI::App* reparse = app.add_subcommand(
        "reparse", "read a day's archived answers again with config.xml as it is now");
    reparse->add_option("--date", options.Date, "the day (YYYY-MM-DD; default today)")
        ->check(dateCheck);
    reparse->add_flag("--save", options.Save, "store what they give as that day's figures");
    reparse->add_option("--format", options.Format, "table or csv")
        ->check(CLI::IsMember({"table", "csv"}));
    CLI::App* answers =
        app.add_subcommand("answers", "list the archived answers of a site (answers.db)");
    answers->add_option("DOMAIN", options.Domain)->required();
    answers->add_option("--date", options.Date, "only the answers of that day (YYYY-MM-DD)")
        ->check(dateCheck);
    answers->add_option("--format", options.Format, "table or csv")
        ->check(CLI::IsMember({"table", "csv"}));
    CLI::App* answer = app.add_subcommand(
        "answer", "print an archived answer: its facts and its decoded text, or its raw bytes");
    answer->add_option("ID", options.AnswerID)->required();
    answer->add_flag("--raw", options.Raw, "the bytes as the service sent them");
    CLI::App* sites = app.add_subcommand(
        "sites", "list the sites: ID and domain; with --compare, their latest stored figures "
                 "and the changes since that day");
    sites->add_option("--compare", options.Compare, "7d, 30d (days back) or YYYY-MM-DD");
    sites->add_option("--columns", options.Columns, "comma list of the metric columns to show");
    formatOption(sites);
    CLI::App* add = app.add_subcommand("add", "add sites");
    add->add_option("DOMAIN", options.Domains)->required();
    CLI::App* importCommand = app.add_subcommand(
        "import", "add the sites of a file: one domain a line, or the first column of a CSV");
    importCommand->add_option("FILE", options.File)->required();
    CLI::App* remove = app.add_subcommand("remove", "delete a site and its stored rows");
    remove->add_option("DOMAIN", options.Domain)->required();
    CLI::App* run = app.add_subcommand("run", "query every site and print the site list");
    runOptions(run);
    CLI::Option* missing =
        run->add_flag("--missing", options.Missing,
                      "query only the metrics that have no figure stored for today");
    CLI::Option* shared = run->add_flag(
        "--shared", options.Shared,
        "share one run with the other machines that start one on the same PostgreSQL database: "
        "each queries part of it, and each prints the whole run");
    shared->excludes(missing);
    run->add_option("--lease", options.LeaseSeconds,
                    "with --shared: seconds after which the items of a machine that stopped "
                    "answering go to the others (default 60)")
        ->check(CLI::Range(3, 3600))
        ->needs(shared);
    CLI::App* exportSites = app.add_subcommand(
        "export-sites", "write the site list to a WebSite.xml file (from the database when it "
                        "keeps the list)");
    exportSites->add_option("FILE", options.File)->required();
    CLI::App* query = app.add_subcommand("query", "query one site and print its row");
    query->add_option("DOMAIN", options.Domain)->required();
    runOptions(query);
    CLI::App* history = app.add_subcommand("history", "print a site's stored rows");
    history->add_option("DOMAIN", options.Domain)->required();
    formatOption(history);
    CLI::App* exportCommand =
        app.add_subcommand("export", "write the site list (or with --history every stored "
                                     "row) to a .xlsx or .csv file");
    exportCommand->add_option("FILE", options.File)->required();
    exportCommand->add_flag("--history", options.History,
                            "every stored row: site, date and the nine metrics");
    exportCommand->add_option("--from", options.From, "with --history: from this day (YYYY-MM-DD)")
        ->check(dateCheck);
    exportCommand->add_option("--to", options.To, "with --history: to this day (YYYY-MM-DD)")
        ->check(dateCheck);
    exportCommand->add_option("--compare", options.Compare,
                              "changes since 7d, 30d or YYYY-MM-DD (default: since the day "
                              "before each site's latest row)");
    exportCommand->add_option("--columns", options.Columns,
                              "comma list of the metric columns to write");
    exportCommand->add_flag("--bom", options.Bom,
                            "start a .csv file with a byte-order mark, for spreadsheet programs "
                            "that need it");

    try {
        app.parse(argc, argv);
        // The options hold their copies: the process's arguments need the passwords no more.
        for (int i = 1; i < argc; ++i)
            WipePasswords(argv[i]);
    } catch (const CLI::ParseError& e) {
        // A mistake's message may quote an address with its password.
        std::ostringstream error;
        const int code = app.exit(e, std::cout, error);
        std::cerr << MaskPasswords(error.str());
        return code == 0 ? kExitOk : kExitUsage;
    }

    try {
        if (*init)
            return CmdInit(options);
        if (*migrate)
            return CmdMigrate(options);
        if (*check)
            return CmdCheck(options);
        if (*tryCommand)
            return CmdTry(options);
        if (*answers)
            return CmdAnswers(options);
        if (*reparse)
            return CmdReparse(options);
        if (*answer)
            return CmdAnswer(options);
        if (*sites)
            return CmdSites(options);
        if (*add)
            return CmdAdd(options);
        if (*importCommand)
            return CmdImport(options);
        if (*remove)
            return CmdRemove(options);
        if (*run)
            return CmdRun(options);
        if (*exportSites)
            return CmdExportSites(options);
        if (*query)
            return CmdQuery(options);
        if (*history)
            return CmdHistory(options);
        return CmdExport(options);
    } catch (const TUsageError& e) {
        std::cerr << "vesk-cli: " << MaskPasswords(e.Message) << '\n';
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "vesk-cli: " << MaskPasswords(e.what()) << '\n';
        return kExitFailed;
    }
}
