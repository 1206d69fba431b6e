/*
 * Stores tracked keywords and their daily search-engine positions in SQLite. POSITION_LATEST is
 * kept up to date beside POSITION so that a read of the current standing needs no scan. KEYWORD
 * rows are found by site and a key derived from the keyword, so callers pass the keyword text and
 * each method applies KeywordKey itself. SavePositions upserts POSITION and then POSITION_LATEST
 * for each save, inside one transaction and with a larger page cache. RemoveKeyword and DeleteSite
 * clear POSITION, POSITION_LATEST and KEYWORD in that order. Site filters reach SQL as one JSON
 * array, and an empty array means no filter.
 */
#include "core/store/SqlitePositions.h"

#include "core/sql/Query.h"
#include "core/store/SqliteStore.h"

namespace vesk {

namespace {

// MatchText is empty for the site's own domain. Day is riqi's local calendar day, as the
// figures count days. Position is NULL unless the keyword was found. POSITION_LATEST keeps each
// keyword's and engine's latest day and best position with its day, so that the start-up load
// reads neither every row nor an index of positions: a save of a day then touches one page of
// POSITION per keyword and engine, where each further index would add as many.
constexpr const char* kPositionSchema = R"(
CREATE TABLE IF NOT EXISTS KEYWORD (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    WebSite TEXT NOT NULL COLLATE NOCASE,
    Keyword TEXT NOT NULL,
    KeywordKey TEXT NOT NULL,
    Engines TEXT NOT NULL DEFAULT '',
    MatchKind TEXT NOT NULL DEFAULT 'domain',
    MatchText TEXT NOT NULL DEFAULT '',
    UNIQUE (WebSite, KeywordKey)
);
CREATE TABLE IF NOT EXISTS POSITION (
    KeywordID INTEGER NOT NULL,
    Engine TEXT NOT NULL,
    Day TEXT NOT NULL,
    riqi TEXT NOT NULL,
    Outcome TEXT NOT NULL,
    Position INTEGER,
    Url TEXT NOT NULL DEFAULT '',
    Depth INTEGER NOT NULL DEFAULT 0,
    PagesRead INTEGER NOT NULL DEFAULT 0,
    Reason TEXT NOT NULL DEFAULT '',
    Top TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (KeywordID, Engine, Day)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS POSITION_LATEST (
    KeywordID INTEGER NOT NULL,
    Engine TEXT NOT NULL,
    Day TEXT NOT NULL,
    Best INTEGER,
    BestDay TEXT,
    PRIMARY KEY (KeywordID, Engine)
) WITHOUT ROWID;
)";

// The columns PositionRowOf reads, of KEYWORD k and POSITION p.
constexpr const char* kRowColumns = "k.WebSite, k.Keyword, p.Engine, p.Day, p.riqi, p.Outcome, "
                                    "p.Position, p.Url, p.Depth, p.PagesRead, p.Reason, p.Top";

// The sites asked, for "IN (SELECT value FROM json_each(…))"; "[]" for every site.
std::string SitesJson(const std::vector<std::string>& ASites) {
    // The first site opens the array with '[' and each later one adds ','. For {"a.com", "b.com"}
    // this gives ["a.com","b.com"] once the closing bracket is added below.
    std::string json;
    for (const std::string& site : ASites) {
        json += json.empty() ? '[' : ',';
        json += JsonString(site);
    }
    return json.empty() ? "[]" : json + "]";
}

// Column 4 is p.riqi in kRowColumns. If its text does not parse, the time stays value-initialised.
// PositionRowOf reads the other columns by index through the lambda.
TPositionRow RowOf(const TSqliteStatement& AStatement) {
    TDateTime time{};
    TryStrToDateTime(AStatement.Text(4), time);
    return PositionRowOf([&](int AColumn) { return AStatement.Text(AColumn); }, time);
}

// A day's save writes a page of POSITION for each keyword and engine, since each keyword's rows
// are kept together for its history: 20,000 of them outgrow the connection's usual cache (64 MB,
// Database.cpp), which then spills pages to the file in the middle of the transaction, each
// spill with its own journal sync. For the save the cache may grow to 128 MB, and after it the
// pages beyond the usual size are given back.
class TLargerCache {
public:
    // The current cache_size is read as it stands, positive (pages) or negative (KiB), so the
    // destructor can restore either form. -131072 asks SQLite for 131072 KiB, which is the 128 MB
    // in the comment above.
    explicit TLargerCache(TSqliteConnection& AConnection) : FConnection(AConnection) {
        TSqliteStatement usual(FConnection, "PRAGMA cache_size");
        usual.Step();
        FUsual = usual.Integer(0);
        FConnection.Execute("PRAGMA cache_size = -131072");
    }
    // The catch keeps the destructor from throwing, which would terminate the program if it ran
    // during unwinding from a failed save.
    ~TLargerCache() {
        try {
            FConnection.Execute("PRAGMA cache_size = " + std::to_string(FUsual));
        } catch (const EDatabaseError&) {
            // A cache left larger costs memory, nothing else.
        }
    }
    // Copying is disabled so that only one object restores the size.
    TLargerCache(const TLargerCache&) = delete;
    TLargerCache& operator=(const TLargerCache&) = delete;

private:
    TSqliteConnection& FConnection;
    std::int64_t FUsual = 0;
};

// A domain match stores no text of its own, so the site itself is used as its text. Other kinds
// keep the stored MatchText.
TSiteMatch MatchOf(const std::string& ASite, const std::string& AKind, const std::string& AText) {
    const TSiteMatch::TKind kind = MatchOfName(AKind);
    return {kind, kind == TSiteMatch::smDomain ? ASite : AText};
}

// The text a narrowing keeps: none for the site's own domain.
std::string MatchTextOf(const TSiteMatch& AMatch) {
    // This is the inverse of MatchOf, so a domain match always stores an empty MatchText.
    return AMatch.Kind == TSiteMatch::smDomain ? std::string() : AMatch.Text;
}

} // namespace

// Every statement is CREATE ... IF NOT EXISTS, so running this on an existing file changes
// nothing.
void CreatePositionSchema(TSqliteConnection& AConnection) {
    AConnection.Execute(kPositionSchema);
}

// ?1 appears twice in the query, so a single bind covers both the '[]' test and json_each.
// Ordering by ID lists each site's keywords in the order they were added.
std::vector<TKeyword> TSqlitePositions::Keywords(const std::vector<std::string>& ASites) {
    TSqliteStatement statement(
        FConnection, "SELECT WebSite, Keyword, Engines, MatchKind, MatchText FROM KEYWORD WHERE "
                     "?1 = '[]' OR WebSite IN (SELECT value FROM json_each(?1)) ORDER BY WebSite, "
                     "ID");
    statement.Bind(1, SitesJson(ASites));
    std::vector<TKeyword> keywords;
    while (statement.Step()) {
        const std::string site = statement.Text(0);
        // The site read from the row, not the caller's spelling, becomes the text of a domain
        // match.
        keywords.push_back({site, statement.Text(1), EnginesOf(statement.Text(2)),
                            MatchOf(site, statement.Text(3), statement.Text(4))});
    }
    return keywords;
}

void TSqlitePositions::InsertKeywords(const std::string& ASite,
                                      const std::vector<std::string>& AKeywords,
                                      const std::vector<std::string>& AEngines,
                                      const TSiteMatch& AMatch) {
    // One statement is reset and rebound for each keyword. ON CONFLICT DO NOTHING skips a keyword
    // whose key already exists for the site, and also a repeat within AKeywords. An existing
    // keyword keeps its engines and match; ChangeKeyword is the way to alter those. WebSite uses
    // NOCASE, so sites that differ only in case count as the same site.
    TSqliteStatement statement(FConnection,
                               "INSERT INTO KEYWORD (WebSite, Keyword, KeywordKey, Engines, "
                               "MatchKind, MatchText) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
                               "ON CONFLICT (WebSite, KeywordKey) DO NOTHING");
    for (const std::string& keyword : AKeywords) {
        statement.Reset();
        statement.Bind(1, ASite)
            .Bind(2, keyword)
            .Bind(3, KeywordKey(keyword))
            .Bind(4, EnginesText(AEngines))
            .Bind(5, MatchName(AMatch.Kind))
            .Bind(6, MatchTextOf(AMatch));
        statement.Step();
    }
}

bool TSqlitePositions::ChangeKeyword(const std::string& ASite, const std::string& AKeyword,
                                     const std::vector<std::string>& AEngines,
                                     const TSiteMatch& AMatch) {
    // Only the engines and the match change. The stored spelling of the keyword stays, since the
    // row is found by its key.
    TSqliteStatement statement(FConnection,
                               "UPDATE KEYWORD SET Engines = ?3, MatchKind = ?4, MatchText = ?5 "
                               "WHERE WebSite = ?1 AND KeywordKey = ?2");
    statement.Bind(1, ASite)
        .Bind(2, KeywordKey(AKeyword))
        .Bind(3, EnginesText(AEngines))
        .Bind(4, MatchName(AMatch.Kind))
        .Bind(5, MatchTextOf(AMatch));
    statement.Step();
    // sqlite3_changes reports the rows the UPDATE touched. The result is false only when no
    // keyword matched the site and key; rewriting identical values still counts as a change.
    return sqlite3_changes(FConnection.Handle()) > 0;
}

std::optional<std::string> TSqlitePositions::RemoveKeyword(const std::string& ASite,
                                                           const std::string& AKeyword) {
    // This stays empty when no keyword matches. Otherwise it holds the keyword as stored, which
    // may differ in spelling from AKeyword.
    std::optional<std::string> removed;
    InTransaction([&] {
        TSqliteStatement kept(FConnection, "SELECT ID, Keyword FROM KEYWORD WHERE WebSite = ?1 "
                                           "AND KeywordKey = ?2");
        kept.Bind(1, ASite).Bind(2, KeywordKey(AKeyword));
        // Returning here leaves the lambda with nothing deleted, so the transaction commits no
        // work.
        if (!kept.Step())
            return;
        removed = kept.Text(1);
        const std::int64_t id = kept.Integer(0);
        // Position rows are deleted before the KEYWORD row. The transaction makes the three
        // deletes succeed or fail together.
        for (const char* sql : {"DELETE FROM POSITION WHERE KeywordID = ?1",
                                "DELETE FROM POSITION_LATEST WHERE KeywordID = ?1",
                                "DELETE FROM KEYWORD WHERE ID = ?1"}) {
            TSqliteStatement statement(FConnection, sql);
            statement.Bind(1, id);
            statement.Step();
        }
    });
    return removed;
}

void TSqlitePositions::SavePositions(const std::vector<TPositionSave>& ASaves) {
    // The cache object outlives InTransaction and is destroyed at the end of the function. The
    // usual size therefore comes back after the commit, or after an exception.
    const TLargerCache cache(FConnection);
    InTransaction([&] {
        // The keyword's row is found by the site and the keyword's key; none is saved for a
        // keyword removed meanwhile.
        TSqliteStatement row(
            FConnection,
            "INSERT INTO POSITION (KeywordID, Engine, Day, riqi, Outcome, Position, Url, Depth, "
            "PagesRead, Reason, Top) SELECT ID, ?3, substr(?4, 1, 10), ?4, ?5, ?6, ?7, ?8, ?9, "
            "?10, ?11 FROM KEYWORD WHERE WebSite = ?1 AND KeywordKey = ?2 "
            "ON CONFLICT (KeywordID, Engine, Day) DO UPDATE SET riqi = excluded.riqi, "
            "Outcome = excluded.Outcome, Position = excluded.Position, Url = excluded.Url, "
            "Depth = excluded.Depth, PagesRead = excluded.PagesRead, Reason = excluded.Reason, "
            "Top = excluded.Top WHERE excluded.Outcome <> 'failed' OR Outcome = 'failed'");
        // The best position is looked up again among the rows only when the day saved held it.
        static const std::string best = [] {
            // The subquery finds the best position the pair holds across all its POSITION rows,
            // with a tie going to the earliest day. It returns either that position or its day,
            // depending on AColumn.
            const auto lookUp = [](const char* AColumn) {
                std::string select = "(SELECT q.";
                select += AColumn;
                select += " FROM POSITION q WHERE q.KeywordID = POSITION_LATEST.KeywordID AND "
                          "q.Engine = POSITION_LATEST.Engine AND q.Position IS NOT NULL ORDER BY "
                          "q.Position, q.Day LIMIT 1)";
                return select;
            };
            // A new best is better when it is strictly lower, or equal but on an earlier day.
            // Example: stored Best 5 and new 3 is better; new 5 on a day before BestDay is better,
            // as when an older day is saved late. A NULL new best is never better.
            const std::string better = "excluded.Best IS NOT NULL AND (Best IS NULL OR "
                                       "excluded.Best < Best OR (excluded.Best = Best AND "
                                       "excluded.BestDay < BestDay))";
            // SQLite evaluates every SET expression against the row as it was before the update.
            // Both CASEs therefore test the old BestDay. When the saved day is the one that held
            // the best, its POSITION row has just been overwritten and may now be worse or NULL,
            // so the best is searched for again among all rows. Example: Best 3 on day D, then D
            // is saved again with 7; the lookup may find 4 on another day.
            return "INSERT INTO POSITION_LATEST (KeywordID, Engine, Day, Best, BestDay) SELECT ID, "
                   "?3, substr(?4, 1, 10), ?5, CASE WHEN ?5 IS NOT NULL THEN substr(?4, 1, 10) END "
                   "FROM KEYWORD WHERE WebSite = ?1 AND KeywordKey = ?2 ON CONFLICT (KeywordID, "
                   "Engine) DO UPDATE SET Day = max(Day, excluded.Day), Best = CASE WHEN BestDay = "
                   "excluded.Day THEN " +
                   lookUp("Position") + " WHEN " + better +
                   " THEN excluded.Best ELSE Best END, BestDay = CASE WHEN BestDay = excluded.Day "
                   "THEN " +
                   lookUp("Day") + " WHEN " + better + " THEN excluded.BestDay ELSE BestDay END";
        }();
        // The SQL text is built once per process; the statement is prepared on each call.
        TSqliteStatement latest(FConnection, best.c_str());
        for (const TPositionSave& save : ASaves) {
            const std::string key = KeywordKey(save.Keyword);
            const std::string time = DateTimeToSQL(save.Time);
            const TRankOutcome& outcome = save.Outcome;
            // The upsert keeps a day's existing row when the new outcome is 'failed' and the
            // stored one is not. A failed retry therefore never replaces a good result of the same
            // day, but a failed row can be replaced by anything. Day is the first ten characters
            // of the time text.
            row.Reset();
            row.Bind(1, save.Site)
                .Bind(2, key)
                .Bind(3, save.Engine)
                .Bind(4, time)
                .Bind(5, OutcomeName(outcome.Kind))
                .Bind(7, outcome.Url)
                .Bind(8, std::int64_t{outcome.Depth})
                .Bind(9, std::int64_t{outcome.PagesRead})
                .Bind(10, outcome.Reason)
                .Bind(11, TopText(outcome.Top));
            latest.Reset();
            latest.Bind(1, save.Site).Bind(2, key).Bind(3, save.Engine).Bind(4, time);
            if (const std::optional<int> position = PositionOf(outcome)) {
                row.Bind(6, std::int64_t{*position});
                latest.Bind(5, std::int64_t{*position});
            }
            // POSITION must be written before POSITION_LATEST, because the best-position lookup in
            // the second statement reads the row the first has just written.
            row.Step();
            latest.Step();
        }
    });
}

// Each POSITION_LATEST pair is joined to the POSITION row of its latest day, which may be a failed
// outcome. A pair without that row is left out. Columns 12 to 14 follow the twelve of kRowColumns.
// Previous is the most recent non-null position on an earlier day. An empty text is read as no
// value.
std::vector<TPositionStanding> TSqlitePositions::Standings(const std::vector<std::string>& ASites) {
    static const std::string sql =
        std::string("SELECT ") + kRowColumns +
        ", (SELECT q.Position FROM POSITION q WHERE q.KeywordID = l.KeywordID AND "
        "q.Engine = l.Engine AND q.Position IS NOT NULL AND q.Day < l.Day ORDER BY q.Day DESC "
        "LIMIT 1), l.Best, l.BestDay FROM KEYWORD k JOIN POSITION_LATEST l ON l.KeywordID = k.ID "
        "JOIN POSITION p ON p.KeywordID = l.KeywordID AND p.Engine = l.Engine AND p.Day = l.Day "
        "WHERE ?1 = '[]' OR k.WebSite IN (SELECT value FROM json_each(?1)) "
        "ORDER BY k.WebSite, k.ID, l.Engine";
    TSqliteStatement statement(FConnection, sql.c_str());
    statement.Bind(1, SitesJson(ASites));
    std::vector<TPositionStanding> standings;
    while (statement.Step()) {
        TPositionStanding& standing = standings.emplace_back();
        standing.Latest = RowOf(statement);
        if (const std::string previous = statement.Text(12); !previous.empty())
            standing.Previous = std::stoi(previous);
        if (const std::string best = statement.Text(13); !best.empty()) {
            standing.Best = std::stoi(best);
            standing.BestDay = statement.Text(14);
        }
    }
    return standings;
}

// For each keyword and engine this returns the row of the latest day on or before ADay whose
// outcome was not 'failed'. A pair with no such day is left out. Days compare as text, so ADay
// must have the same form as Day.
std::vector<TPositionRow> TSqlitePositions::PositionsAsOf(const std::vector<std::string>& ASites,
                                                          const std::string& ADay) {
    static const std::string sql =
        std::string("SELECT ") + kRowColumns +
        " FROM KEYWORD k JOIN POSITION p ON p.KeywordID = k.ID "
        "WHERE (?1 = '[]' OR k.WebSite IN (SELECT value FROM json_each(?1))) AND "
        "p.Day = (SELECT MAX(q.Day) FROM POSITION q WHERE q.KeywordID = p.KeywordID AND "
        "q.Engine = p.Engine AND q.Day <= ?2 AND q.Outcome <> 'failed') "
        "ORDER BY k.WebSite, k.ID, p.Engine";
    TSqliteStatement statement(FConnection, sql.c_str());
    statement.Bind(1, SitesJson(ASites)).Bind(2, ADay);
    std::vector<TPositionRow> rows;
    while (statement.Step())
        rows.push_back(RowOf(statement));
    return rows;
}

// An empty AEngine returns every engine's rows, interleaved by day. An unknown keyword gives an
// empty result.
std::vector<TPositionRow> TSqlitePositions::KeywordHistory(const std::string& ASite,
                                                           const std::string& AKeyword,
                                                           const std::string& AEngine) {
    static const std::string sql =
        std::string("SELECT ") + kRowColumns +
        " FROM KEYWORD k JOIN POSITION p ON p.KeywordID = k.ID WHERE k.WebSite = ?1 AND "
        "k.KeywordKey = ?2 AND (?3 = '' OR p.Engine = ?3) ORDER BY p.Day, p.Engine";
    TSqliteStatement statement(FConnection, sql.c_str());
    statement.Bind(1, ASite).Bind(2, KeywordKey(AKeyword)).Bind(3, AEngine);
    std::vector<TPositionRow> rows;
    while (statement.Step())
        rows.push_back(RowOf(statement));
    return rows;
}

// An empty bound leaves that side open; both bounds are inclusive. Rows go to AEach one at a time
// while the statement is stepped, so the whole set is never held in memory.
void TSqlitePositions::ForEachPosition(const std::string& AFrom, const std::string& ATo,
                                       const std::function<void(const TPositionRow&)>& AEach) {
    static const std::string sql =
        std::string("SELECT ") + kRowColumns +
        " FROM KEYWORD k JOIN POSITION p ON p.KeywordID = k.ID WHERE (?1 = '' OR p.Day >= ?1) "
        "AND (?2 = '' OR p.Day <= ?2) ORDER BY k.WebSite, k.ID, p.Engine, p.Day";
    TSqliteStatement statement(FConnection, sql.c_str());
    statement.Bind(1, AFrom).Bind(2, ATo);
    while (statement.Step())
        AEach(RowOf(statement));
}

// This counts keywords across every site.
std::int64_t TSqlitePositions::KeywordCount() {
    TSqliteStatement statement(FConnection, "SELECT count(*) FROM KEYWORD");
    statement.Step();
    return statement.Integer(0);
}

std::int64_t TSqlitePositions::PositionCount() {
    TSqliteStatement statement(FConnection, "SELECT count(*) FROM POSITION");
    statement.Step();
    return statement.Integer(0);
}

// The position tables go first, since their subqueries need the site's KEYWORD rows to still
// exist. There is no transaction here; TSqliteStore::DeleteSite wraps this call in one.
void TSqlitePositions::DeleteSite(const std::string& ASite) {
    for (const char* sql :
         {"DELETE FROM POSITION WHERE KeywordID IN (SELECT ID FROM KEYWORD WHERE WebSite = ?1)",
          "DELETE FROM POSITION_LATEST WHERE KeywordID IN "
          "(SELECT ID FROM KEYWORD WHERE WebSite = ?1)",
          "DELETE FROM KEYWORD WHERE WebSite = ?1"}) {
        TSqliteStatement statement(FConnection, sql);
        statement.Bind(1, ASite);
        statement.Step();
    }
}

// Commit runs only when AWork returns normally. If AWork throws, the uncommitted transaction is
// left to TTransaction's destructor.
void TSqlitePositions::InTransaction(const std::function<void()>& AWork) {
    TTransaction transaction(FConnection);
    AWork();
    transaction.Commit();
}

} // namespace vesk
