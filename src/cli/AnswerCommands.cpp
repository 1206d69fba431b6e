#include "cli/AnswerCommands.h"

#include "cli/CliSession.h"
#include "cli/TerminalOutput.h"
#include "core/app/Helpers.h"
#include "core/archive/AnswerArchive.h"
#include "core/engine/PageMatch.h"
#include "core/engine/SiteDomain.h"
#include "core/engine/XmlFile.h"
#include "core/sql/Query.h"
#include "core/net/ProxyList.h"
#include "core/engine/USearchSite.h"
#include "core/rank/RankCount.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace vesk::cli {

namespace {

// The keyword `check --live` asks every rank definition for: one that every engine lists
// results for.
constexpr const char* kCheckKeyword = "weather";

// The archived answers of the program folder; a usage error when nothing was archived yet.
std::unique_ptr<TAnswerArchive> OpenArchive(const TOptions& Options) {
    const std::string file = ProgramDir(Options) + "answers.db";
    if (!std::filesystem::exists(file))
        throw TUsageError{file + ": no answers are archived yet (they are kept from the next run)"};
    return std::make_unique<TAnswerArchive>(file);
}

// The archived answer --answer names, with its body; a usage error when there is none.
TArchivedAnswer ArchivedAnswer(const TOptions& Options) {
    std::optional<TArchivedAnswer> answer;
    try {
        answer = OpenArchive(Options)->Get(Options.AnswerID);
    } catch (const std::exception& e) {
        throw TUsageError{e.what()};
    }
    if (!answer)
        throw TUsageError{"answer " + std::to_string(Options.AnswerID) + ": not archived"};
    return std::move(*answer);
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
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// What a rank definition read in one result page, for `try --rank`: the block decision and
// each result in text (to ASteps), each result in JSON (to AResults), positions counted on from
// the results already in AResults. Returns the site's position among them, if it is there.
std::optional<size_t> ListResults(std::ostream& ASteps, nlohmann::ordered_json& AResults,
                                  const TRankDefinition& ADefinition, const TResultList& AList,
                                  const std::optional<TSiteMatch>& ASite) {
    ASteps << "block: "
           << (ADefinition.Block.empty()              ? "none defined"
               : AList.Kind == TResultList::rlBlocked ? "matched the page"
                                                      : "no match")
           << '\n';
    if (AList.Kind != TResultList::rlRead)
        return std::nullopt;
    ASteps << "result blocks: " << AList.Results.size() + AList.Skipped << " (" << AList.Skipped
           << " left out: no organic result)\n"
           << "results:\n";
    std::optional<size_t> sitePosition;
    for (const TRankResult& result : AList.Results) {
        const bool mine = ASite && ASite->Matches(result);
        const size_t position = AResults.size() + 1;
        if (mine && !sitePosition)
            sitePosition = position;
        ASteps << "  " << position << "  "
               << (!result.Url.empty()   ? result.Url
                   : result.Host.empty() ? std::string("(no address or host shown)")
                                         : result.Host + " (shown; no address on the page)")
               << (mine ? "  <- " + ASite->Text : "") << '\n';
        AResults.push_back({{"position", position},
                            {"url", result.Url.empty() ? nlohmann::ordered_json()
                                                       : nlohmann::ordered_json(result.Url)},
                            {"host", result.Host}});
    }
    return sitePosition;
}

// The list a definition reads in an answer's body, the character set named in ASteps.
TResultList ReadResults(const TRankDefinition& ADefinition, const std::string& ABody,
                        const std::string& AContentType, const std::string& AFinalUrl,
                        std::ostream& ASteps) {
    TResultList list;
    std::string decision;
    const std::string page = DecodePage(ABody, AContentType, &decision);
    ASteps << "character set: " << decision << '\n';
    try {
        list = TResultReader(ADefinition).Read(page, AFinalUrl);
    } catch (const std::exception& e) {
        list.Reason = e.what();
    }
    return list;
}

// A query asked from here goes as a run's: through the proxies of proxies.txt, waiting as long
// as --timeout allows.
void AskAsARun(TSearchData& ASearch, const TOptions& Options) {
    try {
        ASearch.SetProxies(LoadProxyFile(FileNoCase(ProgramDir(Options), "proxies.txt")));
    } catch (const EProxyFileError& e) {
        throw TUsageError{e.what()};
    }
    ASearch.SetReadTimeout(Options.TimeoutSeconds * 1000);
}

// The result pages a live rank query of the keyword read, in the order asked, as the workers
// archived them (a page asked again after a block or a failure: its last answer).
std::vector<TArchivedAnswer> AskPages(TSearchDataFrame& ASearch, const TOptions& Options,
                                      const TRankDefinition& ADefinition,
                                      const std::optional<TSiteMatch>& ASite) {
    AskAsARun(ASearch, Options);
    std::mutex answerLock;
    std::vector<TArchivedAnswer> pages;
    ASearch.SetOnAnswer([&](TArchivedAnswer&& AAnswer) {
        std::lock_guard lock(answerLock);
        if (!pages.empty() && pages.back().Page == AAnswer.Page)
            pages.pop_back();
        pages.push_back(std::move(AAnswer));
    });
    ASearch.QueueRanks({{ADefinition.Name, Options.Keyword, ASite.value_or(TSiteMatch{}), 0}});
    WaitForRun(ASearch);
    // The workers are gone: the pages are this thread's alone.
    ASearch.Stop();
    return pages;
}

// A rank definition reading result pages: a saved one, an archived one, or those a live query
// of a keyword asks for; each step in text, or the list read as JSON.
int TryRank(const TOptions& Options, TSearchDataFrame& ASearch, const std::string& AFile) {
    const TRankDefinition* definition = ASearch.Config().FindRank(Options.Rank);
    if (!definition)
        throw TUsageError{Options.Rank + ": no rank definition in " + AFile};
    if (int(!Options.File.empty()) + int(Options.AnswerID > 0) + int(!Options.Keyword.empty()) !=
            1 ||
        !Options.Domain.empty())
        throw TUsageError{"try --rank: give one of --file PAGE, --answer ID or --keyword KEYWORD"};
    std::optional<TSiteMatch> site;
    if (!Options.Site.empty()) {
        const TDomainCheck domain = CheckDomain(Options.Site);
        if (!domain.Valid)
            throw TUsageError{Options.Site + ": " + domain.English};
        site = TSiteMatch{TSiteMatch::smDomain, domain.Domain};
    }
    // The steps go to stdout in text; with JSON only the object does.
    std::ostringstream steps;
    steps << "rank definition: " << definition->Name << '\n';
    // Each page read in turn: an answer as received (a file: no status or address).
    struct TPage {
        std::string Body, ContentType, FinalUrl, Reason;
        bool Failed = false;
    };
    std::vector<TPage> pages;
    if (!Options.Keyword.empty()) {
        for (TArchivedAnswer& answer : AskPages(ASearch, Options, *definition, site)) {
            steps << "page " << answer.Page << ": " << answer.Url << '\n'
                  << "status: " << answer.Status << '\n';
            const bool failed = answer.Failed();
            pages.push_back({std::move(answer.Body), answer.ContentType, answer.FinalUrl,
                             answer.Reason, failed});
        }
    } else if (Options.AnswerID > 0) {
        TArchivedAnswer answer = ArchivedAnswer(Options);
        steps << "address: " << answer.Url << " (not asked: archived answer " << answer.ID
              << " of " << answer.Site
              << (answer.Keyword.empty() ? "" : ", keyword \"" + answer.Keyword + "\"")
              << (answer.Page > 0 ? ", page " + std::to_string(answer.Page) : "") << ", "
              << IsoTime(answer.Time) << ")\n"
              << "final address: " << answer.FinalUrl << '\n'
              << "status: " << answer.Status << '\n';
        const bool failed = answer.Failed();
        pages.push_back({std::move(answer.Body), answer.ContentType, answer.FinalUrl,
                         answer.Reason, failed});
    } else {
        std::ifstream in(Options.File, std::ios::binary);
        if (!in)
            throw TUsageError{Options.File + ": cannot be read"};
        steps << "address: " << definition->Url << " (not asked: the answer is " << Options.File
              << ")\n";
        pages.push_back({{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    }
    // One page read alone, or the pages a query asked for, counted as a run counts them.
    TRankCount count(site.value_or(TSiteMatch{}),
                     Options.Keyword.empty() ? 1 : definition->Depth, definition->PerPage);
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    TResultList last;
    last.Reason = "no answer";
    std::optional<size_t> sitePosition;
    for (const TPage& page : pages) {
        last = TResultList{};
        last.Reason = page.Reason;
        if (!page.Failed)
            last = ReadResults(*definition, page.Body, page.ContentType, page.FinalUrl, steps);
        // A page from a file has no final address to name.
        if (last.Kind == TResultList::rlBlocked && page.FinalUrl.empty())
            last.Reason = "blocked";
        if (last.Kind == TResultList::rlNoResults)
            last.Reason = "no results";
        const std::optional<size_t> position = ListResults(steps, results, *definition, last, site);
        if (site && last.Kind == TResultList::rlRead)
            steps << "site " << site->Text << ": "
                  << (position ? "position " + std::to_string(*position) + " on this page"
                               : std::string("not on this page"))
                  << '\n';
        sitePosition = sitePosition ? sitePosition : position;
        count.AddPage(last);
    }
    const bool failed = pages.empty() || last.Kind == TResultList::rlBlocked ||
                        last.Kind == TResultList::rlFailed;
    if (Options.Format == "json") {
        nlohmann::ordered_json answer;
        answer["blocked"] = last.Kind == TResultList::rlBlocked;
        answer["reason"] =
            last.Reason.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(last.Reason);
        answer["results"] = std::move(results);
        answer["site_position"] =
            sitePosition ? nlohmann::ordered_json(*sitePosition) : nlohmann::ordered_json();
        std::cout << answer.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << '\n';
        return failed ? kExitFailed : kExitOk;
    }
    std::string outcome = failed ? "failed: " + last.Reason
                          : last.Kind == TResultList::rlRead
                              ? std::to_string(results.size()) + " results"
                              : last.Reason;
    // A live query ends with where the site stands, as a run records it.
    const TRankOutcome& counted = count.Outcome();
    if (!failed && site && !Options.Keyword.empty())
        outcome = counted.Kind == TRankOutcome::roFound
                      ? "position " + std::to_string(counted.Position) + " (" + counted.Url + ")"
                      : "not in the top " + std::to_string(counted.Depth);
    std::cout << steps.str() << "outcome: " << outcome << '\n';
    return failed ? kExitFailed : kExitOk;
}

} // namespace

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
    // Each rank definition asks for the first page of a keyword any engine has results for.
    std::vector<TRankQuery> rankQueries;
    for (const TRankDefinition& definition : search.Config().RankDefinitions())
        rankQueries.push_back({definition.Name, kCheckKeyword,
                               {TSiteMatch::smDomain, domain.Domain}, 1});
    std::vector<TRankQueryEnd> rankEnds;
    search.SetOnRankEnd(
        [&](TSearchData*, const TRankQueryEnd& AEnd) { rankEnds.push_back(AEnd); });
    search.Start();
    search.QueueRanks(rankQueries);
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
    std::sort(rankEnds.begin(), rankEnds.end(),
              [](const auto& a, const auto& b) { return a.Index < b.Index; });
    for (const TRankQueryEnd& end : rankEnds) {
        const TRankOutcome& outcome = end.Outcome;
        grid.push_back(
            {RankArchiveName(end.Query.Engine),
             outcome.Kind == TRankOutcome::roFailed ? "failed"
             : outcome.Top.empty()                  ? "no results"
                                                    : "list read",
             outcome.Kind == TRankOutcome::roFailed
                 ? outcome.Reason
                 : std::to_string(outcome.Top.size()) + " results for \"" + kCheckKeyword + "\""});
    }
    std::cout << (Options.Format == "csv" ? FormatCsv(grid) : FormatTable(grid)) << std::flush;
    return ok ? kExitOk : kExitFailed;
}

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
    if (!Options.Rank.empty())
        return TryRank(Options, search, file);
    if (Options.Name.empty())
        throw TUsageError{"try: give the NAME of a definition, or --rank ENGINE"};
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
        TArchivedAnswer answer = ArchivedAnswer(Options);
        body = std::move(answer.Body);
        contentType = answer.ContentType;
        finalUrl = answer.FinalUrl;
        std::cout << "address: " << answer.Url << " (not asked: archived answer "
                  << answer.ID << " of " << answer.Site << ", " << IsoTime(answer.Time)
                  << ")\n"
                  << "final address: " << finalUrl << '\n'
                  << "status: " << answer.Status << '\n'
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
        AskAsARun(search, Options);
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

} // namespace vesk::cli
