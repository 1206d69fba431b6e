/*
 * Maps each TReportCaption and each metric index to a pair of English and Chinese words held in
 * constant tables, choosing one side by TReportLanguage. Failure reasons are passed through in
 * English or turned into Chinese by the core's wording table.
 */
#include "core/report/ReportCaptions.h"

#include "core/app/Wording.h"

#include <array>
#include <utility>

namespace vesk {

namespace {

using TWords = std::pair<std::string_view, std::string_view>; // English, Chinese

// Sized by rcCount and indexed by the enum value, so entries must stay in enum order. An entry
// left out would be an empty string_view.
constexpr std::array<TWords, rcCount> kCaptions{{
    {"Site report", "网站报告"},
    {"Period", "时段"},
    {"Made", "生成时间"},
    {"Program version", "程序版本"},
    {"Biggest gains and losses", "最大涨幅与跌幅"},
    {"Figures that gained most", "涨幅最大的数字"},
    {"Figures that lost most", "跌幅最大的数字"},
    {"Keywords that rose most", "排名上升最多的关键词"},
    {"Keywords that fell most", "排名下降最多的关键词"},
    {"No change in the period", "本时段没有变化"},
    {"Site", "网站"},
    {"Metric", "指标"},
    {"Latest", "最新"},
    {"First", "最早"},
    {"Change", "变化"},
    {"Keyword positions", "关键词排名"},
    {"Keyword", "关键词"},
    {"Engine", "搜索引擎"},
    {"Best", "最佳"},
    {"Failures", "失败的查询"},
    {"Day", "日期"},
    {"Query", "查询"},
    {"Reason", "原因"},
    {"No figures stored in the period", "本时段没有保存的数字"},
    {"No sites", "没有站点"},
    {"failed", "失败"},
    {"not in top ", "名外"},
}};

// By TMetric::Index.
constexpr std::array<TWords, 9> kMetricCaptions{{
    {"Baidu pages", "百度收录"},
    {"Baidu backlinks", "百度反向链接"},
    {"Baidu pages of the last day", "百度最近一天收录"},
    {"Google pages", "谷歌收录"},
    {"Google backlinks", "谷歌反向链接"},
    {"PageRank", "PR"},
    {"Alexa rank", "Alexa"},
    {"Sogou pages", "搜狗收录"},
    {"Sogou backlinks", "搜狗反向链接"},
}};

// Any language other than rlChinese gets the English side.
std::string_view In(const TWords& AWords, TReportLanguage ALanguage) {
    return ALanguage == rlChinese ? AWords.second : AWords.first;
}

} // namespace

std::string_view Caption(TReportCaption ACaption, TReportLanguage ALanguage) {
    return In(kCaptions[static_cast<size_t>(ACaption)], ALanguage);
}

std::string_view MetricCaption(const TMetric& AMetric, TReportLanguage ALanguage) {
    // Indexed by TMetric::Index, which must be below 9.
    return In(kMetricCaptions[static_cast<size_t>(AMetric.Index)], ALanguage);
}

std::string NotInTopText(int ADepth, TReportLanguage ALanguage) {
    const std::string caption(Caption(rcNotInTop, ALanguage));
    // The English caption ends in a space, so the depth follows it directly. The Chinese one takes
    // the depth in front.
    return ALanguage == rlChinese ? std::to_string(ADepth) + caption
                                  : caption + std::to_string(ADepth);
}

std::string ReasonText(const std::string& AReason, TReportLanguage ALanguage) {
    // English reasons are kept as stored.
    return ALanguage == rlChinese ? ChineseWording(AReason) : AReason;
}

} // namespace vesk
