#include "core/team/SharedRun.h"

#include "core/pool/Synchronize.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <random>
#include <set>
#include <thread>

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

// Run ARun's items: all, ended, ended with a failure, and the machines that have claimed any.
TSharedRunLook CountItems(TPgConnection& AConnection, std::int64_t ARun) {
    const auto result = AConnection.Exec(
        "SELECT count(*), count(*) FILTER (WHERE state = 'ended'), "
        "count(*) FILTER (WHERE outcome = 'failed'), count(DISTINCT owner) FROM run_items "
        "WHERE run_id = $1",
        {std::to_string(ARun)});
    TSharedRunLook look;
    look.Run = ARun;
    look.Progress.Total = std::stoi(Text(result.get(), 0, 0));
    look.Progress.Done = std::stoi(Text(result.get(), 0, 1));
    look.Progress.Failed = std::stoi(Text(result.get(), 0, 2));
    look.Machines = std::stoi(Text(result.get(), 0, 3));
    return look;
}

// Every ended item of run ARun, in the run's order.
std::vector<TRunOutcome> ReadOutcomes(TPgConnection& AConnection, std::int64_t ARun) {
    const auto result = AConnection.Exec(
        "SELECT id, website, metric, outcome, COALESCE(figure, -1), COALESCE(reason, ''), " +
            PgMilliseconds("ended") +
            ", COALESCE(owner, '') FROM run_items WHERE run_id = $1 AND state = 'ended' ORDER BY "
            "id",
        {std::to_string(ARun)});
    std::vector<TRunOutcome> outcomes;
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        TRunOutcome outcome;
        outcome.Item = {std::stoll(Text(result.get(), i, 0)), Text(result.get(), i, 1),
                        Text(result.get(), i, 2)};
        outcome.Kind = OutcomeKind(Text(result.get(), i, 3));
        outcome.Figure = std::stoll(Text(result.get(), i, 4));
        outcome.Reason = Text(result.get(), i, 5);
        outcome.Time = InstantOf(Text(result.get(), i, 6));
        outcome.Owner = Text(result.get(), i, 7);
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

} // namespace

TSharedRun::TSharedRun(const std::string& AAddress, std::chrono::seconds ALease,
                       const std::string& ATimeZone)
    : FConnection(AAddress, ATimeZone), FOwner(OwnerName()), FLease(ALease) {}

bool TSharedRun::Join(const std::vector<std::pair<std::string, std::string>>& AItems,
                      const std::vector<std::string>& AMetrics) {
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
            } else if (!AItems.empty()) {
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
        "ORDER BY id LIMIT $5 FOR UPDATE SKIP LOCKED) RETURNING id, website, metric",
        {std::to_string(FRun), FOwner, std::to_string(FLease.count()), PgArray(AMetrics),
         std::to_string(ACount)});
    std::vector<TRunItem> items;
    for (int i = 0; i < PQntuples(result.get()); ++i)
        items.push_back({std::stoll(Text(result.get(), i, 0)), Text(result.get(), i, 1),
                         Text(result.get(), i, 2)});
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
    // A failure has no figure, the others no reason.
    std::vector<std::optional<std::string>> figures, reasons;
    for (const TRunOutcome& outcome : AOutcomes) {
        const bool failed = outcome.Kind == ocFailed;
        ids.push_back(std::to_string(outcome.Item.ID));
        kinds.emplace_back(OutcomeName(outcome.Kind));
        figures.push_back(failed ? std::nullopt : std::optional(std::to_string(outcome.Figure)));
        reasons.push_back(failed ? std::optional(outcome.Reason) : std::nullopt);
        times.push_back(PgInstant(outcome.Time));
    }
    const auto result = FConnection.Exec(
        "UPDATE run_items SET state = 'ended', outcome = o.outcome, figure = o.figure, "
        "reason = o.reason, ended = o.ended, lease_until = NULL FROM "
        "unnest($2::bigint[], $3::text[], $4::bigint[], $5::text[], $6::timestamptz[]) AS "
        "o(id, outcome, figure, reason, ended) WHERE run_items.id = o.id AND owner = $1 AND "
        "state = 'claimed' RETURNING run_items.id",
        {FOwner, PgArray(ids), PgArray(kinds), PgArray(figures), PgArray(reasons), PgArray(times)});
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
                      const std::function<void(const TRunProgress&)>& AProgress) {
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
    if (!ARun.Join(items, metrics))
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
                ARun.Renew(held);
                renewAt = now + ARun.Lease() / 3;
            }
            if (pending.size() <= static_cast<size_t>(kBacklog / 2)) {
                std::vector<int> indexes;
                std::set<std::pair<const TSearchDataItem*, const TMetric*>> chosen;
                const TDateTime claimedAt = Now();
                for (TRunItem& item :
                     ARun.Claim(metrics, kBacklog - static_cast<int>(pending.size()))) {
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
            }
            const bool idle = pending.empty() && !claimed;
            if (now >= progressAt || idle) {
                // Nothing left for this machine: what nobody can take ends the run.
                if (idle)
                    ARun.EndUntakeable();
                const TRunProgress progress = ARun.Progress();
                if (AProgress)
                    AProgress(progress);
                progressAt = now + std::chrono::seconds(1);
                if (idle && progress.Done == progress.Total)
                    break;
            }
            awaySince.reset();
        } catch (const EConnectionLost&) {
            // The queries go on; what they give waits for the database to come back.
            if (!awaySince)
                awaySince = now;
            else if (pending.empty() && now - *awaySince > kLongestOutage)
                throw;
        }
        // Until one of this machine's items ends; when it holds none, or the database is away,
        // a while before looking again whether the others have ended theirs or left some whose
        // lease has run out.
        const int endedBefore = ASearch.EndedItems();
        ServeUntil([&] { return ASearch.EndedItems() != endedBefore; }, awaySince ? 1000 : 200);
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
