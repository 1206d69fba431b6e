/*
 * Converts rank outcomes, match kinds, engine lists and top-host lists to and from the column text
 * both stores keep, and builds a row from selected columns. It also holds the two operations
 * shared by every store, built only on its pure virtual members. Adding keywords reads the site's
 * kept keywords and inserts the new ones within one InTransaction call. Copying fills an empty
 * store with keywords first, then streams positions through in batches, then checks the counts on
 * both sides.
 */
#include "core/store/PositionStore.h"

#include "core/sql/DatabaseError.h"

namespace vesk {

std::optional<int> PositionOf(const TRankOutcome& AOutcome) {
    if (AOutcome.Kind != TRankOutcome::roFound)
        return std::nullopt;
    return AOutcome.Position;
}

// A previous position with a latest outcome of not found or failed still gives none, since
// PositionOf yields a value only for roFound.
std::optional<int> PositionChange(std::optional<int> APrevious, const TRankOutcome& ALatest) {
    const std::optional<int> latest = PositionOf(ALatest);
    if (!APrevious || !latest)
        return std::nullopt;
    return *APrevious - *latest;
}

// The break falls through to "failed", so roFailed and any value outside the three kinds all get
// the same name.
std::string OutcomeName(TRankOutcome::TKind AKind) {
    switch (AKind) {
    case TRankOutcome::roFound:
        return "found";
    case TRankOutcome::roNotFound:
        return "not found";
    case TRankOutcome::roFailed:
        break;
    }
    return "failed";
}

TRankOutcome::TKind OutcomeOfName(const std::string& AName) {
    if (AName == "found")
        return TRankOutcome::roFound;
    if (AName == "not found")
        return TRankOutcome::roNotFound;
    return TRankOutcome::roFailed;
}

std::string MatchName(TSiteMatch::TKind AKind) {
    switch (AKind) {
    case TSiteMatch::smHost:
        return "host";
    case TSiteMatch::smPrefix:
        return "prefix";
    case TSiteMatch::smDomain:
        break;
    }
    return "domain";
}

TSiteMatch::TKind MatchOfName(const std::string& AName) {
    if (AName == "host")
        return TSiteMatch::smHost;
    if (AName == "prefix")
        return TSiteMatch::smPrefix;
    return TSiteMatch::smDomain;
}

std::string EnginesText(const std::vector<std::string>& AEngines) {
    std::string text;
    for (const std::string& engine : AEngines)
        text += (text.empty() ? "" : ",") + engine;
    return text;
}

// Splits at each comma, keeping empty pieces between commas: "a,,b" gives "a", "", "b". Empty text
// gives no engines, and a trailing comma adds no empty piece.
std::vector<std::string> EnginesOf(const std::string& AText) {
    std::vector<std::string> engines;
    size_t start = 0;
    while (start < AText.size()) {
        const size_t comma = AText.find(',', start);
        const size_t end = comma == std::string::npos ? AText.size() : comma;
        engines.push_back(AText.substr(start, end - start));
        start = end + 1;
    }
    return engines;
}

// Each host is preceded by a line feed, not separated by one: {"a", ""} becomes "\na\n", and an
// empty list becomes empty text.
std::string TopText(const std::vector<std::string>& AHosts) {
    std::string text;
    for (const std::string& host : AHosts)
        text += '\n' + host;
    return text;
}

// Reads only what follows each line feed, so text before the first one is ignored. "\na\n" gives
// "a" and then "", the empty piece after the final line feed.
std::vector<std::string> TopOf(const std::string& AText) {
    std::vector<std::string> hosts;
    for (size_t at = AText.find('\n'); at != std::string::npos;) {
        const size_t next = AText.find('\n', at + 1);
        hosts.push_back(
            AText.substr(at + 1, (next == std::string::npos ? AText.size() : next) - at - 1));
        at = next;
    }
    return hosts;
}

// Column 4 is never read, since the time comes in as ATime. The position is parsed only for
// roFound, so its empty (NULL) text is never parsed for other outcomes. std::stoi throws on empty
// depth or pages-read text.
TPositionRow PositionRowOf(const std::function<std::string(int)>& AColumn, TDateTime ATime) {
    TPositionRow row{AColumn(0), AColumn(1), AColumn(2), AColumn(3), ATime, {}};
    TRankOutcome& outcome = row.Outcome;
    outcome.Kind = OutcomeOfName(AColumn(5));
    if (outcome.Kind == TRankOutcome::roFound)
        outcome.Position = std::stoi(AColumn(6));
    outcome.Url = AColumn(7);
    outcome.Depth = std::stoi(AColumn(8));
    outcome.PagesRead = std::stoi(AColumn(9));
    outcome.Reason = AColumn(10);
    outcome.Top = TopOf(AColumn(11));
    return row;
}

TKeywordAdding TPositionStore::AddKeywords(const std::string& ASite,
                                           const std::vector<std::string>& ANew,
                                           const std::vector<std::string>& AEngines,
                                           const TSiteMatch& AMatch) {
    // Reading the kept keywords and inserting run as one unit of work, so the keywords added are
    // decided against the same list that the insert then extends.
    TKeywordAdding adding;
    InTransaction([&] {
        std::vector<std::string> kept;
        for (const TKeyword& keyword : Keywords({ASite}))
            kept.push_back(keyword.Text);
        adding = vesk::AddKeywords(kept, ANew);
        InsertKeywords(ASite, adding.Added, AEngines, AMatch);
    });
    return adding;
}

void CopyPositions(TPositionStore& AFrom, TPositionStore& ATo, const std::string& AFromName,
                   const std::string& AToName) {
    // Refuses a target holding any keyword, so the later count comparison measures this copy
    // alone.
    if (ATo.KeywordCount() != 0)
        throw EDatabaseError(AToName + " holds keywords already: copy into an empty one");
    const std::vector<TKeyword> keywords = AFrom.Keywords();
    for (const TKeyword& keyword : keywords)
        ATo.InsertKeywords(keyword.Site, {keyword.Text}, keyword.Engines, keyword.Match);
    // Saved in batches, so that a copy of millions of rows never holds them all.
    constexpr size_t kBatch = 5000;
    std::vector<TPositionSave> batch;
    std::int64_t read = 0;
    // Empty bounds take every day of the source.
    AFrom.ForEachPosition({}, {}, [&](const TPositionRow& ARow) {
        batch.push_back({ARow.Site, ARow.Keyword, ARow.Engine, ARow.Time, ARow.Outcome});
        ++read;
        if (batch.size() == kBatch) {
            ATo.SavePositions(batch);
            batch.clear();
        }
    });
    // Flushes the last partial batch, which is empty when the row count is a multiple of 5000.
    ATo.SavePositions(batch);
    const auto expected = static_cast<std::int64_t>(keywords.size());
    const std::int64_t stored = ATo.KeywordCount();
    const std::int64_t positions = AFrom.PositionCount();
    const std::int64_t storedPositions = ATo.PositionCount();
    // A stored count below the source's also catches saves the target dropped or merged into one
    // row. The throw leaves undoing to the caller's transaction.
    if (stored != expected || read != positions || storedPositions != positions)
        throw EDatabaseError(AFromName + " holds " + std::to_string(expected) + " keywords and " +
                             std::to_string(positions) + " positions, " + std::to_string(read) +
                             " positions were read, and " + std::to_string(stored) +
                             " keywords and " + std::to_string(storedPositions) +
                             " positions stored in " + AToName + ": nothing is copied");
}

} // namespace vesk
