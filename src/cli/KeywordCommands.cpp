/*
 * Keyword and rank commands over the session's position store: adding, removing, importing and
 * listing a site's keywords, one keyword's rank history, and the ranks sheet of export. Each
 * command opens a TSession and resolves the site with RequireSite, and the writing commands check
 * their engines and the --host or --prefix match before they touch the store. Writes go through
 * Writing, which runs them inside one store transaction and turns database errors into
 * TUsageError. TChangeTracker is shared by rank-history and WriteRanks; it turns a run of position
 * rows into per-row changes and needs the rows grouped by site, keyword and engine.
 */
#include "cli/KeywordCommands.h"

#include "core/app/Helpers.h"
#include "core/engine/SiteDomain.h"
#include "core/rank/Keyword.h"
#include "core/store/Database.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <unordered_map>

namespace vesk::cli {

namespace {

// Every command reaches keywords and positions through the history store of the session's frame.
TPositionStore& Positions(TSession& Session) {
    return Session.Frame().History().Store().Positions();
}

// Runs AWork on the store; a database that cannot be written is exit 2 with the cause.
template <class TWork> void Writing(TSession& Session, TWork&& AWork) {
    try {
        // InTransaction is handed AWork itself, so results come back only through what the lambda
        // captures by reference.
        Session.Frame().History().Store().InTransaction(AWork);
    } catch (const EDatabaseError& e) {
        throw TUsageError{"cannot write " + Session.Database() + ": " + DatabaseProblem(e)};
    }
}

// The narrowing of --host or --prefix; nullopt without either.
std::optional<TSiteMatch> ChosenMatch(const TOptions& Options) {
    if (!Options.Host.empty()) {
        // --host is checked by CheckDomain and kept in the Domain form that the check returns;
        // when both options are given, --host wins and --prefix is ignored.
        const TDomainCheck host = CheckDomain(Options.Host);
        if (!host.Valid)
            throw TUsageError{"--host: " + Options.Host + ": " + host.English};
        return TSiteMatch{TSiteMatch::smHost, host.Domain};
    }
    if (!Options.Prefix.empty()) {
        // --prefix is only checked for its scheme and is kept exactly as typed.
        if (!Options.Prefix.starts_with("http://") && !Options.Prefix.starts_with("https://"))
            throw TUsageError{"--prefix: " + Options.Prefix +
                              ": an address begins with http:// or https://"};
        return TSiteMatch{TSiteMatch::smPrefix, Options.Prefix};
    }
    return std::nullopt;
}

// The site's kept keyword of AText's key; nullptr when it has none.
const TKeyword* KeptKeyword(const std::vector<TKeyword>& AKept, const std::string& AText) {
    // Texts are compared by their KeywordKey, so two spellings with the same key match, and the
    // first kept keyword that matches is returned; callers catch EKeywordError around this call.
    const std::string key = KeywordKey(AText);
    for (const TKeyword& keyword : AKept)
        if (KeywordKey(keyword.Text) == key)
            return &keyword;
    return nullptr;
}

// The file's keywords with their line numbers: a line each, or the first column of a .csv file.
std::vector<std::pair<int, std::string>> KeywordLines(const std::string& AFile) {
    // The file is read in binary, so its bytes and line endings reach KeywordFileLines unchanged.
    std::ifstream in(AFile, std::ios::binary);
    if (!in)
        throw TUsageError{AFile + ": cannot be read"};
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // SameText picks the CSV reading, so a .CSV file is also read by its first column.
    return KeywordFileLines(
        text, SameText(std::filesystem::path(AFile).extension().string(), ".csv"));
}

std::string MatchText(const TSiteMatch& AMatch) {
    return MatchName(AMatch.Kind) + " " + AMatch.Text;
}

// "3", "not in top 50", "failed: HTTP 503".
std::string OutcomeText(const TRankOutcome& AOutcome) {
    // A failed outcome, and any kind the switch does not return for, falls through to the reason
    // text.
    switch (AOutcome.Kind) {
    case TRankOutcome::roFound:
        return std::to_string(AOutcome.Position);
    case TRankOutcome::roNotFound:
        return "not in top " + std::to_string(AOutcome.Depth);
    case TRankOutcome::roFailed:
        break;
    }
    return "failed: " + AOutcome.Reason;
}

std::string ChangeText(std::optional<int> AChange, bool ASigned) {
    if (!AChange)
        return {};
    // With ASigned, a rise shows a plus sign: 5 gives "+5" in a table but "5" in CSV, while zero
    // and negative changes never get a sign and no change gives an empty cell.
    return (ASigned && *AChange > 0 ? "+" : "") + std::to_string(*AChange);
}

nlohmann::ordered_json OrNull(const std::string& AText) {
    // Empty text becomes JSON null rather than an empty string.
    return AText.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(AText);
}

template <class T> nlohmann::ordered_json OrNull(const std::optional<T>& AValue) {
    // An empty optional becomes JSON null; otherwise the value is written as is.
    return AValue ? nlohmann::ordered_json(*AValue) : nlohmann::ordered_json();
}

// Each row's change against the latest position known before it of the same keyword and
// engine; rows come by keyword and engine, then by day.
class TChangeTracker {
public:
    std::optional<int> Next(const TPositionRow& ARow) {
        // A row of another site, keyword or engine starts a new series, so its change is taken
        // against no earlier position.
        if (ARow.Site != FSite || ARow.Keyword != FKeyword || ARow.Engine != FEngine) {
            FSite = ARow.Site;
            FKeyword = ARow.Keyword;
            FEngine = ARow.Engine;
            FLast.reset();
        }
        // The change is taken before FLast moves, and a row without a position keeps FLast: for
        // the run 8, failed, 3, the failed row compares with 8, and so does the 3.
        const std::optional<int> change = PositionChange(FLast, ARow.Outcome);
        if (const std::optional<int> position = PositionOf(ARow.Outcome))
            FLast = position;
        return change;
    }

private:
    // The series that the previous row belonged to; FLast is its latest known position.
    std::string FSite, FKeyword, FEngine;
    std::optional<int> FLast;
};

} // namespace

std::vector<std::string> ChosenEngines(TSession& Session, const std::string& AEngines,
                                       const std::string& AOption) {
    std::vector<std::string> engines;
    // With no engines given, the result is empty, and callers pass that on as no engine choice.
    if (AEngines.empty())
        return engines;
    SplitString(AEngines, ",", engines);
    for (std::string& engine : engines) {
        // Each name is trimmed and lowered before the lookup, so " Engine1" is checked and
        // returned as "engine1".
        engine = LowerAscii(Trim(engine));
        if (!Session.Frame().Search().Config().FindRank(engine))
            throw TUsageError{AOption + ": " + engine + ": no rank definition in " + Session.Dir() +
                              "config.xml"};
    }
    return engines;
}

int CmdKeywordAdd(const TOptions& Options) {
    TSession session(Options);
    const std::string site = RequireSite(session, Options.Domain);
    // Engines, the match and every keyword are all checked before the transaction starts, so a bad
    // argument writes nothing.
    const std::vector<std::string> engines = ChosenEngines(session, Options.RankEngines);
    const std::optional<TSiteMatch> match = ChosenMatch(Options);
    // A keyword that cannot be one adds none.
    for (const std::string& text : Options.Keywords)
        try {
            // TrimKeyword is called only to check the text; its result is not kept.
            TrimKeyword(text);
        } catch (const EKeywordError& e) {
            throw TUsageError{site + ": " + e.what()};
        }
    // Only when engines or a match were given can a kept keyword be changed in place instead of
    // being passed on as a duplicate.
    const bool options = !engines.empty() || match;
    TPositionStore& store = Positions(session);
    TKeywordAdding adding;
    int changed = 0;
    Writing(session, [&] {
        // changed is reset inside the work itself, so it counts only the last run of the work.
        changed = 0;
        // The kept keywords are read inside the same transaction as the writes.
        const std::vector<TKeyword> kept = store.Keywords({site});
        std::vector<std::string> added;
        for (const std::string& text : Options.Keywords) {
            // With options, a kept keyword takes them instead of being a duplicate.
            const TKeyword* keyword = options ? KeptKeyword(kept, text) : nullptr;
            if (!keyword) {
                added.push_back(text);
                continue;
            }
            // An empty engine list keeps the keyword's own engines, and no match keeps its own
            // match.
            store.ChangeKeyword(site, keyword->Text, engines.empty() ? keyword->Engines : engines,
                                match ? *match : keyword->Match);
            ++changed;
        }
        // New keywords match the site's domain by default; AddKeywords returns the added texts and
        // one message for each skipped keyword.
        adding = store.AddKeywords(site, added, engines,
                                   match ? *match : TSiteMatch{TSiteMatch::smDomain, site});
    });
    for (const std::string& skipped : adding.Skipped)
        std::cerr << "vesk-cli: " << site << ": " << skipped << '\n';
    // The total is added plus skipped, so keywords that were changed in place are not part of it
    // and are shown after it.
    std::cout << "added " << adding.Added.size() << " of "
              << adding.Added.size() + adding.Skipped.size() << " keywords to " << site;
    if (changed > 0)
        std::cout << ", changed " << changed;
    std::cout << '\n';
    // Any skipped keyword makes the exit kExitFailed, even though the other keywords were written.
    return adding.Skipped.empty() ? kExitOk : kExitFailed;
}

int CmdKeywordRemove(const TOptions& Options) {
    TSession session(Options);
    const std::string site = RequireSite(session, Options.Domain);
    TPositionStore& store = Positions(session);
    // Every keyword is found before any is removed: one the site lacks removes none.
    const std::vector<TKeyword> kept = store.Keywords({site});
    std::vector<std::string> removed;
    for (const std::string& text : Options.Keywords) {
        const TKeyword* keyword = nullptr;
        try {
            // A text that cannot be a keyword fails the whole command before anything is removed.
            keyword = KeptKeyword(kept, text);
        } catch (const EKeywordError& e) {
            throw TUsageError{site + ": " + e.what()};
        }
        if (!keyword)
            throw TUsageError{site + ": no keyword \"" + Trim(text) + "\""};
        // The stored text is the one removed, not the typed one, because the match is made by key.
        removed.push_back(keyword->Text);
    }
    // All the removals share one transaction.
    Writing(session, [&] {
        for (const std::string& keyword : removed)
            store.RemoveKeyword(site, keyword);
    });
    return kExitOk;
}

int CmdKeywordImport(const TOptions& Options) {
    TSession session(Options);
    const std::string site = RequireSite(session, Options.Domain);
    const std::vector<std::string> engines = ChosenEngines(session, Options.RankEngines);
    const std::optional<TSiteMatch> match = ChosenMatch(Options);
    // A file that cannot be read fails before anything is written.
    const std::vector<std::pair<int, std::string>> lines = KeywordLines(Options.File);
    std::vector<std::string> texts;
    for (const auto& line : lines)
        texts.push_back(line.second);
    TKeywordAdding adding;
    Writing(session, [&] {
        // Unlike keyword add, import never changes a kept keyword: every line goes to AddKeywords.
        adding = Positions(session).AddKeywords(
            site, texts, engines, match ? *match : TSiteMatch{TSiteMatch::smDomain, site});
    });
    // Each line was added or skipped, in order: a line is an added one when it reads as the
    // next added keyword (a later line of the same keyword would have been its duplicate).
    size_t added = 0;
    size_t skipped = 0;
    for (const auto& [number, text] : lines) {
        std::string trimmed;
        try {
            // A line that cannot be a keyword keeps an empty text, which matches no added keyword,
            // so it is reported as skipped.
            trimmed = TrimKeyword(text);
        } catch (const EKeywordError&) {
        }
        // For the lines a, b, a with Added [a, b] and one skipped message, the first two lines
        // match Added in turn, and the third finds Added used up and takes Skipped[0].
        if (added < adding.Added.size() && adding.Added[added] == trimmed) {
            ++added;
            continue;
        }
        // Using at makes a mismatch between the lines and the skipped messages throw out_of_range
        // instead of reading past the end.
        std::cerr << Options.File << " line " << number << ": " << adding.Skipped.at(skipped++)
                  << '\n';
    }
    std::cout << "added " << adding.Added.size() << " of " << lines.size() << " keywords to "
              << site << " (" << adding.Skipped.size() << " skipped)\n";
    return adding.Skipped.empty() ? kExitOk : kExitFailed;
}

int CmdKeywordList(const TOptions& Options) {
    TSession session(Options);
    std::vector<std::string> sites;
    // Without a domain option, the list covers every site.
    if (!Options.Domain.empty())
        sites.push_back(RequireSite(session, Options.Domain));
    const std::vector<TKeyword> keywords = Positions(session).Keywords(sites);
    if (Options.Format == "json") {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        // A keyword with no engines is written as null in JSON, and the grid below shows it as
        // "all".
        for (const TKeyword& keyword : keywords)
            list.push_back(
                {{"site", keyword.Site},
                 {"keyword", keyword.Text},
                 {"engines", keyword.Engines.empty() ? nlohmann::ordered_json()
                                                     : nlohmann::ordered_json(keyword.Engines)},
                 {"match", MatchName(keyword.Match.Kind)},
                 {"match_text", keyword.Match.Text}});
        std::cout << Dumped(list) << std::flush;
        return kExitOk;
    }
    TGrid grid{{"site", "keyword", "engines", "match"}};
    for (const TKeyword& keyword : keywords)
        grid.push_back({keyword.Site, keyword.Text,
                        keyword.Engines.empty() ? "all" : EnginesText(keyword.Engines),
                        MatchText(keyword.Match)});
    std::cout << (Options.Format == "csv" ? FormatCsv(grid) : FormatTable(grid)) << std::flush;
    return kExitOk;
}

int CmdRankHistory(const TOptions& Options) {
    TSession session(Options);
    const std::string site = RequireSite(session, Options.Domain);
    // ChosenEngines only checks --engine here and names that option in its error; its result is
    // dropped, and the lowered text goes to KeywordHistory directly.
    if (!Options.Engine.empty())
        ChosenEngines(session, Options.Engine, "--engine");
    TPositionStore& store = Positions(session);
    const TKeyword* keyword = nullptr;
    const std::vector<TKeyword> kept = store.Keywords({site});
    try {
        keyword = KeptKeyword(kept, Options.Keyword);
    } catch (const EKeywordError& e) {
        throw TUsageError{site + ": " + e.what()};
    }
    if (!keyword)
        throw TUsageError{site + ": no keyword \"" + Trim(Options.Keyword) + "\""};
    std::vector<TPositionRow> rows =
        store.KeywordHistory(site, keyword->Text, LowerAscii(Options.Engine));
    // The changes are counted per engine, each engine's rows by day.
    std::stable_sort(rows.begin(), rows.end(), [](const TPositionRow& A, const TPositionRow& B) {
        // Because the sort is stable and compares engines only, each engine keeps the store's
        // order of its rows, which TChangeTracker needs to be by day.
        return A.Engine < B.Engine;
    });
    std::vector<std::optional<int>> changes;
    // changes[i] belongs to rows[i]; the display order below is a separate list of indexes, so
    // that pairing holds.
    TChangeTracker tracker;
    for (const TPositionRow& row : rows)
        changes.push_back(tracker.Next(row));
    // By day, each day's engines in the order of their names; a table and CSV show the newest
    // day first, as history shows its rows.
    const bool json = Options.Format == "json";
    // The indexes start as 0, 1, 2 and so on, and are then sorted stably by day only, so rows of
    // the same day keep their engine order.
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t A, size_t B) {
        return json ? rows[A].Day < rows[B].Day : rows[A].Day > rows[B].Day;
    });
    if (json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const size_t i : order) {
            const TRankOutcome& outcome = rows[i].Outcome;
            list.push_back({{"date", rows[i].Day},
                            {"engine", rows[i].Engine},
                            {"outcome", OutcomeName(outcome.Kind)},
                            {"position", OrNull(PositionOf(outcome))},
                            {"depth", outcome.Depth},
                            {"change", OrNull(changes[i])},
                            {"url", OrNull(outcome.Url)},
                            {"reason", OrNull(outcome.Reason)},
                            {"top", outcome.Top}});
        }
        std::cout << Dumped(list) << std::flush;
        return kExitOk;
    }
    // Any format other than json or table is written as CSV here, and only the table signs its
    // rises.
    const bool table = Options.Format == "table";
    TGrid grid{{"date", "engine", "position", "change", "address"}};
    for (const size_t i : order) {
        const TRankOutcome& outcome = rows[i].Outcome;
        grid.push_back({rows[i].Day, rows[i].Engine, OutcomeText(outcome),
                        ChangeText(changes[i], table), outcome.Url});
    }
    std::cout << (table ? FormatTable(grid) : FormatCsv(grid)) << std::flush;
    return kExitOk;
}

void WriteRanks(TSession& Session, const TOptions& Options, TSheetWriter& AWriter) {
    AWriter.AddRow({"site", "keyword", "engine", "date", "position", "change", "outcome", "depth",
                    "address", "reason"});
    TChangeTracker tracker;
    // From the first day on, so that the first row of --from has its change.
    Positions(Session).ForEachPosition({}, Options.To, [&](const TPositionRow& ARow) {
        // Next runs for every row, including rows dropped before --from, so the tracker knows
        // their positions.
        const std::optional<int> change = tracker.Next(ARow);
        // Days are compared as strings against --from; an empty --from keeps every row.
        if (!Options.From.empty() && ARow.Day < Options.From)
            return;
        const TRankOutcome& outcome = ARow.Outcome;
        const std::optional<int> position = PositionOf(outcome);
        // A row without a position gets an empty position cell, and its change is written
        // unsigned, unlike the table of rank-history.
        AWriter.AddRow({ARow.Site, ARow.Keyword, ARow.Engine, ARow.Day,
                        position ? std::to_string(*position) : std::string(),
                        ChangeText(change, false), OutcomeName(outcome.Kind),
                        std::to_string(outcome.Depth), outcome.Url, outcome.Reason});
    });
}

} // namespace vesk::cli
