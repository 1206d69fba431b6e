/*
 * Renders a TReport as one HTML page with inline CSS and inline SVG charts, and writes it to a
 * file. ReportHtml writes the header, then a summary built from BiggestMoves, then one SiteBlock
 * per site. SiteBlock writes a metric card with a chart for each metric, then a positions table
 * and a failures table when they have rows. Captions come from ReportCaptions in the chosen
 * language. Cell escapes each table cell's text. WriteReportFile writes to a temporary name and
 * renames it onto the target.
 */
#include "core/report/ReportHtml.h"

#include "core/app/Helpers.h"
#include "core/engine/DataBase.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

namespace vesk {

namespace {

// Narrow screens: the tables scroll sideways inside their box and the metric cards flow into one
// column; the charts take their card's width. Print: A4, the colours kept, a site's block and a
// card not split across pages where they fit on one.
constexpr const char* kStyle = R"(
*{box-sizing:border-box}
body{font-family:"Noto Sans","WenQuanYi Micro Hei","Microsoft YaHei",Arial,sans-serif;color:#202124;
background:#fff;margin:0 auto;max-width:1000px;padding:12px;line-height:1.4;
-webkit-print-color-adjust:exact;print-color-adjust:exact}
header{border-bottom:3px solid #1a73e8;margin-bottom:12px}
h1{font-size:1.5em;margin:0 0 4px}
h2{font-size:1.2em;margin:16px 0 8px;break-after:avoid;page-break-after:avoid}
h3{font-size:1em;margin:12px 0 6px;break-after:avoid;page-break-after:avoid}
header p{margin:2px 0;color:#5f6368}
.period{font-weight:bold;color:#202124}
.scroll{overflow-x:auto;-webkit-overflow-scrolling:touch;max-width:100%}
table{border-collapse:collapse;min-width:100%;font-size:.9em}
th,td{padding:4px 8px;border-bottom:1px solid #e0e0e0;text-align:left;white-space:nowrap}
th{background:#f1f3f4}
td.n{text-align:right;font-variant-numeric:tabular-nums}
td.reason{white-space:normal;min-width:12em}
.site{border-top:1px solid #dadce0;margin-top:16px;break-inside:avoid;page-break-inside:avoid}
.metrics{display:grid;grid-template-columns:repeat(auto-fill,minmax(230px,1fr));gap:8px}
.metric{border:1px solid #e0e0e0;border-radius:6px;padding:6px 8px;break-inside:avoid;
page-break-inside:avoid}
.metric h4{margin:0;font-size:.85em;color:#5f6368;font-weight:normal}
.figure{margin:2px 0;font-size:1.1em;font-weight:bold}
.first{margin:0;font-size:.8em;color:#5f6368}
.up{color:#137333}
.down{color:#c5221f}
.none{color:#5f6368;font-style:italic}
svg.chart{display:block;width:100%;height:auto;margin-top:4px}
.chart .frame{fill:#fafafa;stroke:#e0e0e0}
.chart .line{fill:none;stroke:#1a73e8;stroke-width:1.5}
.chart .pt{fill:#1a73e8}
.chart .fail path{stroke:#c5221f;stroke-width:2}
@page{size:A4;margin:12mm}
@media print{body{max-width:none;padding:0}.scroll{overflow:visible}
.metrics{grid-template-columns:repeat(3,1fr)}}
)";

// Sizes in SVG user units of the chart's viewBox. The CSS scales the chart to its card's width.
constexpr double kChartWidth = 300;
constexpr double kChartHeight = 70;
constexpr double kChartPad = 8;

// A coordinate of a chart, one decimal.
std::string Coordinate(double AValue) {
    // One decimal keeps the coordinates short and stable in the markup.
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", AValue);
    return text;
}

std::string Label(TReportCaption ACaption, TReportLanguage ALanguage) {
    // Chinese takes a full-width colon with no space after it.
    return std::string(Caption(ACaption, ALanguage)) + (ALanguage == rlChinese ? "：" : ": ");
}

// Only the text is escaped. The class is placed as given, and callers pass fixed class names.
std::string Cell(const std::string& AText, const std::string& AClass = {}) {
    return (AClass.empty() ? "<td>" : "<td class=\"" + AClass + "\">") + HtmlEscape(AText) +
           "</td>";
}

std::string HeadRow(std::initializer_list<TReportCaption> ACaptions, TReportLanguage ALanguage) {
    std::string row = "<thead><tr>";
    for (const TReportCaption caption : ACaptions)
        row += "<th>" + HtmlEscape(std::string(Caption(caption, ALanguage))) + "</th>";
    return row + "</tr></thead>";
}

// "up" for a gain, "down" for a loss, empty for neither.
std::string MoveClass(double AScore) {
    return AScore > 0 ? "up" : AScore < 0 ? "down" : "";
}

// The sign is flipped for smaller-is-better metrics, so the colour follows gain or loss rather
// than the raw direction. A metric without a change gets 0 and no colour.
double FigureScore(const TReportMetric& AMetric) {
    const std::optional<std::int64_t> change = AMetric.Change();
    if (!change)
        return 0;
    return static_cast<double>(AMetric.Metric->SmallerIsBetter ? -*change : *change);
}

// The latest figure with its change over the period, as the site list writes a figure.
std::string LatestFigureText(const TReportMetric& AMetric) {
    return GroupThousands(FigureText(*AMetric.Metric, AMetric.Last(), AMetric.Change()));
}

std::string PositionText(const TReportPosition& APosition, TReportLanguage ALanguage) {
    // A found keyword shows its place, with an arrow when a change exists. A keyword not found
    // shows the search depth. A failed one, or any other kind, falls through to the "failed"
    // caption.
    switch (APosition.Latest.Kind) {
    case TRankOutcome::roFound: {
        const std::optional<int> change = APosition.Change();
        return change ? ArrowText(APosition.Latest.Position, *change, *change >= 0, true)
                      : std::to_string(APosition.Latest.Position);
    }
    case TRankOutcome::roNotFound:
        return NotInTopText(APosition.Latest.Depth, ALanguage);
    case TRankOutcome::roFailed:
        break;
    }
    return std::string(Caption(rcFailed, ALanguage));
}

std::string OptionalPlace(const std::optional<int>& APlace) {
    return APlace ? std::to_string(*APlace) : "-";
}

// One metric's figures over the period: a point per stored row with a figure, placed by its day
// in the period, joined by a line that a row without a figure breaks; the failure kept for the
// period as a cross at the bottom on its day.
std::string ChartSvg(const TReport& AReport, const TReportMetric& AMetric,
                     TReportLanguage ALanguage) {
    // The x position is linear in days from From. Example: a 30-day span gives width 284, and a
    // day 15 days in lands at 8 + 142 = 150. A one-day period puts every point in the middle.
    const int span = DaysBetween(AReport.From, AReport.To);
    const double width = kChartWidth - 2 * kChartPad;
    // The extra pad below the plot (y 54 to 70) leaves a strip for the failure cross at y 58 to
    // 66, clear of the line.
    const double height = kChartHeight - 3 * kChartPad;
    const auto x = [&](const std::string& ADay) {
        return kChartPad + (span > 0 ? width * DaysBetween(AReport.From, ADay) / span : width / 2);
    };
    // The range covers only points with figures. any tells the first such point to seed both
    // bounds.
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    bool any = false;
    for (const TReportPoint& point : AMetric.Points)
        if (point.Figure != -1) {
            lowest = any ? std::min(lowest, point.Figure) : point.Figure;
            highest = any ? std::max(highest, point.Figure) : point.Figure;
            any = true;
        }
    const auto y = [&](std::int64_t AFigure) {
        // Larger figures are always drawn higher, so the highest is at y 8 and the lowest at y 54,
        // whatever SmallerIsBetter says. A flat series, or a single figure, sits at the middle, y
        // 31.
        const double share = highest > lowest ? static_cast<double>(AFigure - lowest) /
                                                    static_cast<double>(highest - lowest)
                                              : 0.5;
        return kChartPad + height * (1 - share);
    };

    const std::string name(MetricCaption(*AMetric.Metric, ALanguage));
    std::string svg = "<svg class=\"chart\" viewBox=\"0 0 " + Coordinate(kChartWidth) + " " +
                      Coordinate(kChartHeight) + "\" role=\"img\" data-metric=\"" +
                      std::string(AMetric.Metric->Key) + "\"><title>" + HtmlEscape(name) +
                      "</title><rect class=\"frame\" x=\"0.5\" "
                      "y=\"0.5\" width=\"" +
                      Coordinate(kChartWidth - 1) + "\" height=\"" + Coordinate(kChartHeight - 1) +
                      "\"/>";
    std::string line;
    std::string points;
    // A polyline needs two points, which the space shows. A lone point keeps only its circle.
    const auto endLine = [&] {
        if (line.find(' ') != std::string::npos)
            svg += "<polyline class=\"line\" points=\"" + line + "\"/>";
        line.clear();
    };
    for (const TReportPoint& point : AMetric.Points) {
        // A -1 point ends the current line, so the chart shows a gap.
        if (point.Figure == -1) {
            endLine();
            continue;
        }
        const std::string at = Coordinate(x(point.Day)) + "," + Coordinate(y(point.Figure));
        line += (line.empty() ? "" : " ") + at;
        // Circles are collected apart and appended after every line, so they draw on top.
        points += "<circle class=\"pt\" cx=\"" + Coordinate(x(point.Day)) + "\" cy=\"" +
                  Coordinate(y(point.Figure)) + "\" r=\"2.5\"><title>" + point.Day + ": " +
                  GroupThousands(std::to_string(point.Figure)) + "</title></circle>";
    }
    endLine();
    svg += points;
    // The cross uses the same x mapping, placing the failure on its day.
    if (const std::optional<TStoredFailure>& failure = AMetric.Failure) {
        const std::string left = Coordinate(x(failure->Day) - 4);
        const std::string right = Coordinate(x(failure->Day) + 4);
        const std::string top = Coordinate(kChartHeight - kChartPad - 4);
        const std::string bottom = Coordinate(kChartHeight - kChartPad + 4);
        svg += "<g class=\"fail\"><title>" + failure->Day + ": " +
               HtmlEscape(ReasonText(failure->Reason, ALanguage)) + "</title><path d=\"M" + left +
               " " + top + "L" + right + " " + bottom + "M" + left + " " + bottom + "L" + right +
               " " + top + "\"/></g>";
    }
    return svg + "</svg>";
}

std::string MetricCard(const TReport& AReport, const TReportMetric& AMetric,
                       TReportLanguage ALanguage) {
    // The figure's colour class comes from FigureScore, so a falling rank shows as a gain.
    std::string card = "<div class=\"metric\"><h4>" +
                       HtmlEscape(std::string(MetricCaption(*AMetric.Metric, ALanguage))) +
                       "</h4><p class=\"figure " + MoveClass(FigureScore(AMetric)) + "\">" +
                       HtmlEscape(LatestFigureText(AMetric));
    if (const std::optional<double> percent = AMetric.Percent())
        card += " <small>" + PercentText(*percent) + "</small>";
    card += "</p><p class=\"first\">" + HtmlEscape(Label(rcFirst, ALanguage)) +
            GroupThousands(MetricText(AMetric.First())) + "</p>";
    return card + ChartSvg(AReport, AMetric, ALanguage) + "</div>";
}

std::string FailureWhat(const TReportFailure& AFailure, TReportLanguage ALanguage) {
    // A null Metric marks a keyword failure, written as the keyword with its engine in brackets.
    return AFailure.Metric ? std::string(MetricCaption(*AFailure.Metric, ALanguage))
                           : AFailure.Keyword + " (" + AFailure.Engine + ")";
}

std::string SiteBlock(const TReport& AReport, const TReportSite& ASite, TReportLanguage ALanguage) {
    std::string html = "<section class=\"site\"><h2>" + HtmlEscape(ASite.Site) + "</h2>";
    // A site with no kept metric still gets its block, with the no-data note in place of cards.
    if (ASite.Metrics.empty())
        html +=
            "<p class=\"none\">" + HtmlEscape(std::string(Caption(rcNoData, ALanguage))) + "</p>";
    else {
        html += "<div class=\"metrics\">";
        for (const TReportMetric& metric : ASite.Metrics)
            html += MetricCard(AReport, metric, ALanguage);
        html += "</div>";
    }
    if (!ASite.Positions.empty()) {
        html += "<h3>" + HtmlEscape(std::string(Caption(rcPositions, ALanguage))) +
                "</h3><div class=\"scroll\"><table class=\"positions\">" +
                HeadRow({rcKeyword, rcEngine, rcLatest, rcFirst, rcBest, rcDay}, ALanguage) +
                "<tbody>";
        for (const TReportPosition& position : ASite.Positions) {
            const std::optional<int> change = position.Change();
            // value_or(0) leaves the cell uncoloured when there is no change.
            html += "<tr>" + Cell(position.Keyword) + Cell(position.Engine) +
                    Cell(PositionText(position, ALanguage), "n " + MoveClass(change.value_or(0))) +
                    Cell(OptionalPlace(position.First), "n") +
                    Cell(OptionalPlace(position.Best) +
                             (position.Best ? " (" + position.BestDay + ")" : ""),
                         "n") +
                    Cell(position.Day) + "</tr>";
        }
        html += "</tbody></table></div>";
    }
    if (!ASite.Failures.empty()) {
        html += "<h3>" + HtmlEscape(std::string(Caption(rcFailures, ALanguage))) +
                "</h3><div class=\"scroll\"><table class=\"failures\">" +
                HeadRow({rcDay, rcWhat, rcReason}, ALanguage) + "<tbody>";
        for (const TReportFailure& failure : ASite.Failures)
            html += "<tr>" + Cell(failure.Day) + Cell(FailureWhat(failure, ALanguage)) +
                    Cell(ReasonText(failure.Reason, ALanguage), "reason") + "</tr>";
        html += "</tbody></table></div>";
    }
    return html + "</section>";
}

// A table of the summary under its title, a row per move written by ARow; without moves, that
// the period saw none.
std::string MovesTable(const std::vector<TReportMove>& AMoves, TReportCaption ATitle,
                       std::initializer_list<TReportCaption> AHeads, TReportLanguage ALanguage,
                       const std::function<std::string(const TReportMove&)>& ARow) {
    // Each summary list always gets its heading, even when empty.
    std::string html = "<h3>" + HtmlEscape(std::string(Caption(ATitle, ALanguage))) + "</h3>";
    if (AMoves.empty())
        return html + "<p class=\"none\">" +
               HtmlEscape(std::string(Caption(rcNoMoves, ALanguage))) + "</p>";
    html +=
        "<div class=\"scroll\"><table class=\"moves\">" + HeadRow(AHeads, ALanguage) + "<tbody>";
    for (const TReportMove& move : AMoves)
        html += "<tr>" + Cell(move.Site) + ARow(move) + "</tr>";
    return html + "</tbody></table></div>";
}

std::string FigureMoves(const std::vector<TReportMove>& AMoves, TReportCaption ATitle,
                        TReportLanguage ALanguage) {
    // Percent() always has a value here, since BiggestMoves lists only figures whose Percent is
    // set and nonzero. Figures points into the report passed to BiggestMoves.
    return MovesTable(AMoves, ATitle, {rcSite, rcMetric, rcFirst, rcLatest, rcChange}, ALanguage,
                      [ALanguage](const TReportMove& AMove) {
                          const std::string move = "n " + MoveClass(AMove.Score);
                          return Cell(std::string(MetricCaption(*AMove.Metric, ALanguage))) +
                                 Cell(GroupThousands(std::to_string(AMove.Figures->First())), "n") +
                                 Cell(LatestFigureText(*AMove.Figures), move) +
                                 Cell(PercentText(*AMove.Figures->Percent()), move);
                      });
}

std::string KeywordMoves(const std::vector<TReportMove>& AMoves, TReportCaption ATitle,
                         TReportLanguage ALanguage) {
    // The Latest column goes through PositionText, so it shows the arrow and depth wording of the
    // site tables.
    return MovesTable(AMoves, ATitle, {rcSite, rcKeyword, rcEngine, rcFirst, rcLatest}, ALanguage,
                      [ALanguage](const TReportMove& AMove) {
                          return Cell(AMove.Position->Keyword) + Cell(AMove.Position->Engine) +
                                 Cell(OptionalPlace(AMove.Position->First), "n") +
                                 Cell(PositionText(*AMove.Position, ALanguage),
                                      "n " + MoveClass(AMove.Score));
                      });
}

} // namespace

// Works byte by byte. UTF-8 multibyte characters pass unchanged, because none of their bytes
// equals these ASCII characters. The two quote forms are escaped so the result also fits inside
// attribute values.
std::string HtmlEscape(const std::string& AText) {
    std::string out;
    out.reserve(AText.size());
    for (const char c : AText)
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    return out;
}

std::string ReportHtml(const TReport& AReport, TReportLanguage ALanguage) {
    const std::string title(Caption(rcTitle, ALanguage));
    const std::string period = AReport.From + " – " + AReport.To;
    // The lang attribute follows the report language so the browser picks fitting fonts and line
    // breaking.
    std::string html = std::string("<!DOCTYPE html>\n<html lang=\"") +
                       (ALanguage == rlChinese ? "zh-CN" : "en") +
                       "\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
                       "content=\"width=device-width, initial-scale=1\">\n<title>" +
                       HtmlEscape(title + " " + period) + "</title>\n<style>" + kStyle +
                       "</style>\n</head>\n<body>\n<header><h1>" + HtmlEscape(title) +
                       "</h1><p class=\"period\">" + HtmlEscape(Label(rcPeriod, ALanguage)) +
                       period + "</p><p class=\"made\">" + HtmlEscape(Label(rcMade, ALanguage)) +
                       DateText(AReport.Made) + " · " + HtmlEscape(Label(rcVersion, ALanguage)) +
                       "Vesk " + VESK_VERSION + "</p></header>\n";
    // Without sites the page ends after the header, and BiggestMoves is not called.
    if (AReport.Sites.empty())
        return html + "<p class=\"none\">" +
               HtmlEscape(std::string(Caption(rcNoSites, ALanguage))) + "</p>\n</body>\n</html>\n";

    // Uses the default count of five moves per list.
    const TReportMoves moves = BiggestMoves(AReport);
    html += "<section class=\"summary\"><h2>" +
            HtmlEscape(std::string(Caption(rcSummary, ALanguage))) + "</h2>" +
            FigureMoves(moves.FigureGains, rcFigureGains, ALanguage) +
            FigureMoves(moves.FigureLosses, rcFigureLosses, ALanguage) +
            KeywordMoves(moves.KeywordGains, rcKeywordGains, ALanguage) +
            KeywordMoves(moves.KeywordLosses, rcKeywordLosses, ALanguage) + "</section>\n";
    for (const TReportSite& site : AReport.Sites)
        html += SiteBlock(AReport, site, ALanguage) + "\n";
    return html + "</body>\n</html>\n";
}

void WriteReportFile(const std::string& AContent, const std::string& AFileName) {
    // The process id in the temporary name keeps two processes writing the same report from
    // clashing. Renaming afterwards means the target never holds a half-written page, on one file
    // system.
    const std::string temp = AFileName + ".part" + std::to_string(::getpid());
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::system_error(errno, std::generic_category(), AFileName);
    file << AContent;
    file.close();
    std::error_code error;
    // Checking after close also catches a failed final flush. errno is saved before remove can
    // change it.
    if (!file) {
        const int written = errno;
        std::filesystem::remove(temp, error);
        throw std::system_error(written, std::generic_category(), AFileName);
    }
    // When the rename fails, the temporary file is removed before the error is thrown with the
    // target's name.
    std::filesystem::rename(temp, AFileName, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw std::system_error(error, AFileName);
    }
}

} // namespace vesk
