// The report as a real headless Chromium renders it: no error on its console, a screenshot of a
// phone's and of a desktop's window that is not blank, and in the rendered document each chart
// with a point per stored day. Skipped, with the reason, where no Chromium is installed;
// tools/packages.txt installs one.
#include "core/report/HeadlessBrowser.h"
#include "core/report/Report.h"
#include "core/report/ReportHtml.h"
#include "support/ReportHistory.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

using namespace vesk;
using vesk::test::ReadFile;
using vesk::test::TempDir;

namespace {

class ReportBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        FBrowser = FindHeadlessBrowser();
        if (FBrowser.empty())
            GTEST_SKIP() << "no headless Chromium installed (tools/packages.txt installs chromium)";
        const std::unique_ptr<THistoryStore> store = OpenHistoryStore(FDir.File("vesk.db"), true);
        test::StoreReportHistory(*store);
        WriteReportFile(
            ReportHtml(GatherReport(*store, {"a.example", "b.example"}, "2026-11-01", "2026-11-10"),
                       rlChinese),
            FDir.File("report.html"));
    }

    // Runs the browser on the report with AFlags; its output and its log go to files named
    // AName of the test's folder. Returns its exit status.
    int Browse(const std::string& AFlags, const std::string& AName) {
        const std::string command =
            "'" + FBrowser +
            "' --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
            "--disable-background-networking --disable-component-update --disable-sync "
            "--hide-scrollbars --user-data-dir='" +
            FDir.File("profile-" + AName) + "' " + AFlags + " 'file://" + FDir.File("report.html") +
            "' > '" + FDir.File(AName + ".out") + "' 2> '" + FDir.File(AName + ".log") + "'";
        return std::system(command.c_str());
    }

    std::string FBrowser;
    TempDir FDir;
};

TEST_F(ReportBrowserTest, RendersWithoutErrorsAndEachChartHasAPointPerStoredDay) {
    ASSERT_EQ(Browse("--enable-logging=stderr --v=0 --dump-dom", "dom"), 0)
        << ReadFile(FDir.File("dom.log"));
    const std::string log = ReadFile(FDir.File("dom.log"));
    EXPECT_EQ(log.find("Uncaught"), std::string::npos) << log;
    EXPECT_FALSE(std::regex_search(log, std::regex("CONSOLE.*(error|Error)"))) << log;
    EXPECT_FALSE(std::regex_search(log, std::regex("net::ERR_"))) << log;

    // The DOM as parsed: each site's part, and in it each metric's chart.
    const std::string dom = ReadFile(FDir.File("dom.out"));
    for (const auto& [site, charts] : test::kReportPoints) {
        const size_t start = dom.find("<h2>" + site + "</h2>");
        ASSERT_NE(start, std::string::npos) << site;
        const std::string section = dom.substr(start, dom.find("</section>", start) - start);
        for (const auto& [key, points] : charts) {
            SCOPED_TRACE(site + " " + key);
            const size_t at = section.find("data-metric=\"" + key + "\"");
            ASSERT_NE(at, std::string::npos);
            const std::string svg = section.substr(at, section.find("</svg>", at) - at);
            size_t circles = 0;
            for (size_t c = svg.find("<circle"); c != std::string::npos;
                 c = svg.find("<circle", c + 1))
                ++circles;
            EXPECT_EQ(circles, static_cast<size_t>(points));
        }
    }
}

TEST_F(ReportBrowserTest, APhonesAndADesktopsFirstScreenAreNotBlank) {
    const std::pair<const char*, const char*> windows[] = {{"phone", "360,740"},
                                                           {"desktop", "1280,900"}};
    for (const auto& [name, size] : windows) {
        SCOPED_TRACE(name);
        const std::string png = FDir.File(std::string(name) + ".png");
        ASSERT_EQ(
            Browse(std::string("--window-size=") + size + " --screenshot='" + png + "'", name), 0)
            << ReadFile(FDir.File(std::string(name) + ".log"));
        // ImageMagick: the picture's size and its number of colours.
        ASSERT_EQ(
            std::system(
                ("convert '" + png + "' -format '%w %h %k' info: > '" + png + ".txt'").c_str()),
            0);
        int width = 0;
        int height = 0;
        int colours = 0;
        ASSERT_EQ(
            std::sscanf(ReadFile(png + ".txt").c_str(), "%d %d %d", &width, &height, &colours), 3);
        EXPECT_EQ(std::to_string(width) + "," + std::to_string(height), size);
        EXPECT_GT(colours, 16) << "text, lines and charts, not a blank page";
    }
}

} // namespace
