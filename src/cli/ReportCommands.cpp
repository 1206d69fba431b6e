/*
 * Builds the HTML report of a period for the chosen sites, writes it, and optionally prints it to
 * PDF through a headless browser. ReportDocument checks the period, opens a session, resolves the
 * sites and renders the gathered history. CmdReport writes that HTML to Options.File before trying
 * the PDF, so the HTML stays behind when the PDF fails. Write and database errors are turned into
 * TUsageError.
 */
#include "cli/ReportCommands.h"

#include "cli/CliSession.h"
#include "core/report/HeadlessBrowser.h"
#include "core/report/ReportHtml.h"
#include "core/store/Database.h"

#include <algorithm>
#include <iostream>

namespace vesk::cli {

namespace {

// The sites of --sites, each an ID or a domain of the site list, in the list's form; every
// listed site without it.
std::vector<std::string> ReportSites(TSession& Session, const std::vector<std::string>& AChosen) {
    std::vector<std::string> sites;
    const std::vector<TSearchDataItem> records = Snapshot(Session.Frame().Search());
    // With no sites chosen, every record is taken in the list's order.
    if (AChosen.empty()) {
        for (const TSearchDataItem& record : records)
            sites.push_back(record.WebSite());
        return sites;
    }
    for (const std::string& chosen : AChosen) {
        std::string site;
        // An all-digit argument is taken as an ID and must equal a record's ID as std::to_string
        // prints it, so "007" matches no ID 7. Anything else goes through RequireSite as a domain.
        if (!chosen.empty() && std::all_of(chosen.begin(), chosen.end(),
                                           [](char c) { return c >= '0' && c <= '9'; })) {
            const auto record = std::find_if(records.begin(), records.end(), [&](const auto& r) {
                return std::to_string(r.ID()) == chosen;
            });
            if (record == records.end())
                throw TUsageError{"--sites " + chosen + ": no site of the list of " +
                                  Session.SiteListName() + " has this ID"};
            site = record->WebSite();
        } else {
            site = RequireSite(Session, chosen);
        }
        // Repeats are dropped and the first mention fixes the order: an ID and a domain resolving
        // to the same string give one site.
        if (std::find(sites.begin(), sites.end(), site) == sites.end())
            sites.push_back(site);
    }
    return sites;
}

void Write(const std::string& AContent, const std::string& AFile) {
    try {
        WriteReportFile(AContent, AFile);
    } catch (const std::system_error& e) {
        // A write failure becomes a TUsageError, the exit-2 case of CmdReport.
        throw TUsageError{"cannot write " + AFile + ": " + WriteProblem(e)};
    }
}

} // namespace

std::string ReportDocument(const TOptions& Options, const std::vector<std::string>& ASites,
                           const std::string& AFrom, const std::string& ATo) {
    // This check runs before the session opens; plain string comparison orders "yyyy-mm-dd" days
    // correctly.
    if (!AFrom.empty() && !ATo.empty() && AFrom > ATo)
        throw TUsageError{"--from " + AFrom + " is after --to " + ATo};
    TSession session(Options);
    THistoryStore& store = session.Frame().History().Store();
    // An empty ATo becomes the store's own day for now, as DaysOf gives it.
    const std::string to = ATo.empty() ? store.DaysOf({Now()}).front() : ATo;
    // The default start makes the period kReportDays days long counting both ends: with
    // kReportDays of 7 it covers the end day and the six days before it.
    const std::string from = AFrom.empty() ? DaysBefore(to, kReportDays - 1) : AFrom;
    // This catches an explicit --from that is later than the default end of today.
    if (from > to)
        throw TUsageError{"--from " + from + " is after today, " + to};
    const std::vector<std::string> sites = ReportSites(session, ASites);
    try {
        return ReportHtml(GatherReport(store, sites, from, to), rlEnglish);
    } catch (const EDatabaseError& e) {
        throw TUsageError{"cannot read " + session.Database() + ": " + DatabaseProblem(e)};
    }
}

int CmdReport(const TOptions& Options) {
    const std::string html = ReportDocument(Options, Options.Domains, Options.From, Options.To);
    Write(html, Options.File);
    if (Options.Pdf.empty())
        return kExitOk;
    const std::string browser = FindHeadlessBrowser();
    // A missing browser gives exit 1 with the HTML kept, not a usage error.
    if (browser.empty()) {
        std::cerr << "vesk-cli: no headless browser found (chromium, chromium-browser or "
                     "google-chrome on PATH, or one that VESK_CHROMIUM names), so no PDF was "
                     "made; "
                  << Options.File << " was written\n";
        return kExitFailed;
    }
    try {
        PrintToPdf(browser, Options.File, Options.Pdf);
    } catch (const EPrintError& e) {
        std::cerr << "vesk-cli: " << e.what() << "; " << Options.File << " was written\n";
        return kExitFailed;
    } catch (const std::system_error& e) {
        // A system_error while printing is reported as the PDF file not being writable, so it
        // exits 2.
        throw TUsageError{"cannot write " + Options.Pdf + ": " + WriteProblem(e)};
    }
    return kExitOk;
}

} // namespace vesk::cli
