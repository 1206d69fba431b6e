#include "core/app/Export.h"
#include "core/ui/MemoryListView.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace vesk;
using vesk::test::ReadFile;
using vesk::test::TempDir;

namespace {

const std::vector<std::string> kHeaders = {"ID", "网站域名", "日期", "百度收录"};

// One part of an .xlsx (a zip file), read with unzip.
std::string XlsxPart(const std::string& FileName, const std::string& Part) {
    const std::string command = "unzip -p '" + FileName + "' " + Part;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string content;
    char buffer[4096];
    for (size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        content.append(buffer, n);
    return content;
}

} // namespace

TEST(BuildExportGrid, HeaderThenRowsInDisplayOrderAsShown) {
    vesk::TMemoryListView view;
    EXPECT_EQ(BuildExportGrid(view, kHeaders), TExportGrid{kHeaders}) << "empty list: header only";

    view.AddRow("2", 3, {"2", "b.com", "2026-12-13 10:00:00", "1234↑34"});
    view.AddRow("1", 0, {"1", "a.com"}); // fewer sub-items fill only the first cells
    const TExportGrid grid = BuildExportGrid(view, kHeaders);
    ASSERT_EQ(grid.size(), 3u);
    EXPECT_EQ(grid[1], (std::vector<std::string>{"2", "b.com", "2026-12-13 10:00:00", "1234↑34"}));
    EXPECT_EQ(grid[2], (std::vector<std::string>{"1", "a.com"}));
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

// A plain whole number goes in as a number a spreadsheet can sum and sort; anything else, and
// the whole header row, as the text it is.
TEST(WriteXlsx, NumbersAreNumbersAndTheRestIsText) {
    TempDir dir;
    const std::vector<std::string> header = {"ID",       "网站域名", "2026", "百度收录",
                                             "谷歌收录", "PR",       "Alexa"};
    const TExportGrid grid = {header, {"1", "中文.com", "", "1234↓5", "007", "-5", "1,234"}};
    const std::string file = dir.File("sites.xlsx");
    WriteXlsx(grid, file);
    const std::string sheet = XlsxPart(file, "xl/worksheets/sheet1.xml");
    const std::pair<const char*, const char*> cells[] = {
        {"<c r=\"A2\"><v>1</v></c>", "a number"},
        {"<c r=\"F2\"><v>-5</v></c>", "a negative number"},
        {"<c r=\"C1\" t=\"inlineStr\"><is><t>2026</t></is></c>", "the header stays text"},
        {"<t>中文.com</t>", "text"},
        {"<t>1234↓5</t>", "a figure with its change is text"},
        {"<t>007</t>", "a leading zero is text"},
        {"<t>1,234</t>", "a grouped number is text"},
    };
    for (const auto& [xml, what] : cells)
        EXPECT_NE(sheet.find(xml), std::string::npos) << what << ": " << sheet;
    EXPECT_EQ(sheet.find("r=\"C2\""), std::string::npos) << "the empty cell stays empty";
}

// The header stays in view with its filters, and each column is as wide as its widest cell
// (a wide character counts twice).
TEST(WriteXlsx, HeaderFrozenWithFiltersAndColumnsFitted) {
    TempDir dir;
    const std::string file = dir.File("sites.xlsx");
    WriteXlsx({{"ID", "网站域名"}, {"1", "a-very-long-domain-name.example.com"}, {"22", "b.cn"}},
              file);
    const std::string sheet = XlsxPart(file, "xl/worksheets/sheet1.xml");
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
