// vesk-cli report on a program folder whose history holds the report tests' sites: the period
// and the sites chosen, bad input named with nothing written, and the PDF printed by a headless
// Chromium where one is installed (skipped, with the reason, where none is).
#include "cli/RunCli.h"
#include "core/report/HeadlessBrowser.h"
#include "core/report/Report.h"
#include "core/store/HistoryStore.h"
#include "support/ReportHistory.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vesk {
namespace {

using test::ReadFile;
using test::RunCli;
using test::TCliResult;
using test::TempDir;

// dir is the program folder holding vesk.db and the site list. out receives only what report
// writes, so Written() can demand the exact file names.
class ReportCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Cli("init").Exit, 0);
        // a.example, added first, is ID 1, which the --sites 1 test relies on.
        ASSERT_EQ(Cli("add a.example b.example c.example").Exit, 0);
        test::StoreReportHistory(*OpenHistoryStore(dir.File("vesk.db")));
    }

    // APrefix is put before the command line, as with the env settings of the PDF test.
    TCliResult Cli(const std::string& Args, const std::string& APrefix = {}) {
        return RunCli(scratch, dir.Path(), Args, APrefix);
    }

    // The files of the output folder.
    std::vector<std::string> Written() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(out.Path()))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives no fixed order, so the names are sorted before comparing.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir;
    TempDir scratch;
    TempDir out;
};

bool HasSite(const std::string& AHtml, const std::string& ASite) {
    // Matching the whole heading markup keeps a domain mentioned elsewhere in the page from
    // counting as a reported site.
    return AHtml.find("<section class=\"site\"><h2>" + ASite + "</h2>") != std::string::npos;
}

TEST_F(ReportCliTest, WritesThePeriodOfTheSitesChosenByIdOrDomain) {
    const std::string file = out.File("report.html");
    // --sites mixes an ID and a domain, and B.EXAMPLE matches b.example regardless of case.
    const TCliResult r =
        Cli("report --from 2026-11-01 --to 2026-11-10 --sites 1,B.EXAMPLE '" + file + "'");
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    const std::string html = ReadFile(file);
    EXPECT_NE(html.find("Period: 2026-11-01 – 2026-11-10"), std::string::npos);
    EXPECT_NE(html.find("Site report"), std::string::npos) << "English captions";
    EXPECT_TRUE(HasSite(html, "a.example"));
    EXPECT_TRUE(HasSite(html, "b.example")) << "named as the list holds it";
    EXPECT_FALSE(HasSite(html, "c.example"));
    EXPECT_NE(html.find("1,500↑500"), std::string::npos);
    // Without --pdf only the HTML file is written.
    EXPECT_EQ(Written(), std::vector<std::string>{"report.html"});
}

TEST_F(ReportCliTest, ByDefaultReportsEverySiteOverTheLast30DaysToToday) {
    const std::string file = out.File("report.html");
    const TCliResult r = Cli("report '" + file + "'");
    ASSERT_EQ(r.Exit, 0) << r.Err;
    // DaysOf gives today's day as the store writes it. The default period is 30 days counted
    // inclusively, today minus 29 through today.
    const std::string today = OpenHistoryStore(dir.File("vesk.db"))->DaysOf({Now()}).front();
    const std::string html = ReadFile(file);
    EXPECT_NE(html.find("Period: " + DaysBefore(today, 29) + " – " + today), std::string::npos);
    for (const char* site : {"a.example", "b.example", "c.example"})
        EXPECT_TRUE(HasSite(html, site)) << site;
}

TEST_F(ReportCliTest, BadInputIsNamedAndLeavesNoFile) {
    const std::string missing = out.File("no such folder/report.html");
    struct TCase {
        std::string Args;
        std::string Message;
    };
    // Every case is refused before anything is written: reversed or future dates, an impossible 30
    // February, a domain or an ID not in the list, and an output folder that does not exist. Each
    // exits 2 and out stays empty.
    const TCase cases[] = {
        {"--from 2026-11-10 --to 2026-11-01 '" + out.File("r.html") + "'",
         "--from 2026-11-10 is after --to 2026-11-01"},
        {"--from 2030-01-01 '" + out.File("r.html") + "'", "--from 2030-01-01 is after today"},
        {"--from 2026-02-30 '" + out.File("r.html") + "'", "a date is written YYYY-MM-DD"},
        {"--sites a.example,nosuch.example '" + out.File("r.html") + "'",
         "nosuch.example: not in the site list of " + dir.File("WebSite.xml")},
        {"--sites 9 '" + out.File("r.html") + "'",
         "--sites 9: no site of the list of " + dir.File("WebSite.xml") + " has this ID"},
        {"'" + missing + "'", "cannot write " + missing + ": the folder does not exist"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args);
        const TCliResult r = Cli("report " + c.Args);
        EXPECT_EQ(r.Exit, 2);
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_TRUE(Written().empty());
    }
}

TEST_F(ReportCliTest, WithoutABrowserThatPrintsThePdfTheHtmlIsWrittenAndTheExitSaysSo) {
    struct TCase {
        std::string Environment;
        std::string Message;
    };
    // A PATH of an empty folder and an empty VESK_CHROMIUM find no browser. /bin/false starts but
    // exits without a PDF, and a path with no file behind it cannot be started. Each case exits 1
    // with the HTML written.
    const TCase cases[] = {
        {"PATH=" + out.File("none") + " VESK_CHROMIUM=",
         "no headless browser found (chromium, chromium-browser or google-chrome on PATH, or one "
         "that VESK_CHROMIUM names), so no PDF was made; " +
             out.File("r.html") + " was written"},
        {"VESK_CHROMIUM=/bin/false", "/bin/false made no PDF"},
        {"VESK_CHROMIUM=" + out.File("missing-browser"), "could not be started"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Environment);
        const TCliResult r =
            Cli("report --pdf '" + out.File("r.pdf") + "' '" + out.File("r.html") + "'",
                "env " + c.Environment + " ");
        EXPECT_EQ(r.Exit, 1);
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_EQ(Written(), std::vector<std::string>{"r.html"});
        // The HTML is removed so that the next case's Written() sees only its own file.
        std::filesystem::remove(out.File("r.html"));
    }
}

// The PDF of a real headless Chromium, read back by pdftotext: its first page names the period.
TEST_F(ReportCliTest, PrintsAPdfWhoseFirstPageNamesThePeriod) {
    // Both tools are needed, so the test is skipped, with the reason, when either is missing.
    if (FindHeadlessBrowser().empty())
        GTEST_SKIP() << "no headless Chromium installed (tools/packages.txt installs chromium)";
    if (std::system("command -v pdftotext > /dev/null") != 0)
        GTEST_SKIP() << "no pdftotext installed (tools/packages.txt installs poppler-utils)";
    const std::string pdf = out.File("report.pdf");
    const TCliResult r = Cli("report --from 2026-11-01 --to 2026-11-10 --pdf '" + pdf + "' '" +
                             out.File("report.html") + "'");
    ASSERT_EQ(r.Exit, 0) << r.Err;
    // -f 1 -l 1 extracts page 1 only, so the period must be on the first page.
    ASSERT_EQ(
        std::system(("pdftotext -f 1 -l 1 '" + pdf + "' '" + out.File("page1.txt") + "'").c_str()),
        0);
    const std::string page = ReadFile(out.File("page1.txt"));
    EXPECT_NE(page.find("2026-11-01 – 2026-11-10"), std::string::npos) << page;
    // A PDF file begins with the bytes %PDF-.
    EXPECT_EQ(ReadFile(pdf).substr(0, 5), "%PDF-");

    // A PDF that cannot be written is named, the HTML being written whole.
    const std::string missing = out.File("no such folder/report.pdf");
    const TCliResult unwritable =
        Cli("report --pdf '" + missing + "' '" + out.File("again.html") + "'");
    // The unwritable PDF path exits 2, yet again.html is written. The earlier files stay in out
    // alongside it.
    EXPECT_EQ(unwritable.Exit, 2);
    EXPECT_NE(unwritable.Err.find("cannot write " + missing + ": the folder does not exist"),
              std::string::npos)
        << unwritable.Err;
    EXPECT_EQ(Written(),
              (std::vector<std::string>{"again.html", "page1.txt", "report.html", "report.pdf"}));
}

} // namespace
} // namespace vesk
