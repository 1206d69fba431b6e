#include "core/store/PgStore.h"

#include "core/sql/Query.h"
#include "core/store/Database.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <thread>

namespace vesk {

// Sites meet without regard to the case of A-Z, as the site list and SQLite's NOCASE compare
// them.
std::string SiteKey(const std::string& ASite) {
    std::string key = ASite;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

namespace {

using TParams = std::vector<std::optional<std::string>>;

std::string Column(const TMetric& AMetric) {
    return SiteKey(std::string(AMetric.HistoryColumn));
}

// "id, website, riqi" and the nine figures, as HistoryRowOf reads them.
std::string RowColumns() {
    std::string columns = "id, website, " + PgMilliseconds("riqi");
    for (const TMetric& metric : Metrics())
        columns += ", " + Column(metric);
    return columns;
}

std::string Text(pg_result* AResult, int ARow, int AColumn) {
    return PQgetvalue(AResult, ARow, AColumn);
}

THistoryRow HistoryRowOf(pg_result* AResult, int ARow) {
    THistoryRow row;
    row.ID = std::stoi(Text(AResult, ARow, 0));
    row.WebSite = Text(AResult, ARow, 1);
    row.Time = InstantOf(Text(AResult, ARow, 2));
    for (const TMetric& metric : Metrics())
        row.Figures[static_cast<size_t>(metric.Index)] =
            std::stoll(Text(AResult, ARow, 3 + metric.Index));
    return row;
}

// Of the rows a query groups: the latest row's id, domain and date, then for each metric the
// latest figure that is not -1 (or -1) and the date of its row (NULL when there is none).
std::vector<std::string> LatestAggregates() {
    const std::string latest = " ORDER BY riqi DESC, id DESC)";
    std::vector<std::string> columns{"(array_agg(id" + latest + ")[1]",
                                     "(array_agg(website" + latest + ")[1]", "max(riqi)"};
    for (const TMetric& metric : Metrics()) {
        const std::string m = Column(metric);
        const std::string known = " FILTER (WHERE " + m + " <> -1)";
        columns.push_back("COALESCE((array_agg(" + m + latest + known + ")[1], -1)");
        columns.push_back("max(riqi)" + known);
    }
    return columns;
}

// The columns of LatestAggregates' layout as LatestFiguresOf reads them: the latest row's date
// as an instant, each figure's date as its day.
std::vector<std::string> LatestAsText(const std::vector<std::string>& AColumns) {
    std::vector<std::string> columns = AColumns;
    columns[2] = PgMilliseconds(columns[2]);
    for (size_t i = 4; i < columns.size(); i += 2)
        columns[i] = "to_char(" + columns[i] + ", 'YYYY-MM-DD')";
    return columns;
}

// A site's latest known figures from row ARow of a result, in LatestAsText's layout from
// column AFirst on.
TLatestFigures LatestFiguresOf(pg_result* AResult, int ARow, int AFirst) {
    TLatestFigures latest;
    latest.Row.ID = std::stoi(Text(AResult, ARow, AFirst));
    latest.Row.WebSite = Text(AResult, ARow, AFirst + 1);
    latest.Row.Time = InstantOf(Text(AResult, ARow, AFirst + 2));
    for (const TMetric& metric : Metrics()) {
        const auto index = static_cast<size_t>(metric.Index);
        latest.Row.Figures[index] = std::stoll(Text(AResult, ARow, AFirst + 3 + 2 * metric.Index));
        latest.FigureDays[index] = Text(AResult, ARow, AFirst + 4 + 2 * metric.Index);
    }
    return latest;
}

// Table latest keeps, for each site with rows, the id, domain and date of its latest row and,
// for each metric, its latest known figure with that row's date ("<metric>_riqi"), so that the
// start-up load reads one row per site instead of walking back through days without a figure.
// A trigger on data keeps it true whoever writes the rows: a new row is compared with what the
// site's row holds; a row changed or removed has what it supplied looked up again. Before a
// look-up the site's row is locked, so that it sees what a concurrent save of the site committed.
std::string LatestTrigger() {
    const auto latestOf = [](const std::string& ASelect, const std::string& AColumn = {}) {
        return "(SELECT d." + ASelect + " FROM data d WHERE d.site_key = OLD.site_key" +
               (AColumn.empty() ? "" : " AND d." + AColumn + " <> -1") +
               " ORDER BY d.riqi DESC, d.id DESC LIMIT 1)";
    };
    // The SET list of latest (its current values named "latest.", as an upsert needs them)
    // for a row that left the site (ARemoved), came to it (AAdded) or both: what the old row
    // supplied and may no longer supply is looked up again (among the rows there are now, the
    // new one included); what the new row holds that is newer is taken.
    const auto assignments = [&](bool ARemoved, bool AAdded) {
        // A row replaced in place keeps supplying what it holds unless it moved back in time.
        const std::string moved = AAdded ? " AND NEW.riqi < OLD.riqi" : "";
        std::string set;
        const auto assign = [&](const std::string& AColumn, const std::string& ALost,
                                const std::string& ALookedUp, const std::string& ANewer,
                                const std::string& ANew) {
            std::string value = "CASE";
            if (ARemoved)
                value += " WHEN " + ALost + " THEN " + ALookedUp;
            if (AAdded)
                value += " WHEN " + ANewer + " THEN " + ANew;
            set += (set.empty() ? "" : ", ") + AColumn + " = " + value + " ELSE latest." + AColumn +
                   " END";
        };
        const std::string newRow = "latest.riqi IS NULL OR NEW.riqi >= latest.riqi";
        for (const char* column : {"id", "website", "riqi"})
            assign(column, "latest.id = OLD.id" + moved, latestOf(column), newRow,
                   std::string("NEW.") + column);
        for (const TMetric& metric : Metrics()) {
            const std::string m = Column(metric);
            const std::string at = m + "_riqi";
            const std::string lost =
                "latest." + at + " = OLD.riqi" +
                (AAdded ? " AND (NEW.riqi < OLD.riqi OR NEW." + m + " = -1)" : "");
            const std::string newer = "NEW." + m + " <> -1 AND (latest." + at +
                                      " IS NULL OR NEW.riqi >= latest." + at + ")";
            assign(m, lost, "COALESCE(" + latestOf(m, m) + ", -1)", newer, "NEW." + m);
            assign(at, lost, latestOf("riqi", m), newer, "NEW.riqi");
        }
        return set;
    };
    // A row replaced in place can take away only what it moved back in time from, or a figure
    // it held and holds no longer; a save, which keeps every figure it did not read, does
    // neither, and needs no look-up.
    std::string mayLose = "NEW.riqi < OLD.riqi";
    // A site's first row: its values and the date of each figure it holds.
    std::string columns = "site_key, id, website, riqi";
    std::string values = "NEW.site_key, NEW.id, NEW.website, NEW.riqi";
    for (const TMetric& metric : Metrics()) {
        const std::string m = Column(metric);
        mayLose += " OR (OLD." + m + " <> -1 AND NEW." + m + " = -1)";
        columns += ", " + m + ", " + m + "_riqi";
        values += ", NEW." + m + ", CASE WHEN NEW." + m + " <> -1 THEN NEW.riqi END";
    }
    return "CREATE OR REPLACE FUNCTION data_latest() RETURNS trigger LANGUAGE plpgsql AS $f$\n"
           "BEGIN\n"
           "    IF TG_OP = 'UPDATE' AND NEW.site_key = OLD.site_key AND NOT (" +
           mayLose +
           ") THEN\n"
           "        UPDATE latest SET " +
           assignments(false, true) +
           " WHERE site_key = NEW.site_key;\n"
           "        RETURN NULL;\n"
           "    END IF;\n"
           "    IF TG_OP = 'UPDATE' AND NEW.site_key = OLD.site_key THEN\n"
           "        PERFORM 1 FROM latest WHERE site_key = OLD.site_key FOR UPDATE;\n"
           "        UPDATE latest SET " +
           assignments(true, true) +
           " WHERE site_key = OLD.site_key;\n"
           "        RETURN NULL;\n"
           "    END IF;\n"
           "    IF TG_OP <> 'INSERT' THEN\n"
           "        PERFORM 1 FROM latest WHERE site_key = OLD.site_key FOR UPDATE;\n"
           "        UPDATE latest SET " +
           assignments(true, false) +
           " WHERE site_key = OLD.site_key;\n"
           "        DELETE FROM latest WHERE site_key = OLD.site_key AND NOT EXISTS "
           "(SELECT 1 FROM data d WHERE d.site_key = OLD.site_key);\n"
           "    END IF;\n"
           "    IF TG_OP <> 'DELETE' THEN\n"
           "        INSERT INTO latest (" +
           columns + ") VALUES (" + values + ") ON CONFLICT (site_key) DO UPDATE SET " +
           assignments(false, true) +
           ";\n"
           "    END IF;\n"
           "    RETURN NULL;\n"
           "END\n"
           "$f$";
}

// Every site's row of table latest made afresh from data.
std::string RefillLatest() {
    std::string select = "site_key";
    for (const std::string& column : LatestAggregates())
        select += ", " + column;
    return "INSERT INTO latest SELECT " + select + " FROM data GROUP BY site_key";
}

// A value in COPY's text format: backslash, tab and line ends escaped.
std::string CopyText(const std::string& AValue) {
    std::string text;
    for (const char c : AValue) {
        switch (c) {
        case '\\':
            text += "\\\\";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        default:
            text += c;
        }
    }
    return text;
}

class TPgRowWriter : public THistoryRowWriter {
public:
    explicit TPgRowWriter(TPgConnection& AConnection) : FConnection(AConnection) {
        std::string columns = "id, website, site_key, riqi";
        for (const TMetric& metric : Metrics())
            columns += ", " + Column(metric);
        // Table latest is made afresh from all the rows at the end, instead of row by row.
        FConnection.Exec("ALTER TABLE data DISABLE TRIGGER data_latest");
        FConnection.CopyStart("COPY data (" + columns + ") FROM STDIN");
    }
    void Add(const THistoryRow& ARow) override {
        std::string line = std::to_string(ARow.ID) + '\t' + CopyText(ARow.WebSite) + '\t' +
                           CopyText(SiteKey(ARow.WebSite)) + '\t' + PgInstant(ARow.Time);
        for (const std::int64_t figure : ARow.Figures)
            line += '\t' + std::to_string(figure);
        FConnection.CopyLine(line + '\n');
    }
    void Finish() override {
        FConnection.CopyEnd();
        // The copied rows brought their IDs; new rows are numbered after them.
        FConnection.Exec("SELECT setval(pg_get_serial_sequence('data', 'id'), "
                         "GREATEST((SELECT max(id) FROM data), 1))");
        FConnection.Exec("DELETE FROM latest");
        FConnection.Exec(RefillLatest());
        FConnection.Exec("ALTER TABLE data ENABLE TRIGGER data_latest");
    }

private:
    TPgConnection& FConnection;
};

} // namespace

TPgStore::TPgStore(const std::string& AAddress, const std::string& ATimeZone)
    : FConnection(AAddress, ATimeZone) {}

namespace {

// The type of a column of a table of the current schema, as information_schema names it
// ("timestamp with time zone"); empty when there is no such column.
std::string ColumnType(TPgConnection& AConnection, const std::string& ATable,
                       const std::string& AColumn) {
    const auto result = AConnection.Exec(
        "SELECT data_type FROM information_schema.columns WHERE table_schema = current_schema() "
        "AND table_name = $1 AND column_name = $2",
        {ATable, AColumn});
    return PQntuples(result.get()) > 0 ? Text(result.get(), 0, 0) : std::string();
}

// Columns that an earlier version kept as local times without their zone become instants,
// read in the connection's time zone.
void MakeInstants(TPgConnection& AConnection, const std::string& ATable,
                  const std::vector<std::string>& AColumns) {
    std::string changes;
    for (const std::string& column : AColumns)
        if (ColumnType(AConnection, ATable, column) == "timestamp without time zone")
            changes += (changes.empty() ? "" : ", ") + std::string("ALTER COLUMN ") + column +
                       " TYPE TIMESTAMPTZ(3)";
    if (!changes.empty())
        AConnection.Exec("ALTER TABLE " + ATable + " " + changes);
}

// Keyword items beside the figure items (SharedRun.h). A figure item keeps keyword '' and
// leaves the rank columns empty, so that a machine of an earlier version, which claims by
// its metric keys and inserts no keyword, never takes a keyword item nor trips over one.
void UpgradeRunItems(TPgConnection& AConnection) {
    if (!ColumnType(AConnection, "run_items", "keyword").empty())
        return;
    AConnection.Exec(
        "ALTER TABLE run_items ADD COLUMN keyword TEXT NOT NULL DEFAULT '', ADD COLUMN "
        "match_kind TEXT, ADD COLUMN match_text TEXT, ADD COLUMN position INTEGER, ADD COLUMN "
        "url TEXT, ADD COLUMN depth INTEGER, ADD COLUMN pages INTEGER, ADD COLUMN top TEXT, DROP "
        "CONSTRAINT run_items_run_id_website_metric_key, ADD CONSTRAINT run_items_item UNIQUE "
        "(run_id, website, metric, keyword), DROP CONSTRAINT IF EXISTS run_items_outcome_check, "
        "ADD CONSTRAINT run_items_outcome_check CHECK (outcome IN ('read', 'no figure', 'found', "
        "'not found', 'failed'))");
}

} // namespace

void TPgStore::CreateSchema() {
    TPgTransaction transaction(FConnection);
    // Two machines that find a database to make or bring up to date do it one after the other.
    FConnection.Exec("SELECT pg_advisory_xact_lock(7011430)");
    std::string figures;
    for (const TMetric& metric : Metrics())
        figures += ",\n    " + Column(metric) + " BIGINT NOT NULL DEFAULT -1";
    // site_key: the site in lower case (SiteKey); day: riqi's calendar day, for the key that
    // keeps one row per site and day.
    FConnection.Exec("CREATE TABLE IF NOT EXISTS data (\n"
                     "    id INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,\n"
                     "    website TEXT NOT NULL,\n"
                     "    site_key TEXT NOT NULL,\n"
                     "    riqi TIMESTAMPTZ(3) NOT NULL,\n"
                     "    day DATE NOT NULL" +
                     figures + ",\n    CONSTRAINT data_site_day UNIQUE (site_key, day)\n)");
    if (ColumnType(FConnection, "data", "riqi") == "timestamp without time zone") {
        // An earlier version's day followed riqi's local time; the days it has stay as they are.
        FConnection.Exec("ALTER TABLE data ALTER COLUMN day DROP EXPRESSION");
        MakeInstants(FConnection, "data", {"riqi"});
    }
    // A row's day is riqi's calendar day in the time zone of the connection that writes it,
    // whoever writes it (a save, a copy, another tool). The unique key of site and day is
    // checked after it is set.
    FConnection.Exec("CREATE OR REPLACE FUNCTION data_day() RETURNS trigger LANGUAGE plpgsql AS "
                     "$f$ BEGIN NEW.day := NEW.riqi::date; RETURN NEW; END $f$");
    FConnection.Exec("DROP TRIGGER IF EXISTS data_day ON data");
    FConnection.Exec("CREATE TRIGGER data_day BEFORE INSERT OR UPDATE OF riqi ON data "
                     "FOR EACH ROW EXECUTE FUNCTION data_day()");
    FConnection.Exec("CREATE INDEX IF NOT EXISTS data_site_riqi ON data (site_key, riqi)");
    // The site list, in the order the sites were added.
    FConnection.Exec("CREATE TABLE IF NOT EXISTS sites (\n"
                     "    id INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,\n"
                     "    website TEXT NOT NULL,\n"
                     "    site_key TEXT NOT NULL UNIQUE\n)");
    // The shared runs and their items (SharedRun.h). A lease runs on the server's clock, so
    // that the machines' clocks need not agree; a run belongs to the day it started.
    FConnection.Exec("CREATE TABLE IF NOT EXISTS runs (\n"
                     "    id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,\n"
                     "    started TIMESTAMPTZ NOT NULL DEFAULT now(),\n"
                     "    started_by TEXT NOT NULL,\n"
                     "    day DATE NOT NULL DEFAULT CURRENT_DATE\n)");
    if (ColumnType(FConnection, "runs", "day").empty()) {
        FConnection.Exec("ALTER TABLE runs ADD COLUMN day DATE");
        FConnection.Exec("UPDATE runs SET day = started::date");
        FConnection.Exec("ALTER TABLE runs ALTER COLUMN day SET DEFAULT CURRENT_DATE, "
                         "ALTER COLUMN day SET NOT NULL");
    }
    FConnection.Exec("CREATE TABLE IF NOT EXISTS run_items (\n"
                     "    id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,\n"
                     "    run_id BIGINT NOT NULL REFERENCES runs (id) ON DELETE CASCADE,\n"
                     "    website TEXT NOT NULL,\n"
                     "    metric TEXT NOT NULL,\n"
                     "    state TEXT NOT NULL DEFAULT 'queued'\n"
                     "        CHECK (state IN ('queued', 'claimed', 'ended')),\n"
                     "    owner TEXT,\n"
                     "    lease_until TIMESTAMPTZ,\n"
                     "    claims INTEGER NOT NULL DEFAULT 0,\n"
                     "    outcome TEXT CHECK (outcome IN ('read', 'no figure', 'failed')),\n"
                     "    figure BIGINT,\n"
                     "    reason TEXT,\n"
                     "    ended TIMESTAMPTZ(3),\n"
                     "    UNIQUE (run_id, website, metric)\n)");
    UpgradeRunItems(FConnection);
    MakeInstants(FConnection, "run_items", {"ended"});
    // The items to claim, in the run's order, without walking those that have ended.
    FConnection.Exec("CREATE INDEX IF NOT EXISTS run_items_open ON run_items (run_id, id) "
                     "WHERE state <> 'ended'");
    // The machines taking part in a run, the metrics each queries, and when each was last seen
    // (on the server's clock): an item that no machine seen within a lease queries has nobody
    // to take it.
    FConnection.Exec("CREATE TABLE IF NOT EXISTS run_machines (\n"
                     "    run_id BIGINT NOT NULL REFERENCES runs (id) ON DELETE CASCADE,\n"
                     "    owner TEXT NOT NULL,\n"
                     "    metrics TEXT[] NOT NULL,\n"
                     "    seen TIMESTAMPTZ NOT NULL DEFAULT now(),\n"
                     "    PRIMARY KEY (run_id, owner)\n)");
    // Each site's and metric's latest failed query, until a figure of the metric saved from
    // that time on supersedes it.
    FConnection.Exec("CREATE TABLE IF NOT EXISTS failures (\n"
                     "    site_key TEXT NOT NULL,\n"
                     "    metric TEXT NOT NULL,\n"
                     "    website TEXT NOT NULL,\n"
                     "    riqi TIMESTAMPTZ(3) NOT NULL,\n"
                     "    reason TEXT NOT NULL,\n"
                     "    PRIMARY KEY (site_key, metric)\n)");
    CreatePgPositionSchema(FConnection);
    if (ColumnType(FConnection, "latest", "riqi").empty()) {
        std::string latest;
        for (const TMetric& metric : Metrics())
            latest += ",\n    " + Column(metric) + " BIGINT NOT NULL DEFAULT -1,\n    " +
                      Column(metric) + "_riqi TIMESTAMPTZ(3)";
        FConnection.Exec("CREATE TABLE latest (\n"
                         "    site_key TEXT PRIMARY KEY,\n"
                         "    id INTEGER,\n"
                         "    website TEXT,\n"
                         "    riqi TIMESTAMPTZ(3)" +
                         latest + "\n)");
        FConnection.Exec(RefillLatest());
    } else {
        std::vector<std::string> times{"riqi"};
        for (const TMetric& metric : Metrics())
            times.push_back(Column(metric) + "_riqi");
        MakeInstants(FConnection, "latest", times);
    }
    FConnection.Exec(LatestTrigger());
    FConnection.Exec("DROP TRIGGER IF EXISTS data_latest ON data");
    FConnection.Exec("CREATE TRIGGER data_latest AFTER INSERT OR UPDATE OR DELETE ON data "
                     "FOR EACH ROW EXECUTE FUNCTION data_latest()");
    transaction.Commit();
}

bool TPgStore::HasSchema() {
    return Text(FConnection
                    .Exec("SELECT to_regclass('data') IS NOT NULL AND to_regclass('sites') IS NOT "
                          "NULL AND to_regclass('run_items') IS NOT NULL")
                    .get(),
                0, 0) == "t";
}

bool TPgStore::SchemaIsCurrent() {
    // Instants in data and latest, the shared runs' machines and keyword items, the kept
    // failures and the positions.
    return Text(FConnection
                    .Exec("SELECT count(*) FROM information_schema.columns WHERE table_schema = "
                          "current_schema() AND ((table_name IN ('data', 'latest') AND "
                          "column_name = 'riqi' AND data_type = 'timestamp with time zone') OR "
                          "(table_name = 'run_machines' AND column_name = 'seen') OR "
                          "(table_name = 'failures' AND column_name = 'reason') OR "
                          "(table_name = 'position_latest' AND column_name = 'day') OR "
                          "(table_name = 'run_items' AND column_name = 'keyword'))")
                    .get(),
                0, 0) == "6";
}

std::vector<THistoryRow> TPgStore::Rows(const std::string& ASite) {
    static const std::string sql =
        "SELECT " + RowColumns() + " FROM data WHERE site_key = $1 ORDER BY riqi, id";
    const auto result = FConnection.Exec(sql, {SiteKey(ASite)});
    std::vector<THistoryRow> rows;
    for (int i = 0; i < PQntuples(result.get()); ++i)
        rows.push_back(HistoryRowOf(result.get(), i));
    return rows;
}

std::optional<TLatestFigures> TPgStore::Latest(const std::string& ASite) {
    return LatestOf({ASite}).front();
}

std::vector<std::optional<TLatestFigures>>
TPgStore::LatestOf(const std::vector<std::string>& ASites) {
    static const std::string sql = [] {
        std::vector<std::string> columns{"id", "website", "riqi"};
        for (const TMetric& metric : Metrics()) {
            columns.push_back(Column(metric));
            columns.push_back(Column(metric) + "_riqi");
        }
        std::string select = "n";
        for (const std::string& column : LatestAsText(columns))
            select += ", " + column;
        return "SELECT " + select +
               " FROM unnest($1::text[]) WITH ORDINALITY AS t(wanted, n) "
               "JOIN latest ON site_key = wanted";
    }();
    std::vector<std::string> keys;
    for (const std::string& site : ASites)
        keys.push_back(SiteKey(site));
    std::vector<std::optional<TLatestFigures>> latest(ASites.size());
    FConnection.ForEach(sql, {PgArray(keys)}, [&](pg_result* ARow) {
        latest.at(std::stoul(Text(ARow, 0, 0)) - 1) = LatestFiguresOf(ARow, 0, 1);
    });
    return latest;
}

std::vector<std::optional<TFigures>> TPgStore::FiguresAsOf(const std::vector<TSiteDay>& ASiteDays) {
    static const std::string sql =
        "SELECT w.n, " + FiguresAsOfColumns("site_key") +
        " FROM (SELECT n, site, day::date + 1 AS before FROM unnest($1::text[], $2::text[]) "
        "WITH ORDINALITY AS t(site, day, n)) w LEFT JOIN latest l ON l.site_key = w.site "
        "LEFT JOIN LATERAL " +
        LatestRowBefore("site_key", "*") + " r ON true";
    std::vector<std::string> keys;
    std::vector<std::string> days;
    for (const TSiteDay& siteDay : ASiteDays) {
        keys.push_back(SiteKey(siteDay.Site));
        days.push_back(siteDay.Day);
    }
    std::vector<std::optional<TFigures>> figures(ASiteDays.size());
    FConnection.ForEach(sql, {PgArray(keys), PgArray(days)}, [&](pg_result* ARow) {
        if (Text(ARow, 0, 1) != "t")
            return;
        TFigures& site = figures.at(std::stoul(Text(ARow, 0, 0)) - 1).emplace();
        for (const TMetric& metric : Metrics())
            site[static_cast<size_t>(metric.Index)] = std::stoll(Text(ARow, 0, 2 + metric.Index));
    });
    return figures;
}

void TPgStore::SaveDay(const std::string& ASite, TDateTime ATime,
                       const TObservedFigures& AFigures) {
    SaveDays({{ASite, ATime, AFigures}});
}

void TPgStore::SaveDays(const std::vector<TDaySave>& ASaves) {
    // One statement a save: a second machine's save of the same site and day waits for this
    // one's row and then updates it, keeping the figures it did not observe. A replaced row gets
    // a new ID, as a row written afresh would.
    static const std::string sql = [] {
        std::string columns = "website, site_key, riqi";
        std::string values = "$1, $2, $3::timestamptz";
        std::string updates = "id = DEFAULT, website = EXCLUDED.website, riqi = EXCLUDED.riqi";
        for (const TMetric& metric : Metrics()) {
            const std::string m = Column(metric);
            const std::string param =
                std::string("$").append(std::to_string(4 + metric.Index)) + "::bigint";
            columns += ", " + m;
            values += ", COALESCE(" + param + ", -1)";
            updates += ", " + m + " = COALESCE(" + param + ", d." + m + ")";
        }
        return "INSERT INTO data AS d (" + columns + ") VALUES (" + values +
               ") ON CONFLICT (site_key, day) DO UPDATE SET " + updates;
    }();
    std::vector<TParams> saves;
    saves.reserve(ASaves.size());
    // The failures each saved figure supersedes, all in one statement.
    std::vector<std::string> keys, metrics, times;
    for (const TDaySave& save : ASaves) {
        TParams& params =
            saves.emplace_back(TParams{save.Site, SiteKey(save.Site), PgInstant(save.Time)});
        for (const TMetric& metric : Metrics()) {
            const std::optional<std::int64_t>& figure =
                save.Figures[static_cast<size_t>(metric.Index)];
            params.push_back(figure ? std::optional(std::to_string(*figure)) : std::nullopt);
            if (figure) {
                keys.push_back(SiteKey(save.Site));
                metrics.emplace_back(metric.Key);
                times.push_back(PgInstant(save.Time));
            }
        }
    }
    FConnection.ExecEach(sql, saves);
    if (!keys.empty())
        FConnection.Exec("DELETE FROM failures f USING unnest($1::text[], $2::text[], "
                         "$3::timestamptz[]) AS s(site_key, metric, riqi) WHERE f.site_key = "
                         "s.site_key AND f.metric = s.metric AND f.riqi <= s.riqi",
                         {PgArray(keys), PgArray(metrics), PgArray(times)});
}

void TPgStore::SaveFailures(const std::vector<TFailureSave>& AFailures) {
    if (AFailures.empty())
        return;
    std::vector<TParams> failures;
    failures.reserve(AFailures.size());
    for (const TFailureSave& failure : AFailures)
        failures.push_back({SiteKey(failure.Site), std::string(failure.Metric->Key), failure.Site,
                            PgInstant(failure.Time), failure.Reason});
    FConnection.ExecEach(
        "INSERT INTO failures AS f (site_key, metric, website, riqi, reason) VALUES ($1, $2, $3, "
        "$4::timestamptz, $5) ON CONFLICT (site_key, metric) DO UPDATE SET website = "
        "EXCLUDED.website, riqi = EXCLUDED.riqi, reason = EXCLUDED.reason "
        "WHERE EXCLUDED.riqi >= f.riqi",
        failures);
}

std::vector<TStoredFailures> TPgStore::FailuresOf(const std::vector<std::string>& ASites) {
    std::vector<std::string> keys;
    for (const std::string& site : ASites)
        keys.push_back(SiteKey(site));
    std::vector<TStoredFailures> failures(ASites.size());
    FConnection.ForEach("SELECT n, metric, to_char(riqi, 'YYYY-MM-DD'), reason FROM "
                        "unnest($1::text[]) WITH ORDINALITY AS t(wanted, n) "
                        "JOIN failures ON site_key = wanted",
                        {PgArray(keys)}, [&](pg_result* ARow) {
                            const TMetric* metric = FindMetric(Text(ARow, 0, 1));
                            if (!metric)
                                return; // a metric of another version of the program
                            TStoredFailures& site = failures.at(std::stoul(Text(ARow, 0, 0)) - 1);
                            site[static_cast<size_t>(metric->Index)] =
                                TStoredFailure{Text(ARow, 0, 2), Text(ARow, 0, 3)};
                        });
    return failures;
}

void TPgStore::ForEachRow(const std::string& AFrom, const std::string& ATo,
                          const std::function<void(const THistoryRow&)>& AEach) {
    // The sites in the byte order of their keys, whatever the server's collation.
    static const std::string sql =
        "SELECT " + RowColumns() +
        " FROM data WHERE riqi >= COALESCE(NULLIF($1, '')::date, '-infinity') AND "
        "riqi < COALESCE(NULLIF($2, '')::date + 1, 'infinity') "
        "ORDER BY site_key COLLATE \"C\", riqi, id";
    FConnection.ForEach(sql, {AFrom, ATo}, [&](pg_result* ARow) { AEach(HistoryRowOf(ARow, 0)); });
}

std::vector<TChartRow> TPgStore::ChartRows(const std::string& ASite, const TMetric& AMetric) {
    // The column comes from the fixed metric table, never from the caller's text.
    const auto result =
        FConnection.Exec("SELECT " + PgMilliseconds("riqi") + ", " + Column(AMetric) +
                             " FROM data WHERE site_key = $1 ORDER BY riqi, id",
                         {SiteKey(ASite)});
    std::vector<TChartRow> rows;
    for (int i = 0; i < PQntuples(result.get()); ++i)
        rows.push_back({InstantOf(Text(result.get(), i, 0)), std::stoll(Text(result.get(), i, 1))});
    return rows;
}

void TPgStore::DeleteRow(int AID) {
    FConnection.Exec("DELETE FROM data WHERE id = $1", {std::to_string(AID)});
}

void TPgStore::DeleteSite(const std::string& ASite) {
    TPgTransaction transaction(FConnection);
    FPositions.DeleteSite(ASite);
    for (const char* table : {"data", "failures"})
        FConnection.Exec(std::string("DELETE FROM ") + table + " WHERE site_key = $1",
                         {SiteKey(ASite)});
    transaction.Commit();
}

int TPgStore::RowCount(const std::string& ASite) {
    return std::stoi(Text(
        FConnection.Exec("SELECT count(*) FROM data WHERE site_key = $1", {SiteKey(ASite)}).get(),
        0, 0));
}

std::int64_t TPgStore::TotalRowCount() {
    return std::stoll(Text(FConnection.Exec("SELECT count(*) FROM data").get(), 0, 0));
}

std::unique_ptr<THistoryTransaction> TPgStore::Begin() {
    return std::make_unique<THistoryTransactionOf<TPgTransaction>>(FConnection);
}

void TPgStore::InTransaction(const std::function<void()>& AWork) {
    // A server that restarts is back within a few seconds; one that stays away fails the work.
    constexpr std::chrono::milliseconds kPauses[] = {std::chrono::milliseconds(0),
                                                     std::chrono::milliseconds(1000),
                                                     std::chrono::milliseconds(3000)};
    for (size_t attempt = 0;; ++attempt) {
        std::this_thread::sleep_for(kPauses[attempt]);
        try {
            TPgTransaction transaction(FConnection);
            AWork();
            transaction.Commit();
            return;
        } catch (const EConnectionLost&) {
            if (attempt + 1 == std::size(kPauses))
                throw;
        }
    }
}

std::unique_ptr<THistoryRowWriter> TPgStore::CopyIn() {
    return std::make_unique<TPgRowWriter>(FConnection);
}

std::vector<std::string> TPgStore::DaysOf(const std::vector<TDateTime>& ATimes) {
    std::vector<std::string> instants;
    instants.reserve(ATimes.size());
    for (const TDateTime time : ATimes)
        instants.push_back(PgInstant(time));
    std::vector<std::string> days;
    days.reserve(ATimes.size());
    FConnection.ForEach("SELECT to_char(t::timestamptz, 'YYYY-MM-DD') FROM unnest($1::text[]) "
                        "WITH ORDINALITY AS u(t, n) ORDER BY n",
                        {PgArray(instants)},
                        [&](pg_result* ARow) { days.push_back(Text(ARow, 0, 0)); });
    return days;
}

std::vector<std::string> TPgStore::Sites() {
    const auto result = FConnection.Exec("SELECT website FROM sites ORDER BY id");
    std::vector<std::string> sites;
    for (int i = 0; i < PQntuples(result.get()); ++i)
        sites.push_back(Text(result.get(), i, 0));
    return sites;
}

void TPgStore::AddSites(const std::vector<std::string>& ADomains) {
    std::vector<std::string> keys;
    for (const std::string& domain : ADomains)
        keys.push_back(SiteKey(domain));
    // One statement however many sites an import brings; they are numbered in the given order.
    FConnection.Exec("INSERT INTO sites (website, site_key) SELECT website, site_key FROM "
                     "unnest($1::text[], $2::text[]) WITH ORDINALITY AS t(website, site_key, n) "
                     "ORDER BY n ON CONFLICT (site_key) DO NOTHING",
                     {PgArray(ADomains), PgArray(keys)});
}

void TPgStore::RemoveSite(const std::string& ADomain) {
    FConnection.Exec("DELETE FROM sites WHERE site_key = $1", {SiteKey(ADomain)});
}

} // namespace vesk
