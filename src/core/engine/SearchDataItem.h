#pragma once
// The site record: one site's nine metrics with the change of eight of them, the time of its
// figures and its query state; and the table of the nine metric keys that configuration
// entries, work items, result lines, list columns, sort keys and history columns share.

#include <array>
#include <chrono>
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
std::string MetricText(int Value);

// The query states of a site; the state also indexes the picture of its list row.
enum TQueryState { qsRest = 0, qsRunning = 1, qsFailed = 2, qsFinished = 3 };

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

    int Baidu() const { return FBaidu; }
    void SetBaidu(int Value) { FBaidu = Value; }
    int BaiduI() const { return FBaiduI; }
    void SetBaiduI(int Value) { FBaiduI = Value; }
    int BaiduF() const { return FBaiduF; }
    void SetBaiduF(int Value) { FBaiduF = Value; }
    int BaiduFI() const { return FBaiduFI; }
    void SetBaiduFI(int Value) { FBaiduFI = Value; }
    int BaiduLast() const { return FBaiduLast; }
    void SetBaiduLast(int Value) { FBaiduLast = Value; }
    int BaiduLastI() const { return FBaiduLastI; }
    void SetBaiduLastI(int Value) { FBaiduLastI = Value; }
    int Google() const { return FGoogle; }
    void SetGoogle(int Value) { FGoogle = Value; }
    int GoogleI() const { return FGoogleI; }
    void SetGoogleI(int Value) { FGoogleI = Value; }
    int GoogleF() const { return FGoogleF; }
    void SetGoogleF(int Value) { FGoogleF = Value; }
    int GoogleFI() const { return FGoogleFI; }
    void SetGoogleFI(int Value) { FGoogleFI = Value; }
    int GooglePR() const { return FGooglePR; }
    void SetGooglePR(int Value) { FGooglePR = Value; }
    int Alexa() const { return FAlexa; }
    void SetAlexa(int Value) { FAlexa = Value; }
    int AlexaI() const { return FAlexaI; }
    void SetAlexaI(int Value) { FAlexaI = Value; }
    int Sogou() const { return FSogou; }
    void SetSogou(int Value) { FSogou = Value; }
    int SogouI() const { return FSogouI; }
    void SetSogouI(int Value) { FSogouI = Value; }
    int SogouF() const { return FSogouF; }
    void SetSogouF(int Value) { FSogouF = Value; }
    int SogouFI() const { return FSogouFI; }
    void SetSogouFI(int Value) { FSogouFI = Value; }
    // A TQueryState.
    int StateIndex() const { return FStateIndex; }
    void SetStateIndex(int Value) { FStateIndex = Value; }

    // Copies StateIndex, ID, WebSite, Time and the nine metrics; the change fields stay.
    void Assign(const TSearchDataItem& AItem);

private:
    friend const std::array<TMetric, 9>& Metrics();

    int FID = 0;
    std::string FWebSite;
    TDateTime FTime{};
    int FBaidu = 0;
    int FBaiduI = 0;
    int FBaiduF = 0;
    int FBaiduFI = 0;
    int FBaiduLast = 0;
    int FBaiduLastI = 0;
    int FGoogle = 0;
    int FGoogleI = 0;
    int FGoogleF = 0;
    int FGoogleFI = 0;
    int FGooglePR = 0;
    int FAlexa = 0;
    int FAlexaI = 0;
    int FSogou = 0;
    int FSogouI = 0;
    int FSogouF = 0;
    int FSogouFI = 0;
    int FStateIndex = 0;
};

// The engine check boxes, in the order a run queues their metrics.
enum TEngine { egBaidu, egGoogle, egGooglePR, egSogou, egAlexa };

// One metric key and everything that names or holds it.
struct TMetric {
    std::string_view Key;           // "baidu"; lookups ignore the case of a-z
    int Column;                     // column of the site list view (SiteListColumns)
    TEngine Engine;                 // the check box that brings it into a run
    std::string_view HistoryColumn; // column of the history table
    bool SmallerIsBetter;           // a rank: a fall counts as a gain (Alexa)
    int TSearchDataItem::*Field;
    int TSearchDataItem::*ChangeField; // nullptr for "googlepr"

    int Value(const TSearchDataItem& AItem) const { return AItem.*Field; }
    void SetValue(TSearchDataItem& AItem, int Value) const { AItem.*Field = Value; }
    bool HasChange() const { return ChangeField != nullptr; }
    // 0 for a metric without a change field.
    int Change(const TSearchDataItem& AItem) const { return HasChange() ? AItem.*ChangeField : 0; }
    // Ignored for a metric without a change field.
    void SetChange(TSearchDataItem& AItem, int Value) const {
        if (HasChange())
            AItem.*ChangeField = Value;
    }
};

// The nine metrics in merge order: baidu, baiduf, baidulast, google, googlef, googlepr, alexa,
// sogou, sogouf.
const std::array<TMetric, 9>& Metrics();
// The metric of a key (also a sort key: the case of a-z is ignored); nullptr for another text.
const TMetric* FindMetric(std::string_view AKey);

} // namespace vesk
