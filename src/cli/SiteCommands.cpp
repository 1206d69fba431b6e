/*
 * Implements the site list commands on a TSession: list, add, import, remove and export. Add and
 * import both pass a text of domain lines to the frame's import through ImportSites, which turns
 * write and database failures into usage errors. Commands return kExitFailed when some domain was
 * skipped, and throw TUsageError when nothing could be done.
 */
#include "cli/SiteCommands.h"

#include "cli/CliSession.h"
#include "core/engine/SiteDomain.h"
#include "core/engine/SiteFile.h"
#include "core/store/Database.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

namespace vesk::cli {

namespace {

// The controller's import; a site list that cannot be written is exit 2.
TImportResult ImportSites(TSession& Session, const std::string& Text) {
    try {
        // A std::system_error means the site file could not be written, and an EDatabaseError
        // names the database instead. Any other exception passes through unchanged.
        return Session.Frame().ImportSites(Text);
    } catch (const std::system_error& e) {
        throw TUsageError{"cannot write " + Session.Dir() + "WebSite.xml: " + WriteProblem(e)};
    } catch (const EDatabaseError& e) {
        throw TUsageError{"cannot write " + Session.Database() + ": " + DatabaseProblem(e)};
    }
}

} // namespace

int CmdSites(const TOptions& Options) {
    TSession session(Options);
    const std::vector<TSearchDataItem> records = Snapshot(session.Frame().Search());
    if (Options.Compare.empty()) {
        // Without --compare only the ID and domain are printed, one site per line, and no figures
        // are read.
        for (const TSearchDataItem& record : records)
            std::cout << record.ID() << ' ' << record.WebSite() << '\n';
        return kExitOk;
    }
    PrintSites(FiguresWithChanges(records, session.Frame().History(), CompareDayOption(Options)),
               ShownMetrics(session.Frame(), Options), Options, {});
    return kExitOk;
}

int CmdAdd(const TOptions& Options) {
    std::string lines;
    for (const std::string& text : Options.Domains) {
        // Every domain is checked before the session opens, so an invalid one throws before
        // anything is imported.
        const TDomainCheck check = CheckDomain(text);
        if (!check.Valid)
            throw TUsageError{text + ": " + check.English};
        // A domain that is valid but comes with a note has the note printed, and the checked form
        // is what gets imported.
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

int CmdImport(const TOptions& Options) {
    // Read in binary and whole, so the import sees the bytes unchanged, line endings included.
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
    // The total counts every line that was handled: 7 added, 2 duplicates and 1 invalid print as
    // "added 7 of 10 sites".
    std::cout << "added " << result.Added.size() << " of "
              << result.Added.size() + result.Duplicates.size() + result.Invalid.size()
              << " sites to " << session.SiteListName() << " (" << result.Duplicates.size()
              << " already listed, " << result.Invalid.size() << " not a domain)\n";
    return result.Duplicates.empty() && result.Invalid.empty() ? kExitOk : kExitFailed;
}

int CmdRemove(const TOptions& Options) {
    TSession session(Options);
    // Every domain is found before any is removed: one that is not listed removes none.
    std::vector<std::string> sites;
    std::string names;
    for (const std::string& domain : Options.Domains) {
        sites.push_back(RequireSite(session, domain));
        names += (names.empty() ? "" : ", ") + domain;
    }
    try {
        session.Frame().DeleteSites(sites);
    } catch (const EDatabaseError& e) {
        throw TUsageError{"cannot remove " + names + ": " + session.Database() + ": " +
                          DatabaseProblem(e)};
    } catch (const std::exception& e) {
        throw TUsageError{"cannot remove " + names + ": " + e.what()};
    }
    return kExitOk;
}

int CmdExportSites(const TOptions& Options) {
    TSession session(Options);
    try {
        SaveSiteFile(session.Frame().Search(), Options.File);
    } catch (const std::system_error& e) {
        throw TUsageError{"cannot write " + Options.File + ": " + WriteProblem(e)};
    }
    return kExitOk;
}

} // namespace vesk::cli
