// vesk-cli: the query engine and the history from a terminal, on the same program folder files
// and the same core code as the desktop program.
#include "cli/TerminalDialogs.h"
#include "cli/TerminalOutput.h"
#include "core/app/Export.h"
#include "core/app/Helpers.h"
#include "core/app/CodePage.h"
#include "core/engine/PageMatch.h"
#include "core/engine/SiteDomain.h"
#include "core/engine/XmlFile.h"
#include "core/history/Database.h"
#include "core/history/VeskFrame.h"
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
#include <iterator>
#include <memory>
#include <functional>
#include <iostream>
#include <optional>
#include <regex>

using namespace vesk;
using namespace vesk::cli;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A problem with the command line or the program folder's files: one line on stderr, exit 2.
struct TUsageError {
    std::string Message;
};

const char* const kEngines[] = {"baidu", "google", "pr", "sogou", "alexa"};

struct TOptions {
    std::string Dir;
    std::string Domain;
    std::string File;
    std::string Engines = "baidu,google,pr,sogou,alexa";
    std::string Format = "table";
    bool Save = false;
    bool Missing = false;
    std::string Live;
    std::string Name;
    std::string Date;
    std::int64_t AnswerID = 0;
    bool Raw = false;
    int TimeoutSeconds = 30;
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

std::vector<std::string> ColumnCaptions() {
    std::vector<std::string> captions;
    for (size_t c = 1; c < SiteListColumns().size(); ++c)
        captions.emplace_back(SiteListColumns()[c].Caption);
    return captions;
}

// The program folder opened as the desktop program opens it: database, query definitions,
// sites and their latest stored figures.
class TSession {
public:
    TSession(const TOptions& Options, const std::string& DialogAnswer = {})
        : FDir(ProgramDir(Options)), FDialogs(DialogAnswer), FBoxes(EngineBoxes(Options.Engines)) {
        const std::string database = FDir + kHistoryDatabaseName;
        if (!std::filesystem::exists(database))
            throw TUsageError{database +
                              ": history database is missing (create it with 'vesk-cli init')"};
        if (!std::filesystem::exists(FileNoCase(FDir, "config.xml")))
            throw TUsageError{FDir + "config.xml: query definitions are missing"};
        try {
            FConnection.Open(database);
            FFrame.emplace(FHistoryView, FQuery, FSiteView, FBoxes[0], FBoxes[1], FBoxes[2],
                           FBoxes[4], FBoxes[3], FChart, FDialogs, FDir);
            FFrame->LoadData();
        } catch (const EXmlError& e) {
            throw TUsageError{e.what()};
        } catch (const EProxyFileError& e) {
            throw TUsageError{e.what()};
        } catch (const EDatabaseError& e) {
            throw TUsageError{database + ": " + e.what()};
        }
    }

    TVeskFrame& Frame() { return *FFrame; }
    TMemoryListView& SiteView() { return FSiteView; }
    TMemoryListView& HistoryView() { return FHistoryView; }
    TTerminalDialogs& Dialogs() { return FDialogs; }
    const std::string& Dir() const { return FDir; }

private:
    std::string FDir;
    TConnection FConnection;
    TQuery FQuery{FConnection};
    TMemoryListView FSiteView;
    TMemoryListView FHistoryView;
    TMemoryChartView FChart;
    TTerminalDialogs FDialogs;
    std::vector<TMemoryCheckBox> FBoxes;
    std::optional<TVeskFrame> FFrame;
};

// Serves the workers' hand-overs until every queued item has ended, with a progress bar on
// stderr when it is a terminal. Returns whether every item succeeded.
bool WaitForRun(TSearchData& Search) {
    const bool bar = ::isatty(STDERR_FILENO) == 1;
    TProgressBar progress(stderr);
    while (!Search.WaitForRun(100))
        if (bar)
            progress.Show(Search.Progress());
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
void SaveOrFail(const std::string& Dir, const std::function<void()>& Save) {
    try {
        Save();
    } catch (const std::exception& e) {
        throw TUsageError{"cannot save to " + Dir + kHistoryDatabaseName + ": " + e.what()};
    }
}

// JSON from the records; a table or CSV of the rows under the column captions.
void Print(const TGrid& Rows, const std::vector<TSearchDataItem>& Records,
           const std::string& Format) {
    if (Format == "json") {
        std::cout << FormatJson(Records) << std::flush;
        return;
    }
    TGrid grid{ColumnCaptions()};
    grid.insert(grid.end(), Rows.begin(), Rows.end());
    std::cout << (Format == "csv" ? FormatCsv(grid) : FormatTable(grid)) << std::flush;
}

// The site rows as the window shows them, but a failed metric reads "failed" in a table and
// stays empty in CSV, where a column holds figures only.
TGrid SiteRows(const std::vector<TSearchDataItem>& Records, const std::string& Format) {
    TGrid rows;
    for (const TSearchDataItem& record : Records)
        rows.push_back(SiteRowTexts(record, Format == "csv" ? "" : "failed"));
    return rows;
}

std::vector<TSearchDataItem> Snapshot(TDataBase& List) {
    auto lock = List.Locked();
    std::vector<TSearchDataItem> records;
    for (int i = 0; i < List.Count(); ++i)
        records.push_back(*List.GetItem(i));
    return records;
}

int RequireSite(TSession& Session, const std::string& Domain) {
    const int index = Session.Frame().Search().IndexOf(Domain);
    if (index < 0)
        throw TUsageError{Domain + ": not in the site list of " + Session.Dir() + "WebSite.xml"};
    return index;
}

int CmdInit(const TOptions& Options) {
    const std::string database = ProgramDir(Options) + kHistoryDatabaseName;
    // An empty file (left by a failed copy, or made by touch) holds no database yet.
    std::error_code ec;
    if (std::filesystem::exists(database) && std::filesystem::file_size(database, ec) != 0) {
        std::cout << database << " exists; left as it is\n";
        return kExitOk;
    }
    try {
        CreateHistoryDatabase(database);
    } catch (const std::exception& e) {
        throw TUsageError{database + ": " + e.what()};
    }
    std::cout << "created " << database << '\n';
    return kExitOk;
}

// config.xml (and proxies.txt) checked without the network; with --live, every definition
// queried once for one domain, printed as a table of outcomes.
int CmdCheck(const TOptions& Options) {
    const std::string dir = ProgramDir(Options);
    const std::string file = FileNoCase(dir, "config.xml");
    if (!std::filesystem::exists(file))
        throw TUsageError{dir + "config.xml: query definitions are missing"};
    std::vector<std::string> problems;
    try {
        for (const TConfigProblem& problem : CheckConfigFile(file))
            problems.push_back(file + " line " + std::to_string(problem.Line) + ": " +
                               problem.Text);
    } catch (const EXmlError& e) {
        throw TUsageError{e.what()};
    }
    std::vector<TProxy> proxies;
    try {
        proxies = LoadProxyFile(FileNoCase(dir, "proxies.txt"));
    } catch (const EProxyFileError& e) {
        problems.push_back(e.what());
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
        throw TUsageError{Options.Live + ": " + domain.Message};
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
    TConfig config;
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
            throw TUsageError{Options.Domain + ": " + domain.Message};
        std::string url;
        try {
            url = FormatUrl(definition->Url(), domain.Domain);
        } catch (const std::exception& e) {
            return outcome(std::string("failed: address template: ") + e.what(), kExitFailed);
        }
        std::cout << "address: " << url << '\n';
        THttpClient client;
        client.SetReadTimeout(Options.TimeoutSeconds * 1000);
        const std::string host = UrlHost(url);
        for (const THostSettings& settings : config.Hosts())
            if (settings.Name == host)
                client.SetRequestHeaders(settings.Headers);
        try {
            body = definition->Action() == "post"
                       ? client.Post(url, {{"url", "http://" + domain.Domain}})
                       : client.Get(url);
        } catch (const EHttpError& e) {
            return outcome(std::string("failed: ") + e.what(), kExitFailed);
        }
        finalUrl = SanitizeUtf8(client.Url());
        contentType = client.ContentType();
        std::cout << "final address: " << finalUrl << '\n'
                  << "status: " << client.ResponseCode() << '\n'
                  << "content type: " << (contentType.empty() ? "(none)" : contentType) << '\n';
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
    for (const TReread& reread : rereads) {
        const bool differs = reread.Before != reread.After;
        changed += differs ? 1 : 0;
        grid.push_back({reread.Site, reread.Metric, reread.Before, reread.After,
                        differs ? "changed" : ""});
    }
    std::cout << (Options.Format == "csv" ? FormatCsv(grid) : FormatTable(grid)) << std::flush;
    std::cerr << rereads.size() << " answers of " << day << " read again, " << changed
              << " changed\n";
    if (Options.Save && !rereads.empty())
        SaveOrFail(session.Dir(), [&] { frame.Save(); });
    return kExitOk;
}

int CmdSites(const TOptions& Options) {
    TSession session(Options);
    for (const TSearchDataItem& record : Snapshot(session.Frame().Search()))
        std::cout << record.ID() << ' ' << record.WebSite() << '\n';
    return kExitOk;
}

int CmdAdd(const TOptions& Options) {
    TSession session(Options, Options.Domain);
    session.Frame().AddSite();
    return session.Dialogs().ErrorShown() ? kExitFailed : kExitOk;
}

int CmdRemove(const TOptions& Options) {
    TSession session(Options);
    RequireSite(session, Options.Domain);
    try {
        session.Frame().DeleteSite(Options.Domain);
    } catch (const std::exception& e) {
        throw TUsageError{"cannot remove " + Options.Domain + ": " + e.what()};
    }
    return kExitOk;
}

int CmdRun(const TOptions& Options) {
    TSession session(Options);
    TVeskFrame& frame = session.Frame();
    frame.Search().SetReadTimeout(Options.TimeoutSeconds * 1000);
    Options.Missing ? frame.StartMissing() : frame.Start();
    const bool ok = WaitForRun(frame.Search());
    const std::vector<TSearchDataItem> records = Snapshot(frame.Search());
    Print(SiteRows(records, Options.Format), records, Options.Format);
    ReportFailures(records);
    for (const std::string& suspect : frame.Search().SuspectDefinitions())
        std::cerr << suspect << '\n';
    if (const std::string error = frame.RunFinished(); !error.empty())
        std::cerr << error << '\n';
    if (Options.Save)
        SaveOrFail(session.Dir(), [&] { frame.Save(); });
    return ok ? kExitOk : kExitFailed;
}

int CmdQuery(const TOptions& Options) {
    TSession session(Options);
    TVeskFrame& frame = session.Frame();
    const int index = RequireSite(session, Options.Domain);
    frame.Search().SetReadTimeout(Options.TimeoutSeconds * 1000);
    frame.Search().TongjiWebsite(Options.Domain);
    const bool ok = WaitForRun(frame.Search());
    std::vector<TSearchDataItem> records;
    {
        auto lock = frame.Search().Locked();
        records.push_back(*frame.Search().GetItem(index));
    }
    Print(SiteRows(records, Options.Format), records, Options.Format);
    ReportFailures(records);
    if (const std::string error = frame.RunFinished(); !error.empty())
        std::cerr << error << '\n';
    if (Options.Save)
        SaveOrFail(session.Dir(), [&] { frame.SaveHistory(index); });
    return ok ? kExitOk : kExitFailed;
}

int CmdHistory(const TOptions& Options) {
    TSession session(Options);
    THistoryData& history = session.Frame().History();
    history.ShowItems(Options.Domain);
    // The view lists the newest row first; the records are in stored order.
    TGrid rows;
    for (const TMemoryListView::TRow& row : session.HistoryView().Rows())
        rows.push_back(row.SubItems);
    Print(rows, Snapshot(history), Options.Format);
    return kExitOk;
}

int CmdExport(const TOptions& Options) {
    const std::string extension = std::filesystem::path(Options.File).extension().string();
    const bool xlsx = SameText(extension, ".xlsx");
    if (!xlsx && !SameText(extension, ".csv"))
        throw TUsageError{Options.File + ": the file name must end in .xlsx or .csv"};
    TSession session(Options);
    const TExportGrid grid = BuildExportGrid(session.SiteView(), ColumnCaptions());
    try {
        xlsx ? WriteXlsx(grid, Options.File) : WriteCsv(grid, Options.File);
    } catch (const EExportError& e) {
        throw TUsageError{e.what()};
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

    const auto formatOption = [&](CLI::App* command) {
        command->add_option("--format", options.Format, "table, csv or json")
            ->check(CLI::IsMember({"table", "csv", "json"}));
    };
    const auto runOptions = [&](CLI::App* command) {
        command->add_option("--engines", options.Engines,
                            "comma list of baidu, google, pr, sogou, alexa (default: all)");
        command->add_flag("--save", options.Save, "store the figures as history afterwards");
        command->add_option("--timeout", options.TimeoutSeconds,
                            "seconds a service may stay silent before its query fails "
                            "(default 30)")
            ->check(CLI::Range(1, 3600));
        formatOption(command);
    };

    CLI::App* init = app.add_subcommand("init", "create the history database when it is missing");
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
    CLI::App* sites = app.add_subcommand("sites", "list the sites: ID and domain");
    CLI::App* add = app.add_subcommand("add", "add a site");
    add->add_option("DOMAIN", options.Domain)->required();
    CLI::App* remove = app.add_subcommand("remove", "delete a site and its stored rows");
    remove->add_option("DOMAIN", options.Domain)->required();
    CLI::App* run = app.add_subcommand("run", "query every site and print the site list");
    runOptions(run);
    run->add_flag("--missing", options.Missing,
                  "query only the metrics that have no figure stored for today");
    CLI::App* query = app.add_subcommand("query", "query one site and print its row");
    query->add_option("DOMAIN", options.Domain)->required();
    runOptions(query);
    CLI::App* history = app.add_subcommand("history", "print a site's stored rows");
    history->add_option("DOMAIN", options.Domain)->required();
    formatOption(history);
    CLI::App* exportCommand =
        app.add_subcommand("export", "write the site list to a .xlsx or .csv file");
    exportCommand->add_option("FILE", options.File)->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }

    try {
        if (*init)
            return CmdInit(options);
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
        if (*remove)
            return CmdRemove(options);
        if (*run)
            return CmdRun(options);
        if (*query)
            return CmdQuery(options);
        if (*history)
            return CmdHistory(options);
        return CmdExport(options);
    } catch (const TUsageError& e) {
        std::cerr << "vesk-cli: " << e.Message << '\n';
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "vesk-cli: " << e.what() << '\n';
        return kExitFailed;
    }
}
