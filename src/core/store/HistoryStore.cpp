/*
 * Chooses where the history lives and opens it as an SQLite file or a PostgreSQL store behind
 * THistoryStore. It also holds the store's shared helpers that build SQL and loop over store
 * calls, and copies a whole history from one store into another. HistoryAddress picks the address,
 * OpenHistoryStore opens it, and CopyHistory moves rows between two open stores.
 */
#include "core/store/HistoryStore.h"

#include "core/app/ProgramSettings.h"
#include "core/sql/DatabaseAddress.h"
#include "core/sql/Query.h"
#include "core/store/Database.h"
#include "core/store/PgStore.h"
#include "core/store/SqliteStore.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace vesk {

// The first non-empty source wins: the option, then VESK_DATABASE, then the "database" setting,
// then vesk.db. AProgramDir is joined by plain concatenation, so it must end with its separator.
std::string HistoryAddress(const std::string& AProgramDir, const std::string& AOption) {
    if (!AOption.empty())
        return AOption;
    if (const char* environment = std::getenv("VESK_DATABASE"); environment && *environment)
        return environment;
    const std::string setting = ProgramSetting(AProgramDir, "database");
    if (setting.empty())
        return AProgramDir + kHistoryDatabaseName;
    // A relative file setting such as "data/h.db" is taken inside the program folder.
    if (IsPostgresAddress(setting) || std::filesystem::path(setting).is_absolute())
        return setting;
    return AProgramDir + setting;
}

// The calling query must name its site and cut-off time as w.site and w.before. Ties on riqi go to
// the higher ID, so the row inserted last wins.
std::string LatestRowBefore(const std::string& ASiteColumn, const std::string& ASelect,
                            const std::string& ACondition) {
    return "(SELECT d." + ASelect + " FROM DATA d WHERE d." + ASiteColumn +
           " = w.site AND d.riqi < w.before" + (ACondition.empty() ? "" : " AND " + ACondition) +
           " ORDER BY d.riqi DESC, d.ID DESC LIMIT 1)";
}

std::string FiguresAsOfColumns(const std::string& ASiteColumn) {
    std::string columns = "r.ID IS NOT NULL";
    for (const TMetric& metric : Metrics()) {
        const std::string m(metric.HistoryColumn);
        const std::string at = "l." + m + "_riqi";
        // Example with w.before on day 10: a latest figure dated day 8 is used as it stands. One
        // dated day 12 is too late, so r's figure is used unless it is -1; only then does the
        // subquery walk back through the site's rows. A NULL date means the metric was never
        // observed, so the result is -1.
        columns += ", CASE WHEN " + at + " IS NULL THEN -1 WHEN " + at + " < w.before THEN l." + m +
                   " WHEN r." + m + " <> -1 THEN r." + m + " ELSE COALESCE(" +
                   LatestRowBefore(ASiteColumn, m, "d." + m + " <> -1") + ", -1) END";
    }
    return columns;
}

std::vector<std::optional<TLatestFigures>>
THistoryStore::LatestOf(const std::vector<std::string>& ASites) {
    std::vector<std::optional<TLatestFigures>> latest;
    latest.reserve(ASites.size());
    // The result keeps ASites' order, with one entry per site.
    for (const std::string& site : ASites)
        latest.push_back(Latest(site));
    return latest;
}

// Saves run one by one in the given order and open no transaction of their own.
void THistoryStore::SaveDays(const std::vector<TDaySave>& ASaves) {
    for (const TDaySave& save : ASaves)
        SaveDay(save.Site, save.Time, save.Figures);
}

void THistoryStore::InTransaction(const std::function<void()>& AWork) {
    const auto transaction = Begin();
    // When AWork throws, Commit is never reached.
    AWork();
    transaction->Commit();
}

std::vector<std::string> THistoryStore::DaysOf(const std::vector<TDateTime>& ATimes) {
    std::vector<std::string> days;
    days.reserve(ATimes.size());
    for (const TDateTime time : ATimes)
        days.push_back(DateTimeToSQL(time).substr(0, 10));
    return days;
}

std::string HistoryTimeZone(const std::string& AProgramDir) {
    return ProgramSetting(AProgramDir, "timezone");
}

std::unique_ptr<THistoryStore> OpenHistoryStore(const std::string& AAddress, bool ACreate,
                                                const std::string& ATimeZone) {
    if (!IsPostgresAddress(AAddress)) {
        // Creating an SQLite file that already has the schema changes nothing.
        if (ACreate)
            CreateHistoryDatabase(AAddress);
        return std::make_unique<TSqliteStore>(AAddress);
    }
    auto store = std::make_unique<TPgStore>(AAddress, ATimeZone);
    if (ACreate)
        store->CreateSchema();
    else if (!store->HasSchema())
        throw EDatabaseError(store->Name() + ": the database has no history tables yet");
    else if (!store->SchemaIsCurrent())
        store->CreateSchema();
    return store;
}

std::int64_t CopyHistory(THistoryStore& AFrom, THistoryStore& ATo) {
    const auto reading = AFrom.Begin();
    const auto writing = ATo.Begin();
    // Both transactions are open before anything is counted, so the counts and the copy see the
    // same rows.
    if (ATo.TotalRowCount() != 0)
        throw EDatabaseError(ATo.Name() + " holds history rows already: copy into an empty one");
    const std::int64_t expected = AFrom.TotalRowCount();
    std::int64_t copied = 0;
    const auto writer = ATo.CopyIn();
    AFrom.ForEachRow({}, {}, [&](const THistoryRow& ARow) {
        writer->Add(ARow);
        ++copied;
    });
    writer->Finish();
    const std::int64_t stored = ATo.TotalRowCount();
    // A throw here skips both commits, so nothing is written to ATo.
    if (copied != expected || stored != expected)
        throw EDatabaseError(AFrom.Name() + " holds " + std::to_string(expected) + " rows, " +
                             std::to_string(copied) + " were read and " + std::to_string(stored) +
                             " stored in " + ATo.Name() + ": nothing is copied");
    CopyPositions(AFrom.Positions(), ATo.Positions(), AFrom.Name(), ATo.Name());
    writing->Commit();
    reading->Commit();
    return copied;
}

} // namespace vesk
