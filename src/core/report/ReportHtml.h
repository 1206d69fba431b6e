#pragma once
// A report as one HTML file that needs nothing else: its styles inline, its charts inline SVG, no
// script and no address of anything outside. It reads on a phone (the tables scroll, the charts
// scale with the screen) and prints on A4, a site's block kept on one page where it fits.

#include "core/report/Report.h"
#include "core/report/ReportCaptions.h"

#include <string>

namespace vesk {

// The document, in ALanguage's captions. Figures and changes read as the site list and vesk-cli
// show them; each metric's chart has one point (a circle) per stored row with a figure, and a
// mark for its failure in the period.
std::string ReportHtml(const TReport& AReport, TReportLanguage ALanguage);

// AText with &, <, >, " and ' written as HTML's references.
std::string HtmlEscape(const std::string& AText);

// Replaces AFileName with AContent whole (a temporary file in the same folder, then a rename);
// throws std::system_error naming the file, leaving no partial file behind.
void WriteReportFile(const std::string& AContent, const std::string& AFileName);

} // namespace vesk
