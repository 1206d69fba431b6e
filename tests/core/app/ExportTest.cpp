#include "core/app/Export.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace vesk;
using vesk::test::ReadFile;
using vesk::test::ReadZipPart;
using vesk::test::TempDir;

namespace {

const std::vector<std::string> kHeaders = {"ID", "网站域名", "日期", "百度收录"};

} // namespace

// The site list as both front ends export it: figures as plain numbers, each change in the
// column after its metric, empty cells for none, a failed query and an unknown change.
TEST(SiteExportGrid, FiguresThenTheirChanges) {
    const std::vector<std::string> heads = {"ID", "site", "date"};
    const std::vector<TExportMetric> metrics = {{"baidu", "baidu change"}, {"googlepr", ""}};
    EXPECT_EQ(SiteExportGrid(heads, metrics, {}),
              (TExportGrid{{"ID", "site", "date", "baidu", "baidu change", "googlepr"}}))
        << "no sites: the header only";
    const std::vector<TExportSite> sites = {
        {2, "b.com", "2026-12-13 10:00:00", {{1234, 34}, {4, std::nullopt}}},
        {1, "a.com", "2026-12-12", {{1200, std::nullopt}, {}}},
        {3, "c.com", "2026-12-12", {{std::nullopt, 5}}},
    };
    const TExportGrid grid = SiteExportGrid(heads, metrics, sites);
    ASSERT_EQ(grid.size(), 4u);
    EXPECT_EQ(grid[1],
              (std::vector<std::string>{"2", "b.com", "2026-12-13 10:00:00", "1234", "34", "4"}));
    EXPECT_EQ(grid[2], (std::vector<std::string>{"1", "a.com", "2026-12-12", "1200", "", ""}));
    EXPECT_EQ(grid[3], (std::vector<std::string>{"3", "c.com", "2026-12-12", "", "", ""}))
        << "no figure, no change";
}

TEST(CsvRecord, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(CsvRecord({"1", "a.com", "-"}), "1,a.com,-\r\n");
    EXPECT_EQ(CsvRecord({"a,b", "say \"hi\"", "two\nlines", ""}),
              "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\r\n");
}

TEST(WriteCsv, WritesTheGridInUtf8) {
    TempDir dir;
    const TExportGrid grid = {kHeaders, {"1", "中文.com", "x", "-"}};
    WriteCsv(grid, dir.File("sites.csv"));
    EXPECT_EQ(ReadFile(dir.File("sites.csv")),
              "ID,网站域名,日期,百度收录\r\n1,中文.com,x,-\r\n");
}

// A plain whole number goes in as a number a spreadsheet can sum and sort, a date or time as a
// date in its own form; anything else, and the whole header row, as the text it is.
TEST(WriteXlsx, NumbersAreNumbersAndTheRestIsText) {
    TempDir dir;
    const std::vector<std::string> header = {"ID",       "网站域名", "2026", "百度收录",
                                             "谷歌收录", "PR",       "Alexa"};
    const TExportGrid grid = {header,
                              {"1", "中文.com", "", "1234↓5", "007", "-5", "1,234"},
                              {"2", "2026-12-13 12:00:00", "2026-12-13", "2026-13-01"}};
    const std::string file = dir.File("sites.xlsx");
    WriteXlsx(grid, file);
    const std::string sheet = ReadZipPart(file, "xl/worksheets/sheet1.xml");
    const std::pair<const char*, const char*> cells[] = {
        {"<c r=\"A2\"><v>1</v></c>", "a number"},
        {"<c r=\"F2\"><v>-5</v></c>", "a negative number"},
        {"<c r=\"C1\" t=\"inlineStr\"><is><t>2026</t></is></c>", "the header stays text"},
        {"<t>中文.com</t>", "text"},
        {"<t>1234↓5</t>", "a figure with its change is text"},
        {"<t>007</t>", "a leading zero is text"},
        {"<t>1,234</t>", "a grouped number is text"},
        {"<c r=\"B3\" s=\"1\"><v>46369.5</v></c>", "a time is a date with its time"},
        {"<c r=\"C3\" s=\"2\"><v>46369</v></c>", "a day is a date"},
        {"<t>2026-13-01</t>", "no month 13: text"},
    };
    for (const auto& [xml, what] : cells)
        EXPECT_NE(sheet.find(xml), std::string::npos) << what << ": " << sheet;
    EXPECT_EQ(sheet.find("r=\"C2\""), std::string::npos) << "the empty cell stays empty";
    const std::string styles = ReadZipPart(file, "xl/styles.xml");
    for (const char* format : {"formatCode=\"yyyy-mm-dd hh:mm:ss\"", "formatCode=\"yyyy-mm-dd\""})
        EXPECT_NE(styles.find(format), std::string::npos) << styles;
}

// The header stays in view with its filters, and each column is as wide as its widest cell
// (a wide character counts twice).
TEST(WriteXlsx, HeaderFrozenWithFiltersAndColumnsFitted) {
    TempDir dir;
    const std::string file = dir.File("sites.xlsx");
    WriteXlsx({{"ID", "网站域名"}, {"1", "a-very-long-domain-name.example.com"}, {"22", "b.cn"}},
              file);
    const std::string sheet = ReadZipPart(file, "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\""),
              std::string::npos)
        << sheet;
    EXPECT_NE(sheet.find("<autoFilter ref=\"A1:B3\"/>"), std::string::npos) << sheet;
    // Widths of 2 + 3 and 35 + 3 characters, as the library writes them.
    EXPECT_NE(sheet.find("<col min=\"1\" max=\"1\" width=\"5.7109375\""), std::string::npos)
        << sheet;
    EXPECT_NE(sheet.find("<col min=\"2\" max=\"2\" width=\"38.7109375\""), std::string::npos)
        << sheet;
}

TEST(WriteCsv, AByteOrderMarkOnlyWhenAsked) {
    TempDir dir;
    WriteCsv({{"ID"}, {"1"}}, dir.File("plain.csv"));
    WriteCsv({{"ID"}, {"1"}}, dir.File("bom.csv"), true);
    EXPECT_EQ(ReadFile(dir.File("plain.csv")), "ID\r\n1\r\n");
    EXPECT_EQ(ReadFile(dir.File("bom.csv")), "\xEF\xBB\xBFID\r\n1\r\n");
}

TEST(WriteXlsx, FailureRaisesAndLeavesTheOldFile) {
    TempDir dir;
    const std::string file = dir.File("keep.csv");
    vesk::test::WriteFile(file, "old");
    EXPECT_THROW(WriteCsv({kHeaders}, dir.File("missing/x.csv")), EExportError);
    EXPECT_THROW(WriteXlsx({kHeaders}, dir.File("missing/x.xlsx")), EExportError);
    EXPECT_EQ(ReadFile(file), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator{}),
              1)
        << "no partial file is left";
}

TEST(WriteXlsxToTempFolder, EachExportGetsAFreshFolder) {
    const std::string a = WriteXlsxToTempFolder({kHeaders});
    const std::string b = WriteXlsxToTempFolder({kHeaders});
    EXPECT_NE(std::filesystem::path(a).parent_path(), std::filesystem::path(b).parent_path());
    EXPECT_TRUE(std::filesystem::exists(a));
    for (const auto& f : {a, b})
        std::filesystem::remove_all(std::filesystem::path(f).parent_path());
}

// Earlier exports' folders go at the next export (and at exit), but not one just handed to a
// spreadsheet program, and nothing that is not an export folder.
TEST(WriteXlsxToTempFolder, RemovesTheFoldersOfEarlierExports) {
    namespace fs = std::filesystem;
    TempDir temp;
    const char* saved = std::getenv("TMPDIR");
    const std::string previous = saved ? saved : "";
    ::setenv("TMPDIR", temp.Path().c_str(), 1);
    const std::string old = WriteXlsxToTempFolder({kHeaders});
    const fs::path oldFolder = fs::path(old).parent_path();
    fs::last_write_time(oldFolder, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    fs::create_directory(temp.File("vesk-other"));
    const std::string recent = WriteXlsxToTempFolder({kHeaders});
    const std::string newest = WriteXlsxToTempFolder({kHeaders});
    EXPECT_FALSE(fs::exists(oldFolder));
    EXPECT_TRUE(fs::exists(recent)); // made within the last minute
    EXPECT_TRUE(fs::exists(newest));
    EXPECT_TRUE(fs::exists(temp.File("vesk-other")));
    RemoveEarlierExports(std::chrono::seconds(0)); // as at exit, once a minute has passed
    EXPECT_FALSE(fs::exists(recent));
    EXPECT_FALSE(fs::exists(newest));
    if (saved)
        ::setenv("TMPDIR", previous.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}
