#include "core/team/SharedRun.h"

#include "core/pool/Synchronize.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <tuple>

namespace vesk {

namespace {

// The items a machine holds at once: enough to keep its five workers busy while a paced host
// waits, few enough that the others find work until the end. It claims again once it holds
// half of them, so that the database sees one claim for every few items.
constexpr int kBacklog = 20;

// "host/pid/random": a restarted process never takes its predecessor's claims for its own.
std::string OwnerName() {
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    std::random_device random;
    return std::string(host) + "/" + std::to_string(::getpid()) + "/" +
           std::to_string(random() % 1000000);
}

std::string Text(pg_result* AResult, int ARow, int AColumn) {
    return PQgetvalue(AResult, ARow, AColumn);
}

const char* OutcomeName(TOutcome AKind) {
    switch (AKind) {
    case ocRead:
        return "read";
    case ocNoFigure:
        return "no figure";
    default:
        return "failed";
    }
}

TOutcome OutcomeKind(const std::string& AName) {
    return AName == "read" ? ocRead : AName == "no figure" ? ocNoFigure : ocFailed;
}

// Merges an outcome that another machine wrote into the site's record, as the end of the
// query would have merged it here, unless the record holds a later one of the metric.
void MergeOutcome(TSearchDataItem& ASite, const TRunOutcome& AOutcome) {
    const TMetric* metric = FindMetric(AOutcome.Item.Metric);
    if (!metric)
        return; // a metric of another version of the program
    if (const TMetricOutcome& current = metric->Outcome(ASite);
        current.Kind != ocNotQueried && current.Time > AOutcome.Time)
        return;
    TStringList values;
    values.Add("name=" + AOutcome.Item.Metric);
    int result = -1;
    if (AOutcome.Kind == ocFailed) {
        values.Add("error=" + AOutcome.Reason);
    } else {
        values.Add(AOutcome.Item.Metric + "=" + std::to_string(AOutcome.Figure));
        result = AOutcome.Kind == ocRead ? 1 : 0;
    }
    MergeResult(ASite, values, result, AOutcome.Time);
    ASite.SetTime(std::max(ASite.Time(), AOutcome.Time));
    if (result < 0)
        ASite.SetStateIndex(qsFailed);
    else if (ASite.StateIndex() != qsFailed)
        ASite.SetStateIndex(qsFinished);
}

// Run ARun's items: all, ended, ended with a failure (figures and keywords apart), the result
// pages read, and the machines that have claimed any.
TSharedRunLook CountItems(TPgConnection& AConnection, std::int64_t ARun) {
    const auto result = AConnection.Exec(
        "SELECT count(*) FILTER (WHERE NOT r), count(*) FILTER (WHERE NOT r AND state = "
        "'ended'), count(*) FILTER (WHERE NOT r AND outcome = 'failed'), count(*) FILTER (WHERE "
        "r), count(*) FILTER (WHERE r AND state = 'ended'), count(*) FILTER (WHERE r AND "
        "outcome = 'failed'), COALESCE(sum(pages), 0), count(DISTINCT owner) FROM (SELECT *, "
        "metric LIKE 'rank:%' AS r FROM run_items WHERE run_id = $1) i",
        {std::to_string(ARun)});
    const auto count = [&](int AColumn) { return std::stoi(Text(result.get(), 0, AColumn)); };
    TSharedRunLook look;
    look.Run = ARun;
    look.Progress.Total = count(0);
    look.Progress.Done = count(1);
    look.Progress.Failed = count(2);
    look.Progress.RankTotal = count(3);
    look.Progress.RankDone = count(4);
    look.Progress.RankFailed = count(5);
    look.Progress.PagesRead = count(6);
    look.Machines = count(7);
    return look;
}

// The columns of an item as Claim and ReadOutcomes select them, from the fourth on.
TRunItem ItemOf(pg_result* AResult, int ARow) {
    return {std::stoll(Text(AResult, ARow, 0)), Text(AResult, ARow, 1), Text(AResult, ARow, 2),
            Text(AResult, ARow, 3),
            TSiteMatch{MatchOfName(Text(AResult, ARow, 4)), Text(AResult, ARow, 5)}};
}

constexpr const char* kItemColumns = "id, website, metric, keyword, COALESCE(match_kind, ''), "
                                     "COALESCE(match_text, '')";

// Every ended item of run ARun, in the run's order.
std::vector<TRunOutcome> ReadOutcomes(TPgConnection& AConnection, std::int64_t ARun) {
    const auto result = AConnection.Exec(
        std::string("SELECT ") + kItemColumns +
            ", outcome, COALESCE(figure, -1), COALESCE(reason, ''), " + PgMilliseconds("ended") +
            ", COALESCE(owner, ''), COALESCE(position, 0), COALESCE(url, ''), "
            "COALESCE(depth, 0), COALESCE(pages, 0), COALESCE(top, '') FROM run_items WHERE "
            "run_id = $1 AND state = 'ended' ORDER BY id",
        {std::to_string(ARun)});
    std::vector<TRunOutcome> outcomes;
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        const auto text = [&](int AColumn) { return Text(result.get(), i, AColumn); };
        TRunOutcome outcome;
        outcome.Item = ItemOf(result.get(), i);
        outcome.Reason = text(8);
        outcome.Time = InstantOf(text(9));
        outcome.Owner = text(10);
        if (RankEngineOf(outcome.Item).empty()) {
            outcome.Kind = OutcomeKind(text(6));
            outcome.Figure = std::stoll(text(7));
        } else {
            outcome.Kind = ocNotQueried;
            outcome.Rank = {OutcomeOfName(text(6)), std::stoi(text(11)), text(12),
                            std::stoi(text(13)),    std::stoi(text(14)), outcome.Reason,
                            TopOf(text(15))};
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

} // namespace

std::string RankEngineOf(const TRunItem& AItem) {
    static const std::string prefix = RankArchiveName("");
    return AItem.Metric.starts_with(prefix) ? AItem.Metric.substr(prefix.size()) : "";
}

std::vector<TRunItem> RankItems(const std::vector<TKeyword>& AKeywords,
                                const std::vector<std::string>& AEngines) {
    std::vector<TRunItem> items;
    for (const TKeyword& keyword : AKeywords)
        for (const std::string& engine : keyword.Engines.empty() ? AEngines : keyword.Engines)
            items.push_back(
                {0, keyword.Site, RankArchiveName(engine), keyword.Text, keyword.Match});
    return items;
}

std::vector<TPositionSave> PositionSaves(const std::vector<TRunOutcome>& AOutcomes) {
    std::vector<TPositionSave> saves;
    for (const TRunOutcome& outcome : AOutcomes)
        if (const std::string engine = RankEngineOf(outcome.Item); !engine.empty())
            saves.push_back(
                {outcome.Item.Site, outcome.Item.Keyword, engine, outcome.Time, outcome.Rank});
    return saves;
}

TSharedRun::TSharedRun(const std::string& AAddress, std::chrono::seconds ALease,
                       const std::string& ATimeZone)
    : FConnection(AAddress, ATimeZone), FOwner(OwnerName()), FLease(ALease) {}

bool TSharedRun::Join(const std::vector<std::pair<std::string, std::string>>& AItems,
                      const std::vector<std::string>& AMetrics,
                      const std::vector<TRunItem>& ARankItems) {
    // A connection lost during the join (the server restarting) is made afresh and the join
    // done again: until it commits, nothing of it stays.
    for (int attempt = 1;; ++attempt) {
        try {
            TPgTransaction transaction(FConnection);
            // Two machines that start at once must make one run: the second waits for the
            // first's items and joins them.
            FConnection.Exec("LOCK TABLE runs IN SHARE ROW EXCLUSIVE MODE");
            // A run left unfinished on an earlier day is not joined: its figures would be
            // stored under today's date, and today's run would query only its leftovers.
            const auto open = FConnection.Exec(
                "SELECT id FROM runs r WHERE day = CURRENT_DATE AND EXISTS (SELECT 1 FROM "
                "run_items i WHERE i.run_id = r.id AND i.state <> 'ended') ORDER BY id DESC LIMIT "
                "1");
            FRun = 0;
            if (PQntuples(open.get()) > 0) {
                FRun = std::stoll(Text(open.get(), 0, 0));
            } else if (!AItems.empty() || !ARankItems.empty()) {
                // The figures of old runs are in the history; their items need not stay.
                FConnection.Exec("DELETE FROM runs WHERE started < now() - interval '30 days'");
                FRun = std::stoll(Text(
                    FConnection
                        .Exec("INSERT INTO runs (started_by) VALUES ($1) RETURNING id", {FOwner})
                        .get(),
                    0, 0));
                std::vector<std::string> sites;
                std::vector<std::string> metrics;
                for (const auto& [site, metric] : AItems) {
                    sites.push_back(site);
                    metrics.push_back(metric);
                }
                // The items are numbered in the given order, which the claims follow.
                FConnection.Exec("INSERT INTO run_items (run_id, website, metric) SELECT $1, "
                                 "website, metric FROM unnest($2::text[], $3::text[]) WITH "
                                 "ORDINALITY AS t(website, metric, n) ORDER BY n",
                                 {std::to_string(FRun), PgArray(sites), PgArray(metrics)});
                std::vector<std::string> rankSites, rankMetrics, keywords, kinds, texts;
                for (const TRunItem& item : ARankItems) {
                    rankSites.push_back(item.Site);
                    rankMetrics.push_back(item.Metric);
                    keywords.push_back(item.Keyword);
                    kinds.push_back(MatchName(item.Match.Kind));
                    texts.push_back(item.Match.Text);
                }
                // After the figures: a keyword's pages are several paced requests.
                FConnection.Exec(
                    "INSERT INTO run_items (run_id, website, metric, keyword, match_kind, "
                    "match_text) SELECT $1, website, metric, keyword, match_kind, match_text FROM "
                    "unnest($2::text[], $3::text[], $4::text[], $5::text[], $6::text[]) WITH "
                    "ORDINALITY AS t(website, metric, keyword, match_kind, match_text, n) ORDER "
                    "BY n",
                    {std::to_string(FRun), PgArray(rankSites), PgArray(rankMetrics),
                     PgArray(keywords), PgArray(kinds), PgArray(texts)});
            }
            if (FRun != 0)
                FConnection.Exec("INSERT INTO run_machines (run_id, owner, metrics) VALUES ($1, "
                                 "$2, $3::text[]) ON CONFLICT (run_id, owner) DO UPDATE SET "
                                 "metrics = EXCLUDED.metrics, seen = now()",
                                 {std::to_string(FRun), FOwner, PgArray(AMetrics)});
            transaction.Commit();
            return FRun != 0;
        } catch (const EConnectionLost&) {
            FRun = 0;
            if (attempt == 3)
                throw;
            std::this_thread::sleep_for(std::chrono::seconds(attempt));
        }
    }
}

std::vector<TRunItem> TSharedRun::Claim(const std::vector<std::string>& AMetrics, int ACount) {
    const auto result = FConnection.Exec(
        "UPDATE run_items SET state = 'claimed', owner = $2, claims = claims + 1, "
        "lease_until = now() + make_interval(secs => $3::double precision) WHERE id IN ("
        "SELECT id FROM run_items WHERE run_id = $1 AND metric = ANY($4::text[]) AND "
        "state <> 'ended' AND (state = 'queued' OR lease_until < now()) "
        "ORDER BY id LIMIT $5 FOR UPDATE SKIP LOCKED) RETURNING " +
            std::string(kItemColumns),
        {std::to_string(FRun), FOwner, std::to_string(FLease.count()), PgArray(AMetrics),
         std::to_string(ACount)});
    std::vector<TRunItem> items;
    for (int i = 0; i < PQntuples(result.get()); ++i)
        items.push_back(ItemOf(result.get(), i));
    std::sort(items.begin(), items.end(),
              [](const TRunItem& a, const TRunItem& b) { return a.ID < b.ID; });
    return items;
}

void TSharedRun::Renew(const std::vector<std::int64_t>& AIDs) {
    std::vector<std::string> ids;
    for (const std::int64_t id : AIDs)
        ids.push_back(std::to_string(id));
    FConnection.Exec(
        "WITH seen AS (UPDATE run_machines SET seen = now() WHERE run_id = $1 AND owner = $2) "
        "UPDATE run_items SET lease_until = now() + make_interval(secs => $3::double precision) "
        "WHERE run_id = $1 AND owner = $2 AND state = 'claimed' AND id = ANY($4::bigint[])",
        {std::to_string(FRun), FOwner, std::to_string(FLease.count()), PgArray(ids)});
}

int TSharedRun::EndUntakeable() {
    const auto result = FConnection.Exec(
        "UPDATE run_items i SET state = 'ended', outcome = 'failed', "
        "reason = 'no machine queried ' || i.metric, ended = now(), lease_until = NULL "
        "WHERE i.run_id = $1 AND i.state <> 'ended' AND (i.state = 'queued' OR i.lease_until < "
        "now()) AND EXISTS (SELECT 1 FROM runs r WHERE r.id = $1 AND r.started < now() - "
        "make_interval(secs => $2::double precision)) AND NOT EXISTS (SELECT 1 FROM "
        "run_machines m WHERE m.run_id = $1 AND m.seen > now() - make_interval(secs => "
        "$2::double precision) AND i.metric = ANY(m.metrics))",
        {std::to_string(FRun), std::to_string(FLease.count())});
    return std::stoi(PQcmdTuples(result.get()));
}

std::set<std::int64_t> TSharedRun::Finish(const std::vector<TRunOutcome>& AOutcomes) {
    std::vector<std::string> ids, kinds, times;
    // A failure has no figure, the others no reason; a figure has no position nor pages.
    std::vector<std::optional<std::string>> figures, reasons, positions, urls, depths, pages, tops;
    const auto text = [](bool AHas, const std::string& AText) {
        return AHas ? std::optional(AText) : std::nullopt;
    };
    for (const TRunOutcome& outcome : AOutcomes) {
        ids.push_back(std::to_string(outcome.Item.ID));
        times.push_back(PgInstant(outcome.Time));
        const bool rank = !RankEngineOf(outcome.Item).empty();
        const TRankOutcome& found = outcome.Rank;
        const bool failed = rank ? found.Kind == TRankOutcome::roFailed : outcome.Kind == ocFailed;
        kinds.push_back(rank ? OutcomeName(found.Kind) : OutcomeName(outcome.Kind));
        figures.push_back(text(!rank && !failed, std::to_string(outcome.Figure)));
        reasons.push_back(text(failed, rank ? found.Reason : outcome.Reason));
        const bool placed = rank && found.Kind == TRankOutcome::roFound;
        positions.push_back(text(placed, std::to_string(found.Position)));
        urls.push_back(text(placed, found.Url));
        depths.push_back(text(rank, std::to_string(found.Depth)));
        pages.push_back(text(rank, std::to_string(found.PagesRead)));
        tops.push_back(text(rank, TopText(found.Top)));
    }
    const auto result = FConnection.Exec(
        "UPDATE run_items SET state = 'ended', outcome = o.outcome, figure = o.figure, "
        "reason = o.reason, ended = o.ended, position = o.position, url = o.url, depth = "
        "o.depth, pages = o.pages, top = o.top, lease_until = NULL FROM unnest($2::bigint[], "
        "$3::text[], $4::bigint[], $5::text[], $6::timestamptz[], $7::integer[], $8::text[], "
        "$9::integer[], $10::integer[], $11::text[]) AS o(id, outcome, figure, reason, ended, "
        "position, url, depth, pages, top) WHERE run_items.id = o.id AND owner = $1 AND state = "
        "'claimed' RETURNING run_items.id",
        {FOwner, PgArray(ids), PgArray(kinds), PgArray(figures), PgArray(reasons), PgArray(times),
         PgArray(positions), PgArray(urls), PgArray(depths), PgArray(pages), PgArray(tops)});
    std::set<std::int64_t> written;
    for (int i = 0; i < PQntuples(result.get()); ++i)
        written.insert(std::stoll(Text(result.get(), i, 0)));
    return written;
}

TRunProgress TSharedRun::Progress() {
    return CountItems(FConnection, FRun).Progress;
}

std::vector<TRunOutcome> TSharedRun::Outcomes() {
    return ReadOutcomes(FConnection, FRun);
}

TRunProgress TakePart(TSearchDataFrame& ASearch, TSharedRun& ARun,
                      const std::function<void(const TRunProgress&)>& AProgress,
                      const std::optional<std::vector<TRunItem>>& ARankItems) {
    using Clock = std::chrono::steady_clock;
    // How long the database may stay away once this machine has nothing left to query.
    constexpr auto kLongestOutage = std::chrono::minutes(5);
    std::vector<std::string> metrics;
    std::vector<std::pair<std::string, std::string>> items;
    for (const TMetric& metric : Metrics())
        if (ASearch.Queries(metric))
            metrics.emplace_back(metric.Key);
    {
        auto lock = ASearch.Locked();
        for (int i = 0; i < ASearch.Count(); ++i)
            for (const std::string& metric : metrics)
                items.emplace_back(ASearch.GetItem(i)->WebSite(), metric);
    }
    if (ARankItems)
        for (const TRankDefinition& definition : ASearch.Config().RankDefinitions())
            metrics.push_back(RankArchiveName(definition.Name));
    if (!ARun.Join(items, metrics, ARankItems.value_or(std::vector<TRunItem>{})))
        return {};

    // The items this machine is querying, and since when.
    struct TPending {
        TRunItem Item;
        TSearchDataItemPtr Site;
        const TMetric* Metric;
        TDateTime Claimed;
    };
    std::vector<TPending> pending;
    // Outcomes of items ended here that the database has not taken yet.
    std::vector<TRunOutcome> unwritten;
    // The keyword items this machine is querying, by engine (as the definitions name it in
    // lower case), keyword and site match: what an ended rank query says of itself.
    std::multimap<std::tuple<std::string, std::string, int, std::string>, TRunItem> ranking;
    const auto rankKey = [](std::string AEngine, const std::string& AKeyword,
                            const TSiteMatch& AMatch) {
        std::transform(AEngine.begin(), AEngine.end(), AEngine.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return std::make_tuple(std::move(AEngine), AKeyword, static_cast<int>(AMatch.Kind),
                               AMatch.Text);
    };
    int ranksEnded = 0;
    // The handler already set (the frame's) hears of this machine's rank queries as before.
    const TRankEndEvent before = ASearch.OnRankEnd();
    ASearch.SetOnRankEnd([&](TSearchData* ASender, const TRankQueryEnd& AEnd) {
        if (before)
            before(ASender, AEnd);
        ++ranksEnded;
        const auto found =
            ranking.find(rankKey(AEnd.Query.Engine, AEnd.Query.Keyword, AEnd.Query.Site));
        if (found == ranking.end())
            return;
        TRunOutcome outcome;
        outcome.Item = std::move(found->second);
        outcome.Kind = ocNotQueried;
        outcome.Reason = AEnd.Outcome.Reason;
        outcome.Time = AEnd.Time;
        outcome.Owner = ARun.Owner();
        outcome.Rank = AEnd.Outcome;
        unwritten.push_back(std::move(outcome));
        ranking.erase(found);
    });
    struct TRestore {
        TSearchData& Search;
        const TRankEndEvent& Before;
        ~TRestore() { Search.SetOnRankEnd(Before); }
    } restore{ASearch, before};
    // The items whose outcome this machine wrote: its records hold them already.
    std::set<std::int64_t> ranHere;
    Clock::time_point renewAt = Clock::now() + ARun.Lease() / 3;
    Clock::time_point progressAt = Clock::now();
    // Since when the database cannot be reached; unset while it can.
    std::optional<Clock::time_point> awaySince;
    for (;;) {
        // An item has ended when its metric's outcome is newer than its claim.
        {
            auto lock = ASearch.Locked();
            std::erase_if(pending, [&](const TPending& APending) {
                const TMetricOutcome& outcome = APending.Metric->Outcome(*APending.Site);
                if (outcome.Kind == ocNotQueried || outcome.Time < APending.Claimed)
                    return false;
                unwritten.push_back(
                    {APending.Item, outcome.Kind,
                     outcome.Kind == ocFailed ? -1 : APending.Metric->Value(*APending.Site),
                     outcome.Reason, outcome.Time, ARun.Owner()});
                return true;
            });
        }
        const Clock::time_point now = Clock::now();
        bool claimed = false;
        try {
            if (!unwritten.empty()) {
                ranHere.merge(ARun.Finish(unwritten));
                unwritten.clear();
            }
            if (now >= renewAt) {
                std::vector<std::int64_t> held;
                for (const TPending& item : pending)
                    held.push_back(item.Item.ID);
                for (const auto& [key, item] : ranking)
                    held.push_back(item.ID);
                ARun.Renew(held);
                renewAt = now + ARun.Lease() / 3;
            }
            const size_t holding = pending.size() + ranking.size();
            if (holding <= static_cast<size_t>(kBacklog / 2)) {
                std::vector<int> indexes;
                std::set<std::pair<const TSearchDataItem*, const TMetric*>> chosen;
                std::vector<TRankQuery> ranks;
                const TDateTime claimedAt = Now();
                for (TRunItem& item : ARun.Claim(metrics, kBacklog - static_cast<int>(holding))) {
                    if (const std::string engine = RankEngineOf(item); !engine.empty()) {
                        ranks.push_back({engine, item.Keyword, item.Match, 0});
                        ranking.emplace(rankKey(engine, item.Keyword, item.Match), std::move(item));
                        continue;
                    }
                    int index = ASearch.IndexOf(item.Site);
                    if (index < 0)
                        index = ASearch.Add(item.Site);
                    const TSearchDataItemPtr site = ASearch.GetItem(index);
                    const TMetric* metric = FindMetric(item.Metric);
                    indexes.push_back(index);
                    chosen.emplace(site.get(), metric);
                    pending.push_back({std::move(item), site, metric, claimedAt});
                }
                if (!indexes.empty()) {
                    claimed = true;
                    std::sort(indexes.begin(), indexes.end());
                    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
                    ASearch.Queue(indexes,
                                  [&chosen](const TSearchDataItem& ASite, const TMetric& AMetric) {
                                      return chosen.count({&ASite, &AMetric}) > 0;
                                  });
                }
                if (!ranks.empty()) {
                    claimed = true;
                    ASearch.QueueRanks(ranks);
                }
            }
            const bool idle = pending.empty() && ranking.empty() && !claimed;
            if (now >= progressAt || idle) {
                // Nothing left for this machine: what nobody can take ends the run.
                if (idle)
                    ARun.EndUntakeable();
                const TRunProgress progress = ARun.Progress();
                if (AProgress)
                    AProgress(progress);
                progressAt = now + std::chrono::seconds(1);
                if (idle && progress.Done == progress.Total &&
                    progress.RankDone == progress.RankTotal)
                    break;
            }
            awaySince.reset();
        } catch (const EConnectionLost&) {
            // The queries go on; what they give waits for the database to come back.
            if (!awaySince)
                awaySince = now;
            else if (pending.empty() && ranking.empty() && now - *awaySince > kLongestOutage)
                throw;
        }
        // Until one of this machine's items ends; when it holds none, or the database is away,
        // a while before looking again whether the others have ended theirs or left some whose
        // lease has run out.
        const int endedBefore = ASearch.EndedItems();
        const int ranksBefore = ranksEnded;
        ServeUntil([&] { return ASearch.EndedItems() != endedBefore || ranksEnded != ranksBefore; },
                   awaySince ? 1000 : 200);
    }
    // Every item has ended: the idle workers need not wait out their time-out.
    ASearch.Stop();

    std::vector<TRunOutcome> others = ARun.Outcomes();
    std::erase_if(others,
                  [&](const TRunOutcome& AOutcome) { return ranHere.count(AOutcome.Item.ID) > 0; });
    MergeOutcomes(ASearch, others);
    return ARun.Progress();
}

void MergeOutcomes(TSearchData& ASearch, const std::vector<TRunOutcome>& AOutcomes) {
    for (const TRunOutcome& outcome : AOutcomes) {
        int index = ASearch.IndexOf(outcome.Item.Site);
        if (index < 0)
            index = ASearch.Add(outcome.Item.Site);
        auto lock = ASearch.Locked();
        MergeOutcome(*ASearch.GetItem(index), outcome);
    }
}

TSharedRunWatch::TSharedRunWatch(const std::string& AAddress) : FConnection(AAddress) {}

TSharedRunLook TSharedRunWatch::Look() {
    const auto latest = FConnection.Exec("SELECT id FROM runs WHERE started > now() - "
                                         "interval '1 day' ORDER BY id DESC LIMIT 1");
    if (PQntuples(latest.get()) == 0)
        return {};
    return CountItems(FConnection, std::stoll(Text(latest.get(), 0, 0)));
}

std::vector<TRunOutcome> TSharedRunWatch::Outcomes(std::int64_t ARun) {
    return ReadOutcomes(FConnection, ARun);
}

} // namespace vesk
