/*
 * Converts between TDateTime and its text forms, formats metric cells, copies site records, and
 * holds the nine-row metric table with the lookups over it. Metrics() builds its table once as a
 * function-local static; TakeStoredFigures and FindMetric walk it in table order. Each row's Index
 * must equal its position, since TMetric::Outcome indexes a record's outcome array by it.
 */
#include "core/engine/SearchDataItem.h"

#include "core/app/Helpers.h"

#include <cstdio>
#include <ctime>

namespace vesk {

TDateTime Now() {
    // Flooring drops the clock's sub-millisecond part so the value fits TDateTime exactly.
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

std::string DateText(TDateTime Value) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(Value));
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[64];
    // Midnight also needs zero milliseconds: 00:00:00.500 prints the full form with "00:00:00",
    // not the date alone.
    const bool midnight =
        local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0 &&
        Value.time_since_epoch() % std::chrono::seconds(1) == std::chrono::milliseconds(0);
    if (midnight)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

bool TryStrToDateTime(const std::string& Text, TDateTime& Value) {
    // Fields start at zero, so the date-only form reads as local midnight.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0, used = 0;
    const char* text = Text.c_str();
    // %n stores how many characters were consumed; anything left over after a form rejects that
    // form.
    const auto whole = [&] { return static_cast<size_t>(used) == Text.size(); };
    // "yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss" or the stored form with exactly three millisecond
    // digits, "yyyy-mm-dd hh:nn:ss.zzz".
    const bool read =
        (std::sscanf(text, "%4d-%2d-%2d%n", &year, &month, &day, &used) == 3 && whole()) ||
        (std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                     &second, &used) == 6 &&
         whole()) ||
        (std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d.%3d%n", &year, &month, &day, &hour, &minute,
                     &second, &millis, &used) == 7 &&
         whole() && Text.size() - Text.rfind('.') == 4);
    // %d accepts a sign, so negative time fields are refused here.
    if (!read || hour < 0 || minute < 0 || second < 0 || millis < 0)
        return false;
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies to that local time.
    local.tm_isdst = -1;
    // A copy is kept because mktime rewrites local with its normalised fields.
    const std::tm wanted = local;
    const std::time_t seconds = std::mktime(&local);
    // mktime normalises out-of-range fields (a 30 February); such text is no date.
    if (seconds == static_cast<std::time_t>(-1) || local.tm_year != wanted.tm_year ||
        local.tm_mon != wanted.tm_mon || local.tm_mday != wanted.tm_mday ||
        local.tm_hour != wanted.tm_hour || local.tm_min != wanted.tm_min ||
        local.tm_sec != wanted.tm_sec)
        return false;
    // Whole seconds from mktime plus the parsed milliseconds; Value changes only on this path.
    Value = std::chrono::time_point_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::from_time_t(seconds)) +
            std::chrono::milliseconds(millis);
    return true;
}

std::string MetricText(std::int64_t Value) {
    return Value == -1 ? std::string("-") : std::to_string(Value);
}

// The change fields (the ones ending in I) are not copied, so the target keeps its own changes.
void TSearchDataItem::Assign(const TSearchDataItem& AItem) {
    FStateIndex = AItem.FStateIndex;
    FID = AItem.FID;
    FWebSite = AItem.FWebSite;
    FTime = AItem.FTime;
    FBaidu = AItem.FBaidu;
    FBaiduF = AItem.FBaiduF;
    FBaiduLast = AItem.FBaiduLast;
    FGoogle = AItem.FGoogle;
    FGoogleF = AItem.FGoogleF;
    FGooglePR = AItem.FGooglePR;
    FAlexa = AItem.FAlexa;
    FSogou = AItem.FSogou;
    FSogouF = AItem.FSogouF;
    FOutcomes = AItem.FOutcomes;
}

const std::array<TMetric, 9>& Metrics() {
    using T = TSearchDataItem;
    // Each row: index, key, list column, engine, history column, whether smaller is better, figure
    // field, change field; "googlepr" alone has no change field.
    static const std::array<TMetric, 9> table{{
        {0, "baidu", 4, egBaidu, "Baidu", false, &T::FBaidu, &T::FBaiduI},
        {1, "baiduf", 5, egBaidu, "BaiduF", false, &T::FBaiduF, &T::FBaiduFI},
        {2, "baidulast", 8, egBaidu, "BaiduZj", false, &T::FBaiduLast, &T::FBaiduLastI},
        {3, "google", 6, egGoogle, "Google", false, &T::FGoogle, &T::FGoogleI},
        {4, "googlef", 7, egGoogle, "GoogleF", false, &T::FGoogleF, &T::FGoogleFI},
        {5, "googlepr", 9, egGooglePR, "GooglePR", false, &T::FGooglePR, nullptr},
        {6, "alexa", 10, egAlexa, "Alexa", true, &T::FAlexa, &T::FAlexaI},
        {7, "sogou", 11, egSogou, "Sogou", false, &T::FSogou, &T::FSogouI},
        {8, "sogouf", 12, egSogou, "SogouF", false, &T::FSogouF, &T::FSogouFI},
    }};
    return table;
}

std::string TMetricOutcome::FailureText() const {
    // An empty StoredDay marks a failure since start-up, shown as the bare reason.
    return StoredDay.empty() ? Reason : "failed on " + StoredDay + ": " + Reason;
}

void TakeStoredFigures(TSearchDataItem& ASite, const TSearchDataItem& AStored) {
    // Only observed outcomes (read or no figure) replace Stored; a failed or unqueried metric
    // keeps the site's earlier Stored.
    for (const TMetric& metric : Metrics())
        if (metric.Outcome(AStored).Observed())
            metric.Outcome(ASite).Stored = metric.Value(AStored);
}

const TMetric* FindMetric(std::string_view AKey) {
    // Keys are compared through SameText; the first matching row is returned, nullptr when none
    // matches.
    for (const TMetric& metric : Metrics())
        if (SameText(std::string(metric.Key), std::string(AKey)))
            return &metric;
    return nullptr;
}

} // namespace vesk
