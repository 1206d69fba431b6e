/*
 * Implements the history store on SQLite. Daily figure rows live in DATA and per-metric failures
 * in FAILURE; the latest figures are read from LATEST, and keyword positions are handed to a
 * TSqlitePositions on the same connection. Most methods share one TQuery and begin with Close and
 * SetSQL, so each call discards the previous result. FiguresAsOf and ForEachRow instead step
 * statements directly on the connection. Column lists follow Metrics(), so each metric's
 * HistoryColumn and Key appear in the same order in inserts and reads. Writes made of several
 * statements run in a TTransaction that commits at the end.
 */
#include "core/store/SqliteStore.h"

#include "core/app/Helpers.h"

#include <sqlite3.h>

#include <cstdio>
#include <unordered_map>

namespace vesk {

namespace {

// A row of every column: the parameters :id (NULL: the database assigns it), :site, :riqi and
// one per metric key (":baidu").
std::string InsertSQL() {
    // Metrics() fixes the column order. Each parameter is named after the metric's Key while the
    // column uses its HistoryColumn, and InsertRow binds by those same keys.
    std::string columns = "ID, WebSite, riqi";
    std::string values = ":id, :site, :riqi";
    for (const TMetric& metric : Metrics()) {
        columns += ", " + std::string(metric.HistoryColumn);
        values += ", :" + std::string(metric.Key);
    }
    return "INSERT INTO DATA(" + columns + ") VALUES (" + values + ")";
}

// Inserts ARow (ID 0: a new ID) with the program's query object.
void InsertRow(TQuery& AQuery, const THistoryRow& ARow) {
    // The SQL is built once, on first use.
    static const std::string insert = InsertSQL();
    AQuery.Close();
    AQuery.SetSQL(insert);
    AQuery.SetParam(":id", ARow.ID > 0 ? TParamValue(std::int64_t{ARow.ID}) : nullptr);
    AQuery.SetParam(":site", ARow.WebSite);
    AQuery.SetParam(":riqi", ARow.Time);
    for (const TMetric& metric : Metrics())
        AQuery.SetParam(std::string(":").append(metric.Key),
                        ARow.Figures[static_cast<size_t>(metric.Index)]);
    AQuery.ExecSQL();
}

// This is the writer CopyIn returns. Each added row goes straight into DATA with its own ID when
// that ID is positive.
class TSqliteRowWriter : public THistoryRowWriter {
public:
    explicit TSqliteRowWriter(TQuery& AQuery) : FQuery(AQuery) {}
    void Add(const THistoryRow& ARow) override { InsertRow(FQuery, ARow); }
    // AUTOINCREMENT goes on above the highest ID inserted.
    void Finish() override {}

private:
    TQuery& FQuery;
};

} // namespace

std::string JsonString(const std::string& AText) {
    std::string json = "\"";
    for (const char c : AText) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + '"';
}

// The store borrows the caller's query. AName is reported only while no connection is open.
TSqliteStore::TSqliteStore(TQuery& AQuery, std::string AName)
    : FQuery(AQuery), FName(std::move(AName)), FPositions(AQuery.Connection()) {}

// The store owns its connection and query. This relies on FOwnConnection and FOwnQuery being
// initialised before FQuery and FPositions, which C++ orders by declaration.
TSqliteStore::TSqliteStore(const std::string& AFileName)
    : FOwnConnection(std::make_unique<TConnection>(AFileName)),
      FOwnQuery(std::make_unique<TQuery>(*FOwnConnection)), FQuery(*FOwnQuery), FName(AFileName),
      FPositions(FQuery.Connection()) {}

// The query is closed so that no open result outlives the store.
TSqliteStore::~TSqliteStore() {
    FQuery.Close();
}

std::string TSqliteStore::Name() const {
    // The query follows its connection to whichever file it has open.
    if (const TSqliteConnection& connection = FQuery.Connection(); connection.Connected())
        return sqlite3_db_filename(connection.Handle(), "main");
    return FName;
}

void TSqliteStore::CreateSchema() {
    CreateHistorySchema(FQuery.Connection());
}

// This reads the record the query is positioned on, so the caller must have opened it and moved to
// a row.
THistoryRow TSqliteStore::ReadRow() const {
    THistoryRow row;
    row.ID = static_cast<int>(FQuery.FieldByName("ID").AsInteger());
    row.WebSite = FQuery.FieldByName("WebSite").AsString();
    row.Time = FQuery.FieldByName("riqi").AsDateTime();
    for (const TMetric& metric : Metrics())
        row.Figures[static_cast<size_t>(metric.Index)] =
            FQuery.FieldByName(std::string(metric.HistoryColumn)).AsInteger();
    return row;
}

// The loop counts down RecordCount rather than testing Eof. With no ORDER BY, rows come in
// whatever order SQLite returns them.
std::vector<THistoryRow> TSqliteStore::Rows(const std::string& ASite) {
    FQuery.Close();
    FQuery.SetSQL("SELECT * FROM DATA WHERE WebSite = :site");
    FQuery.SetParam(":site", ASite);
    FQuery.Open();
    std::vector<THistoryRow> rows;
    for (int i = FQuery.RecordCount(); i > 0; --i) {
        rows.push_back(ReadRow());
        FQuery.Next();
    }
    return rows;
}

std::optional<TLatestFigures> TSqliteStore::Latest(const std::string& ASite) {
    FQuery.Close();
    // Table LATEST holds the site's latest row and latest known figures (Database.cpp).
    FQuery.SetSQL("SELECT * FROM LATEST WHERE WebSite = :site");
    FQuery.SetParam(":site", ASite);
    FQuery.Open();
    FQuery.First();
    if (FQuery.RecordCount() <= 0)
        return std::nullopt;
    // FigureDays comes from each "<column>_riqi" field, cut to its first ten characters, which are
    // the day.
    TLatestFigures latest{ReadRow(), {}};
    for (const TMetric& metric : Metrics())
        latest.FigureDays[static_cast<size_t>(metric.Index)] =
            FQuery.FieldByName(std::string(metric.HistoryColumn) + "_riqi")
                .AsString()
                .substr(0, 10);
    return latest;
}

std::vector<std::optional<TFigures>>
TSqliteStore::FiguresAsOf(const std::vector<TSiteDay>& ASiteDays) {
    // The sites and days come in as one JSON array of [site, day] pairs.
    static const std::string sql =
        "SELECT " + FiguresAsOfColumns("WebSite") +
        " FROM (SELECT key AS n, json_extract(value, '$[0]') AS site, "
        "date(json_extract(value, '$[1]'), '+1 day') AS before FROM json_each(?1)) w "
        "LEFT JOIN LATEST l ON l.WebSite = w.site LEFT JOIN DATA r ON r.ID = " +
        LatestRowBefore("WebSite", "ID") + " ORDER BY w.n";
    std::string pairs;
    for (const TSiteDay& siteDay : ASiteDays)
        pairs += std::string(pairs.empty() ? "[" : ",") + "[" + JsonString(siteDay.Site) + "," +
                 JsonString(siteDay.Day) + "]";
    // The JSON key is each pair's index in the array, and ORDER BY w.n puts the results in input
    // order. The LEFT JOINs give every pair a result row. Adding one day to 'before' makes the
    // latest row before the next day the latest row on or before the day itself.
    TSqliteStatement statement(FQuery.Connection(), sql.c_str());
    statement.Bind(1, pairs.empty() ? "[]" : pairs + "]");
    std::vector<std::optional<TFigures>> figures;
    figures.reserve(ASiteDays.size());
    while (statement.Step()) {
        std::optional<TFigures>& site = figures.emplace_back();
        // A first column of 0 leaves this pair's entry empty, so it reads as nullopt.
        if (statement.Integer(0) == 0)
            continue;
        site.emplace();
        for (const TMetric& metric : Metrics())
            (*site)[static_cast<size_t>(metric.Index)] = statement.Integer(1 + metric.Index);
    }
    return figures;
}

void TSqliteStore::SaveDay(const std::string& ASite, TDateTime ATime,
                           const TObservedFigures& AFigures) {
    // The save merges, deletes and inserts. Observed figures win; a missing figure keeps the value
    // in the day's latest stored row, or -1 when the day has none. All of the day's rows are then
    // deleted and one merged row with a new ID is inserted. Example: the day holds baidu 5 and
    // another figure 7, and only baidu 6 is observed; the new row holds 6 and 7.
    TTransaction transaction(FQuery.Connection());
    // The day's rows: riqi's sortable text lies in [that day, the next day).
    static const std::string dayCondition =
        "WebSite = :site AND riqi >= date(:riqi) AND riqi < date(:riqi, '+1 day')";
    static const std::string dayRow =
        "SELECT * FROM DATA WHERE " + dayCondition + " ORDER BY riqi DESC, ID DESC LIMIT 1";
    static const std::string dayDelete = "DELETE FROM DATA WHERE " + dayCondition;
    FQuery.Close();
    FQuery.SetSQL(dayRow);
    FQuery.SetParam(":site", ASite);
    FQuery.SetParam(":riqi", ATime);
    FQuery.Open();
    THistoryRow row{0, ASite, ATime, {}};
    for (const TMetric& metric : Metrics()) {
        const auto index = static_cast<size_t>(metric.Index);
        if (AFigures[index])
            row.Figures[index] = *AFigures[index];
        else if (FQuery.RecordCount() > 0)
            row.Figures[index] = FQuery.FieldByName(std::string(metric.HistoryColumn)).AsInteger();
        else
            row.Figures[index] = -1;
    }

    // The delete comes after the read, because the merged row needs the old values.
    FQuery.Close();
    FQuery.SetSQL(dayDelete);
    FQuery.SetParam(":site", ASite);
    FQuery.SetParam(":riqi", ATime);
    FQuery.ExecSQL();

    InsertRow(FQuery, row);

    // Only observed metrics have their failures cleared, up to and including ATime. A metric that
    // was not observed keeps its failures.
    for (const TMetric& metric : Metrics()) {
        if (!AFigures[static_cast<size_t>(metric.Index)])
            continue;
        FQuery.Close();
        FQuery.SetSQL("DELETE FROM FAILURE WHERE WebSite = :site AND Metric = :metric AND "
                      "riqi <= :riqi");
        FQuery.SetParam(":site", ASite);
        FQuery.SetParam(":metric", std::string(metric.Key));
        FQuery.SetParam(":riqi", ATime);
        FQuery.ExecSQL();
    }
    transaction.Commit();
}

void TSqliteStore::SaveFailures(const std::vector<TFailureSave>& AFailures) {
    TTransaction transaction(FQuery.Connection());
    for (const TFailureSave& failure : AFailures) {
        FQuery.Close();
        // A site keeps one failure per metric. A save at the same time or later replaces it, and
        // an older one is ignored. Assigning WebSite makes the stored spelling follow the
        // replacing save.
        FQuery.SetSQL("INSERT INTO FAILURE(WebSite, Metric, riqi, Reason) "
                      "VALUES (:site, :metric, :riqi, :reason) ON CONFLICT(WebSite, Metric) DO "
                      "UPDATE SET WebSite = excluded.WebSite, riqi = excluded.riqi, "
                      "Reason = excluded.Reason WHERE excluded.riqi >= riqi");
        FQuery.SetParam(":site", failure.Site);
        FQuery.SetParam(":metric", std::string(failure.Metric->Key));
        FQuery.SetParam(":riqi", failure.Time);
        FQuery.SetParam(":reason", failure.Reason);
        FQuery.ExecSQL();
    }
    transaction.Commit();
}

std::vector<TStoredFailures> TSqliteStore::FailuresOf(const std::vector<std::string>& ASites) {
    // Few sites have a failure kept: the table is read once, whatever the number of sites.
    std::unordered_map<std::string, TStoredFailures> kept;
    FQuery.Close();
    FQuery.SetSQL("SELECT WebSite, Metric, substr(riqi, 1, 10) AS Day, Reason FROM FAILURE");
    FQuery.Open();
    for (FQuery.First(); !FQuery.Eof(); FQuery.Next()) {
        const TMetric* metric = FindMetric(FQuery.FieldByName("Metric").AsString());
        if (!metric)
            continue; // a metric of another version of the program
        TStoredFailures& site = kept[LowerAscii(FQuery.FieldByName("WebSite").AsString())];
        site[static_cast<size_t>(metric->Index)] = TStoredFailure{
            FQuery.FieldByName("Day").AsString(), FQuery.FieldByName("Reason").AsString()};
    }
    std::vector<TStoredFailures> failures;
    failures.reserve(ASites.size());
    // The result has one entry per requested site, in order, and an empty TStoredFailures where
    // nothing is kept.
    for (const std::string& site : ASites) {
        const auto found = kept.find(LowerAscii(site));
        failures.push_back(found == kept.end() ? TStoredFailures{} : found->second);
    }
    return failures;
}

void TSqliteStore::ForEachRow(const std::string& AFrom, const std::string& ATo,
                              const std::function<void(const THistoryRow&)>& AEach) {
    FQuery.Close();
    std::string columns = "ID, WebSite, riqi";
    for (const TMetric& metric : Metrics())
        columns += ", " + std::string(metric.HistoryColumn);
    // Stepped on the engine's own statement: the query object would hold every row at once.
    const std::string sql = "SELECT " + columns +
                            " FROM DATA WHERE (?1 = '' OR riqi >= date(?1)) AND "
                            "(?2 = '' OR riqi < date(?2, '+1 day')) ORDER BY WebSite, riqi, ID";
    sqlite3* db = FQuery.Connection().Handle();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw EDatabaseError(sqlite3_errmsg(db));
    // The owner finalises the statement on every exit path, including an exception thrown from
    // AEach.
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> owner(statement,
                                                                           &sqlite3_finalize);
    sqlite3_bind_text(statement, 1, AFrom.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, ATo.c_str(), -1, SQLITE_TRANSIENT);
    const auto text = [&](int AColumn) {
        const auto* bytes = sqlite3_column_text(statement, AColumn);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes)) : std::string();
    };
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        THistoryRow row;
        row.ID = sqlite3_column_int(statement, 0);
        row.WebSite = text(1);
        TryStrToDateTime(text(2), row.Time);
        // A NULL figure becomes -1, the same marker ChartRows uses.
        for (const TMetric& metric : Metrics())
            row.Figures[static_cast<size_t>(metric.Index)] =
                sqlite3_column_type(statement, 3 + metric.Index) == SQLITE_NULL
                    ? -1
                    : sqlite3_column_int64(statement, 3 + metric.Index);
        AEach(row);
    }
    // Stepping stops on the first result that is not a row; anything other than SQLITE_DONE raises
    // an error.
    if (rc != SQLITE_DONE)
        throw EDatabaseError(sqlite3_errmsg(db));
}

// Rows come in time order, and a NULL figure becomes -1.
std::vector<TChartRow> TSqliteStore::ChartRows(const std::string& ASite, const TMetric& AMetric) {
    // The column comes from the fixed metric table, never from the caller's text.
    const std::string column(AMetric.HistoryColumn);
    FQuery.Close();
    FQuery.SetSQL("SELECT riqi, " + column + " FROM DATA WHERE WebSite = :site ORDER BY riqi, ID");
    FQuery.SetParam(":site", ASite);
    FQuery.Open();
    std::vector<TChartRow> rows;
    for (FQuery.First(); !FQuery.Eof(); FQuery.Next()) {
        const TField& figure = FQuery.FieldByName(column);
        rows.push_back(
            {FQuery.FieldByName("riqi").AsDateTime(), figure.IsNull() ? -1 : figure.AsInteger()});
    }
    return rows;
}

void TSqliteStore::DeleteRow(int AID) {
    FQuery.Close();
    FQuery.SetSQL("DELETE FROM DATA WHERE ID = :id");
    FQuery.SetParam(":id", AID);
    FQuery.ExecSQL();
}

void TSqliteStore::DeleteSite(const std::string& ASite) {
    // Positions, DATA and FAILURE are deleted in one transaction. FPositions uses the same
    // connection, so its statements join this transaction.
    TTransaction transaction(FQuery.Connection());
    FPositions.DeleteSite(ASite);
    for (const char* table : {"DATA", "FAILURE"}) {
        FQuery.Close();
        FQuery.SetSQL(std::string("DELETE FROM ") + table + " WHERE WebSite = :site");
        FQuery.SetParam(":site", ASite);
        FQuery.ExecSQL();
    }
    transaction.Commit();
}

// The COUNT is aliased so it can be read by field name.
int TSqliteStore::RowCount(const std::string& ASite) {
    FQuery.Close();
    FQuery.SetSQL("SELECT COUNT(*) AS RowCount FROM DATA WHERE WebSite = :site");
    FQuery.SetParam(":site", ASite);
    FQuery.Open();
    FQuery.First();
    return static_cast<int>(FQuery.FieldByName("RowCount").AsInteger());
}

std::int64_t TSqliteStore::TotalRowCount() {
    FQuery.Close();
    FQuery.SetSQL("SELECT COUNT(*) AS RowCount FROM DATA");
    FQuery.Open();
    FQuery.First();
    return FQuery.FieldByName("RowCount").AsInteger();
}

std::unique_ptr<THistoryTransaction> TSqliteStore::Begin() {
    // The returned object wraps a TTransaction on this store's connection, so every write through
    // the store joins it.
    return std::make_unique<THistoryTransactionOf<TTransaction>>(FQuery.Connection());
}

// The writer inserts through the shared query, so it must not be used while another method of this
// store is using that query.
std::unique_ptr<THistoryRowWriter> TSqliteStore::CopyIn() {
    return std::make_unique<TSqliteRowWriter>(FQuery);
}

} // namespace vesk
