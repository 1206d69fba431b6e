#pragma once
// A report printed as PDF by a Chromium-based browser running without a window, where one is
// installed.

#include <stdexcept>
#include <string>

namespace vesk {

// A browser that was there but did not make the PDF.
class EPrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The browser that prints: the program VESK_CHROMIUM names when it is set, else the first of
// chromium, chromium-browser and google-chrome found on PATH; empty when there is none.
std::string FindHeadlessBrowser();

// Prints the HTML file AHtml as A4 pages into APdf, which is replaced whole (WriteReportFile).
// The browser runs with a profile of its own in a new temporary folder, removed afterwards, and
// without its header and footer lines. Throws EPrintError with what the browser said when it
// makes no PDF (or runs longer than two minutes), std::system_error when APdf cannot be written.
void PrintToPdf(const std::string& ABrowser, const std::string& AHtml, const std::string& APdf);

} // namespace vesk
