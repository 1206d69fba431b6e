// vesk-cli: the query engine and the history from a terminal, on the same program folder files
// and the same core code as the desktop program.
#include "cli/AnswerCommands.h"
#include "cli/CliSession.h"
#include "cli/FolderCommands.h"
#include "cli/HistoryCommands.h"
#include "cli/KeywordCommands.h"
#include "cli/MailReport.h"
#include "cli/RankCommands.h"
#include "cli/ReportCommands.h"
#include "cli/RunCommands.h"
#include "cli/ScheduleCommands.h"
#include "cli/SiteCommands.h"
#include "core/app/Helpers.h"
#include "core/sql/DatabaseAddress.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>

using namespace vesk;
using namespace vesk::cli;

int main(int argc, char** argv) {
    KeepFreedMemoryForReuse();
    // The second argument is the program name shown in usage and help.
    CLI::App app{"Vesk from a terminal: query how well sites are indexed and ranked, keep and "
                 "show their history.",
                 "vesk-cli"};
    // One TOptions collects the options of every subcommand; several subcommands bind the same
    // fields, such as Format, Compare, File and Domain, and the subcommand that was given decides
    // what they mean.
    TOptions options;
    // The flag's callback may run before --dir has been stored: it asks the option itself.
    app.set_version_flag("--version", [&app] {
        // get_option finds --dir because the option is added below before parsing starts; the
        // callback only runs while parsing.
        const CLI::Option* dir = app.get_option("--dir");
        TOptions given;
        // Without --dir, given.Dir keeps its default and ProgramDir finds the folder on its own.
        if (dir->count() > 0)
            given.Dir = dir->as<std::string>();
        std::string folder;
        // A folder that cannot be found still lets --version print: the usage error's message
        // stands where the folder would be.
        try {
            folder = ProgramDir(given);
        } catch (const TUsageError& e) {
            folder = e.Message;
        }
        return std::string("vesk-cli ") + VESK_VERSION + "\nprogram folder: " + folder;
    });
    // Exactly one subcommand must be given; none, or two, ends in a parse error and the usage exit
    // code.
    app.require_subcommand(1);
    app.add_option("--dir", options.Dir,
                   "program folder (default: the folder of the vesk-cli executable, or "
                   "$XDG_DATA_HOME/vesk for an installed copy: one beside its shipped data or in a folder it "
                   "cannot write)");
    app.add_option("--db", options.Db,
                   "the history: a SQLite file or postgresql://user@host/dbname (default: "
                   "VESK_DATABASE, else database= of vesk.ini, else vesk.db in the program "
                   "folder)");

    // formatOption, runOptions, mailOption and keywordOptions add the same options to several
    // subcommands, each bound to fields of options captured by reference, so they all write into
    // the one TOptions.
    const auto formatOption = [&](CLI::App* command) {
        command->add_option("--format", options.Format, "table, csv or json")
            ->check(CLI::IsMember({"table", "csv", "json"}));
    };
    // Used by run and query, which therefore take the same columns, compare, alert, engine, save,
    // timeout and format options.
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
        command
            ->add_option("--timeout", options.TimeoutSeconds,
                         "seconds a service may stay silent before its query fails "
                         "(default 30)")
            ->check(CLI::Range(1, 3600));
        formatOption(command);
    };

    CLI::App* init = app.add_subcommand(
        "init", "make a program folder (and the folder itself, with its parents): the shipped "
                "config.xml, an empty WebSite.xml and vesk.db (or the tables of --db), each "
                "where it is missing");
    // A positional DIR fills InitDir, apart from the main app's --dir, which fills Dir.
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
    check
        ->add_option("--timeout", options.TimeoutSeconds,
                     "seconds a service may stay silent before its query fails (default 30)")
        ->check(CLI::Range(1, 3600));
    // check binds Format by itself and allows only table and csv, not the json of formatOption.
    check->add_option("--format", options.Format, "table or csv")
        ->check(CLI::IsMember({"table", "csv"}));
    CLI::App* tryCommand = app.add_subcommand(
        "try", "show step by step how a definition reads a saved page or a service's answer");
    CLI::Option* tryName =
        tryCommand->add_option("NAME", options.Name, "the metric key of the definition");
    CLI::Option* tryRank = tryCommand->add_option(
        "--rank", options.Rank, "the engine whose rank definition reads result pages");
    // A definition is named either by its metric key or by --rank's engine; giving both is a parse
    // error.
    tryName->excludes(tryRank);
    tryCommand->add_option("--site", options.Site,
                           "with --rank: the domain whose position on the page is shown");
    tryCommand->add_option("--format", options.Format, "table or, with --rank, json")
        ->check(CLI::IsMember({"table", "json"}));
    CLI::Option* tryFile =
        tryCommand->add_option("--file", options.File, "a saved answer (page) to read");
    tryCommand->add_option("--answer", options.AnswerID, "an archived answer (see answers)");
    tryCommand->add_option("--keyword", options.Keyword,
                           "with --rank: ask the engine for this keyword, page by page");
    CLI::Option* tryDomain =
        tryCommand->add_option("--domain", options.Domain, "ask the service for this domain");
    // The page to read comes from a saved file or from asking the service for a domain, not both.
    tryFile->excludes(tryDomain);
    tryCommand
        ->add_option("--timeout", options.TimeoutSeconds,
                     "seconds the service may stay silent (default 30)")
        ->check(CLI::Range(1, 3600));
    // Returns an empty string for a valid date and the message otherwise, as CLI11 checks expect:
    // 2025-02-30 matches the pattern, but year_month_day::ok() rejects it.
    const auto dateCheck = [](const std::string& AText) {
        std::smatch parts;
        // stoi and stoul only run after regex_match succeeded, since && stops first, and then each
        // part holds just digits, so they cannot fail to convert.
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
    // The check only runs when --date is given; without it the day stays at what options.Date
    // already holds.
    reparse->add_option("--date", options.Date, "the day (YYYY-MM-DD; default today)")
        ->check(dateCheck);
    reparse->add_flag("--save", options.Save,
                      "store what they give as that day's figures and positions");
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
    // sites adds its own --compare and --columns instead of runOptions, so it has no --alert,
    // --save, --engines or --timeout.
    CLI::App* sites = app.add_subcommand(
        "sites", "list the sites: ID and domain; with --compare, their latest stored figures "
                 "and the changes since that day");
    sites->add_option("--compare", options.Compare, "7d, 30d (days back) or YYYY-MM-DD");
    sites->add_option("--columns", options.Columns, "comma list of the metric columns to show");
    formatOption(sites);
    CLI::App* add = app.add_subcommand("add", "add sites");
    // DOMAIN takes one or more domains into Domains; none is a parse error.
    add->add_option("DOMAIN", options.Domains)->required();
    CLI::App* importCommand = app.add_subcommand(
        "import", "add the sites of a file: one domain a line, or the first column of a CSV");
    importCommand->add_option("FILE", options.File)->required();
    CLI::App* remove = app.add_subcommand("remove", "delete sites and their stored rows");
    remove->add_option("DOMAIN", options.Domains)->required();
    CLI::App* run = app.add_subcommand("run", "query every site and print the site list");
    runOptions(run);
    // The flag's pointer is kept so --shared can exclude it below.
    CLI::Option* missing =
        run->add_flag("--missing", options.Missing,
                      "query only the metrics that have no figure stored for today");
    run->add_flag("--ranks", options.Ranks,
                  "query the keywords' positions in the same run and print them after the site "
                  "list; with --missing, those without a row of today on an engine; with "
                  "--shared, split among the machines as the figures are");
    CLI::Option* shared = run->add_flag(
        "--shared", options.Shared,
        "share one run with the other machines that start one on the same PostgreSQL database: "
        "each queries part of it, and each prints the whole run");
    // Giving both --shared and --missing is a parse error.
    shared->excludes(missing);
    run->add_option("--lease", options.LeaseSeconds,
                    "with --shared: seconds after which the items of a machine that stopped "
                    "answering go to the others (default 60)")
        ->check(CLI::Range(3, 3600))
        ->needs(shared);
    const auto mailOption = [&](CLI::App* command) {
        command->add_option("--mail-to", options.MailTo,
                            "mail the alerts and the output through sendmail when the run ends "
                            "with an alert or a failure");
    };
    // Only run, rank and schedule set take --mail-to.
    mailOption(run);
    CLI::App* rank = app.add_subcommand(
        "rank", "query the positions of the sites' keywords and print one row per site, keyword "
                "and engine");
    // DOMAIN is optional here; without it Domains stays as it was, and the help says every listed
    // site is ranked.
    rank->add_option("DOMAIN", options.Domains, "only these sites (default: every listed site)");
    rank->add_option("--engines", options.RankEngines,
                     "comma list of the rank definitions' engines, e.g. baidu,bing (default: "
                     "each keyword's own)");
    rank->add_option("--depth", options.Depth,
                     "result pages to read at most (default: each definition's depth)")
        ->check(CLI::Range(1, kMostDepth));
    rank->add_flag("--save", options.Save, "store the positions afterwards");
    rank->add_option("--compare", options.Compare,
                     "changes against the positions as of 7d, 30d (days back) or YYYY-MM-DD, "
                     "instead of the latest");
    rank->add_option("--alert", options.Alerts,
                     "a rule such as rank<-5, rank>+3 or rank-lost; repeatable; a keyword that "
                     "meets one is listed on stderr, exit 3");
    rank->add_option("--timeout", options.TimeoutSeconds,
                     "seconds an engine may stay silent before its query fails (default 30)")
        ->check(CLI::Range(1, 3600));
    formatOption(rank);
    mailOption(rank);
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
    CLI::App* keyword = app.add_subcommand(
        "keyword", "the keywords whose positions are kept for a site on the engines of the rank "
                   "definitions");
    // keyword needs exactly one of add, remove, import and list.
    keyword->require_subcommand(1);
    const auto keywordOptions = [&](CLI::App* command) {
        command->add_option("--engines", options.RankEngines,
                            "comma list of the rank definitions' engines, e.g. baidu,bing "
                            "(default: every one)");
        CLI::Option* host =
            command->add_option("--host", options.Host,
                                "only results on this host (default: the domain and its "
                                "subdomains)");
        command
            ->add_option("--prefix", options.Prefix,
                         "only results whose address begins with this one")
            ->excludes(host);
    };
    CLI::App* keywordAdd = keyword->add_subcommand(
        "add", "add keywords to a site; with options, a kept keyword takes them instead");
    keywordAdd->add_option("DOMAIN", options.Domain)->required();
    keywordAdd->add_option("KEYWORD", options.Keywords)->required();
    keywordOptions(keywordAdd);
    CLI::App* keywordRemove =
        keyword->add_subcommand("remove", "remove keywords of a site and their positions");
    keywordRemove->add_option("DOMAIN", options.Domain)->required();
    keywordRemove->add_option("KEYWORD", options.Keywords)->required();
    CLI::App* keywordImport = keyword->add_subcommand(
        "import", "add the keywords of a file: one a line, or the first column of a .csv file");
    keywordImport->add_option("DOMAIN", options.Domain)->required();
    keywordImport->add_option("FILE", options.File)->required();
    keywordOptions(keywordImport);
    CLI::App* keywordList =
        keyword->add_subcommand("list", "list the keywords of a site, or of every site");
    // DOMAIN is optional for list; the help says every site's keywords are listed without it.
    keywordList->add_option("DOMAIN", options.Domain);
    formatOption(keywordList);
    CLI::App* rankHistory = app.add_subcommand(
        "rank-history", "print a keyword's kept positions, each day's on each engine");
    rankHistory->add_option("DOMAIN", options.Domain)->required();
    rankHistory->add_option("KEYWORD", options.Keyword)->required();
    rankHistory->add_option("--engine", options.Engine, "only this engine's positions");
    formatOption(rankHistory);
    CLI::App* exportCommand =
        app.add_subcommand("export", "write the site list (or with --history every stored "
                                     "row) to a .xlsx or .csv file");
    exportCommand->add_option("FILE", options.File)->required();
    exportCommand->add_flag("--history", options.History,
                            "every stored row: site, date and the nine metrics");
    CLI::Option* ranks = exportCommand->add_flag(
        "--ranks", options.Ranks,
        "every kept position: site, keyword, engine, date, position and its change");
    // --ranks and --history exclude each other; --history's option is looked up by name, since its
    // flag's pointer was not kept.
    ranks->excludes(exportCommand->get_option("--history"));
    exportCommand
        ->add_option("--from", options.From,
                     "with --history or --ranks: from this day "
                     "(YYYY-MM-DD)")
        ->check(dateCheck);
    exportCommand
        ->add_option("--to", options.To, "with --history or --ranks: to this day (YYYY-MM-DD)")
        ->check(dateCheck);
    exportCommand->add_option("--compare", options.Compare,
                              "changes since 7d, 30d or YYYY-MM-DD (default: since the day "
                              "before each site's latest row)");
    exportCommand->add_option("--columns", options.Columns,
                              "comma list of the metric columns to write");
    exportCommand->add_flag("--bom", options.Bom,
                            "start a .csv file with a byte-order mark, for spreadsheet programs "
                            "that need it");
    CLI::App* report = app.add_subcommand(
        "report", "write a report of a period to an HTML file that needs nothing else: each "
                  "site's figures with their change and a chart, the biggest gains and losses, "
                  "keyword positions and failures");
    report->add_option("FILE", options.File, "the .html file")->required();
    report
        ->add_option("--from", options.From, "the first day (YYYY-MM-DD; default: 30 days to --to)")
        ->check(dateCheck);
    report->add_option("--to", options.To, "the last day (YYYY-MM-DD; default today)")
        ->check(dateCheck);
    report
        ->add_option("--sites", options.Domains,
                     "comma list of the sites (IDs or domains; default: every listed site)")
        ->delimiter(',');
    report->add_option("--pdf", options.Pdf,
                       "also print it to this PDF file (A4) with a headless Chromium; exit 1 "
                       "when none is installed");
    CLI::App* schedule = app.add_subcommand(
        "schedule", "a daily `run --save` of the program folder by a systemd user timer (or the "
                    "crontab line for it where systemd is not running)");
    // schedule needs exactly one of set, show and remove.
    schedule->require_subcommand(1);
    CLI::App* scheduleSet = schedule->add_subcommand("set", "write and enable the timer");
    // set without --at is a parse error.
    scheduleSet->add_option("--at", options.At, "the time of day, HH:MM (local time)")->required();
    scheduleSet->add_option("--days", options.Days,
                            "days of the week such as mon-fri, mon,wed,sat or sat-sun (default: "
                            "every day)");
    scheduleSet->add_flag("--ranks", options.Ranks, "the keywords' positions too (run --ranks)");
    scheduleSet->add_option("--alert", options.Alerts,
                            "an alert rule of the run; repeatable (default: alerts= of vesk.ini "
                            "when the run starts)");
    mailOption(scheduleSet);
    CLI::App* scheduleShow =
        schedule->add_subcommand("show", "print what is scheduled and when it runs next");
    // remove's pointer is not kept: the dispatch below takes schedule given with neither set nor
    // show as remove.
    schedule->add_subcommand("remove", "disable and delete the timer");

    try {
        app.parse(argc, argv);
        // The options hold their copies: the process's arguments need the passwords no more.
        for (int i = 1; i < argc; ++i)
            WipePasswords(argv[i]);
    } catch (const CLI::ParseError& e) {
        // A mistake's message may quote an address with its password.
        std::ostringstream error;
        // app.exit writes help and version to std::cout and error messages to the buffer; --help
        // and --version are parse errors with code 0 in CLI11, so they end with kExitOk, and any
        // other mistake ends with kExitUsage.
        const int code = app.exit(e, std::cout, error);
        // The buffered message goes through MaskPasswords before it reaches stderr.
        std::cerr << MaskPasswords(error.str());
        return code == 0 ? kExitOk : kExitUsage;
    }

    // Each *X is true when that subcommand was given; only one top-level subcommand can be, so the
    // first match returns its command's exit code.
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
        // Only run and rank go through RunMailed, which gets the command as a callable rather than
        // its result.
        if (*run)
            return RunMailed(options, [&] { return CmdRun(options); });
        if (*rank)
            return RunMailed(options, [&] { return CmdRank(options); });
        if (*scheduleSet)
            return CmdScheduleSet(options);
        if (*scheduleShow)
            return CmdScheduleShow(options);
        // set and show are tested first, so schedule given here with neither of them means remove,
        // the only other subcommand schedule has.
        if (*schedule)
            return CmdScheduleRemove(options);
        if (*exportSites)
            return CmdExportSites(options);
        if (*query)
            return CmdQuery(options);
        if (*history)
            return CmdHistory(options);
        if (*keywordAdd)
            return CmdKeywordAdd(options);
        if (*keywordRemove)
            return CmdKeywordRemove(options);
        if (*keywordImport)
            return CmdKeywordImport(options);
        if (*keywordList)
            return CmdKeywordList(options);
        if (*rankHistory)
            return CmdRankHistory(options);
        if (*report)
            return CmdReport(options);
        // Every other subcommand has been tested, so reaching this line means export was given.
        return CmdExport(options);
    } catch (const TUsageError& e) {
        // TUsageError ends with kExitUsage and any std::exception with kExitFailed; both messages
        // pass through MaskPasswords, since they may quote a database address.
        std::cerr << "vesk-cli: " << MaskPasswords(e.Message) << '\n';
        return kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "vesk-cli: " << MaskPasswords(e.what()) << '\n';
        return kExitFailed;
    }
}
