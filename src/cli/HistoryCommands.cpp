/*
 * Commands that read the stored history through a TSession. history prints one site's rows as a
 * table, CSV or JSON. export writes a .xlsx or .csv sheet holding either the latest figures, every
 * history row, or the kept positions. migrate copies every row from one history store into another
 * and then calls BringSites. Options are checked before any session is opened, and database and
 * export errors are rethrown as TUsageError naming the file or the masked address.
 */
#include "cli/HistoryCommands.h"

#include "cli/CliSession.h"
#include "cli/KeywordCommands.h"
#include "core/app/Export.h"
#include "core/app/Helpers.h"
#include "core/sql/Query.h"
#include "core/store/Database.h"
#include "core/store/HistoryStore.h"

#include <filesystem>
#include <iostream>

namespace vesk::cli {

int CmdHistory(const TOptions& Options) {
    TSession session(Options);
    THistoryData& history = session.Frame().History();
    // RequireSite resolves the site named by the domain option, and each record of the loaded
    // snapshot becomes one figures row.
    history.LoadFromName(RequireSite(session, Options.Domain));
    std::vector<TSiteFigures> rows;
    for (const TSearchDataItem& record : Snapshot(history))
        rows.push_back(FiguresOf(record));
    // JSON gets the figures as they are; otherwise HistoryGrid is called with true for the table
    // and false for CSV, and any format other than json or csv prints a table.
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
    // SameText compares the extension, so a name ending in .XLSX counts as .xlsx; any extension
    // other than .xlsx or .csv is refused.
    const bool xlsx = SameText(extension, ".xlsx");
    if (!xlsx && !SameText(extension, ".csv"))
        throw TUsageError{Options.File + ": the file name must end in .xlsx or .csv"};
    if (Options.Bom && xlsx)
        throw TUsageError{"--bom: only a .csv file takes a byte-order mark"};
    // --from and --to only narrow the history and ranks exports, so with the default export they
    // are an error rather than ignored.
    if (!Options.History && !Options.Ranks && (!Options.From.empty() || !Options.To.empty()))
        throw TUsageError{"--from and --to go with --history or --ranks"};
    TSession session(Options);
    TVeskFrame& frame = session.Frame();
    try {
        // Commit runs only after every row is added, so an exception thrown on the way skips it
        // and leaves through the catches below.
        TSheetWriter writer(Options.File, xlsx, Options.Bom);
        if (Options.Ranks) {
            WriteRanks(session, Options, writer);
        } else if (Options.History) {
            std::vector<std::string> header{"site", "date"};
            for (const TMetric& metric : Metrics())
                header.emplace_back(metric.Key);
            writer.AddRow(header);
            // Each row gives its site, its date as DateText writes it, and then one cell per
            // metric, in the same order as the header built above.
            frame.History().ForEachRow(Options.From, Options.To, [&](const TSearchDataItem& ARow) {
                std::vector<std::string> cells{ARow.WebSite(), DateText(ARow.Time())};
                // A metric value of -1 is written as an empty cell, so a missing figure never
                // shows as -1.
                for (const TMetric& metric : Metrics())
                    cells.push_back(metric.Value(ARow) == -1 ? std::string()
                                                             : std::to_string(metric.Value(ARow)));
                writer.AddRow(cells);
            });
        } else {
            // Each site's latest figures with their changes since the day before its latest
            // row, or since --compare's day.
            const std::vector<const TMetric*> metrics = ShownMetrics(frame, Options);
            std::vector<TExportMetric> columns;
            // A metric without a change column gets an empty change name beside its key.
            for (const TMetric* metric : metrics)
                columns.push_back(
                    {std::string(metric->Key),
                     metric->HasChange() ? std::string(metric->Key) + " change" : std::string()});
            for (const auto& row :
                 SiteExportGrid({"ID", "site", "date"}, columns,
                                frame.ExportSites(metrics, CompareDayOption(Options))))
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

int CmdMigrate(const TOptions& Options) {
    // Every message uses the masked addresses, so a password written in an address is not printed.
    const std::string from = MaskPassword(Options.MigrateFrom);
    const std::string to = MaskPassword(Options.MigrateTo);
    // A file source must exist before any store is opened; a PostgreSQL source is checked only
    // when it is opened.
    if (!IsPostgresAddress(Options.MigrateFrom) && !std::filesystem::exists(Options.MigrateFrom))
        throw TUsageError{from + ": history database is missing"};
    try {
        // Both stores use the program folder's history time zone; the target is opened with true
        // and the source with false.
        const std::string zone = HistoryTimeZone(ProgramDir(Options));
        const auto source = OpenHistoryStore(Options.MigrateFrom, false, zone);
        const auto target = OpenHistoryStore(Options.MigrateTo, true, zone);
        const std::int64_t rows = CopyHistory(*source, *target);
        std::cout << "copied " << rows << " rows from " << from << " to " << to << '\n';
        // BringSites runs after the copied count is printed, and it gets the source store as well
        // as the target.
        BringSites(*target, source.get(), ProgramDir(Options));
    } catch (const EDatabaseError& e) {
        throw TUsageError{"cannot migrate " + from + " to " + to + ": " + DatabaseProblem(e)};
    }
    return kExitOk;
}

} // namespace vesk::cli
