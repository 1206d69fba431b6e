#pragma once
// The site record: one site's nine metrics with the change of eight of them, the time of its
// figures and its query state; and the table of the nine metric keys that configuration
// entries, work items, result lines, list columns, sort keys and history columns share.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// A local date-time with millisecond precision, kept as an instant; text forms render it in
// the local time zone. The zero value (the epoch) is the time of a new record.
using TDateTime = std::chrono::sys_time<std::chrono::milliseconds>;

TDateTime Now();

// The date text of the lists and the history store: "yyyy-mm-dd hh:nn:ss" in local time, or
// "yyyy-mm-dd" alone when the value is exactly midnight. Milliseconds are not shown.
std::string DateText(TDateTime Value);
// Reads either form of DateText back, and the history store's form with milliseconds
// ("yyyy-mm-dd hh:nn:ss.zzz"); false (Value untouched) for any other text.
bool TryStrToDateTime(const std::string& Text, TDateTime& Value);

// A metric's cell text: "-" for -1 (no value), the decimal figure otherwise.
std::string MetricText(std::int64_t Value);

// The query states of a site; the state also indexes the picture of its list row. A site is
// stopped when a stop dropped queries of it that had not begun.
enum TQueryState { qsRest = 0, qsRunning = 1, qsFailed = 2, qsFinished = 3, qsStopped = 4 };

// What the latest query of one metric since start-up gave.
enum TOutcome {
    ocNotQueried, // no query ended since start-up: the figure is the latest stored one
    ocRead,       // the page gave the figure
    ocNoFigure,   // the page did not hold the expected text: the figure is 0
    ocFailed,     // the query failed; the figure is still the latest known one
};

struct TMetricOutcome {
    TOutcome Kind = ocNotQueried;
    // For ocFailed: one short line that tells the user why ("HTTP 404", "blocked: <address>").
    std::string Reason;
    // When the query ended; zero while not queried.
    TDateTime Time{};
    // The change field holds the change against an earlier known figure. False while the
    // metric has no earlier figure: the figure is then shown alone.
    bool HasChange = false;
    // The figure changes are measured against: the latest stored one, as the first query since
    // start-up (or since the figures were stored) found it, however often the site is queried
    // again before it is stored. None until then.
    std::optional<std::int64_t> Stored;
    // For ocFailed of a query of an earlier run, as the history keeps it: the day it failed on
    // ("yyyy-mm-dd"); empty for a failure since start-up.
    std::string StoredDay;
    // While the site list compares with a chosen day (CompareList): the figure stored on or
    // before that day, -1 where there is none. None while changes are measured against Stored.
    std::optional<std::int64_t> ComparedWith;

    // Today's figure, that is: an observation that may be stored under its day.
    bool Observed() const { return Kind == ocRead || Kind == ocNoFigure; }
    // A failure since start-up, which a save keeps in the history.
    bool FailedNow() const { return Kind == ocFailed && StoredDay.empty(); }
    // What a failed query's tip and vesk-cli's reason say: the reason, after the day it failed
    // on for an earlier run's failure ("failed on 2026-01-05: HTTP 404").
    std::string FailureText() const;
};

struct TMetric;

// A metric of -1 has no value. Records are shared between lists through std::shared_ptr;
// fields are guarded by the lock of the site list that holds the record (merges and main-thread
// readers take it).
class TSearchDataItem {
public:
    int ID() const { return FID; }
    void SetID(int Value) { FID = Value; }
    std::string WebSite() const { return FWebSite; }
    void SetWebSite(const std::string& Value) { FWebSite = Value; }
    TDateTime Time() const { return FTime; }
    void SetTime(TDateTime Value) { FTime = Value; }

    std::int64_t Baidu() const { return FBaidu; }
    void SetBaidu(std::int64_t Value) { FBaidu = Value; }
    std::int64_t BaiduI() const { return FBaiduI; }
    void SetBaiduI(std::int64_t Value) { FBaiduI = Value; }
    std::int64_t BaiduF() const { return FBaiduF; }
    void SetBaiduF(std::int64_t Value) { FBaiduF = Value; }
    std::int64_t BaiduFI() const { return FBaiduFI; }
    void SetBaiduFI(std::int64_t Value) { FBaiduFI = Value; }
    std::int64_t BaiduLast() const { return FBaiduLast; }
    void SetBaiduLast(std::int64_t Value) { FBaiduLast = Value; }
    std::int64_t BaiduLastI() const { return FBaiduLastI; }
    void SetBaiduLastI(std::int64_t Value) { FBaiduLastI = Value; }
    std::int64_t Google() const { return FGoogle; }
    void SetGoogle(std::int64_t Value) { FGoogle = Value; }
    std::int64_t GoogleI() const { return FGoogleI; }
    void SetGoogleI(std::int64_t Value) { FGoogleI = Value; }
    std::int64_t GoogleF() const { return FGoogleF; }
    void SetGoogleF(std::int64_t Value) { FGoogleF = Value; }
    std::int64_t GoogleFI() const { return FGoogleFI; }
    void SetGoogleFI(std::int64_t Value) { FGoogleFI = Value; }
    std::int64_t GooglePR() const { return FGooglePR; }
    void SetGooglePR(std::int64_t Value) { FGooglePR = Value; }
    std::int64_t Alexa() const { return FAlexa; }
    void SetAlexa(std::int64_t Value) { FAlexa = Value; }
    std::int64_t AlexaI() const { return FAlexaI; }
    void SetAlexaI(std::int64_t Value) { FAlexaI = Value; }
    std::int64_t Sogou() const { return FSogou; }
    void SetSogou(std::int64_t Value) { FSogou = Value; }
    std::int64_t SogouI() const { return FSogouI; }
    void SetSogouI(std::int64_t Value) { FSogouI = Value; }
    std::int64_t SogouF() const { return FSogouF; }
    void SetSogouF(std::int64_t Value) { FSogouF = Value; }
    std::int64_t SogouFI() const { return FSogouFI; }
    void SetSogouFI(std::int64_t Value) { FSogouFI = Value; }
    // A TQueryState.
    int StateIndex() const { return FStateIndex; }
    void SetStateIndex(int Value) { FStateIndex = Value; }

    // Copies StateIndex, ID, WebSite, Time, the nine metrics and their outcomes; the change
    // fields stay.
    void Assign(const TSearchDataItem& AItem);

private:
    friend const std::array<TMetric, 9>& Metrics();
    friend struct TMetric;

    int FID = 0;
    std::string FWebSite;
    TDateTime FTime{};
    std::int64_t FBaidu = 0;
    std::int64_t FBaiduI = 0;
    std::int64_t FBaiduF = 0;
    std::int64_t FBaiduFI = 0;
    std::int64_t FBaiduLast = 0;
    std::int64_t FBaiduLastI = 0;
    std::int64_t FGoogle = 0;
    std::int64_t FGoogleI = 0;
    std::int64_t FGoogleF = 0;
    std::int64_t FGoogleFI = 0;
    std::int64_t FGooglePR = 0;
    std::int64_t FAlexa = 0;
    std::int64_t FAlexaI = 0;
    std::int64_t FSogou = 0;
    std::int64_t FSogouI = 0;
    std::int64_t FSogouF = 0;
    std::int64_t FSogouFI = 0;
    int FStateIndex = 0;
    // By TMetric::Index.
    std::array<TMetricOutcome, 9> FOutcomes{};
};

// The engine check boxes, in the order a run queues their metrics.
enum TEngine { egBaidu, egGoogle, egGooglePR, egSogou, egAlexa };

// One metric key and everything that names or holds it.
struct TMetric {
    int Index;                      // position in Metrics()
    std::string_view Key;           // "baidu"; lookups ignore the case of a-z
    int Column;                     // column of the site list view (SiteListColumns)
    TEngine Engine;                 // the check box that brings it into a run
    std::string_view HistoryColumn; // column of the history table
    bool SmallerIsBetter;           // a rank: a fall counts as a gain (Alexa)
    std::int64_t TSearchDataItem::*Field;
    std::int64_t TSearchDataItem::*ChangeField; // nullptr for "googlepr"

    std::int64_t Value(const TSearchDataItem& AItem) const { return AItem.*Field; }
    void SetValue(TSearchDataItem& AItem, std::int64_t Value) const { AItem.*Field = Value; }
    bool HasChange() const { return ChangeField != nullptr; }
    // 0 for a metric without a change field.
    std::int64_t Change(const TSearchDataItem& AItem) const {
        return HasChange() ? AItem.*ChangeField : 0;
    }
    // Ignored for a metric without a change field.
    void SetChange(TSearchDataItem& AItem, std::int64_t Value) const {
        if (HasChange())
            AItem.*ChangeField = Value;
    }
    const TMetricOutcome& Outcome(const TSearchDataItem& AItem) const {
        return AItem.FOutcomes[static_cast<size_t>(Index)];
    }
    TMetricOutcome& Outcome(TSearchDataItem& AItem) const {
        return AItem.FOutcomes[static_cast<size_t>(Index)];
    }
    // Whether the change field says something: the metric has one, a query since start-up read
    // its figure, and an earlier known figure was there to compare with.
    bool KnownChange(const TSearchDataItem& AItem) const {
        const TMetricOutcome& outcome = Outcome(AItem);
        return HasChange() && outcome.Observed() && outcome.HasChange && Value(AItem) != -1;
    }
    // The change the site list shows: against ComparedWith while the list compares with a chosen
    // day (known when both figures are), else the known change.
    std::optional<std::int64_t> ShownChange(const TSearchDataItem& AItem) const {
        if (const std::optional<std::int64_t> before = Outcome(AItem).ComparedWith) {
            if (!HasChange() || *before == -1 || Value(AItem) == -1)
                return std::nullopt;
            return Value(AItem) - *before;
        }
        return KnownChange(AItem) ? std::optional(Change(AItem)) : std::nullopt;
    }
};

// After AStored's figures went into the history: each figure it observed is the one that later
// queries of ASite measure their change against.
void TakeStoredFigures(TSearchDataItem& ASite, const TSearchDataItem& AStored);

// The nine metrics in merge order: baidu, baiduf, baidulast, google, googlef, googlepr, alexa,
// sogou, sogouf.
const std::array<TMetric, 9>& Metrics();
// The metric of a key (also a sort key: the case of a-z is ignored); nullptr for another text.
const TMetric* FindMetric(std::string_view AKey);

} // namespace vesk
