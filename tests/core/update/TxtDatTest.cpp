/*
 * Tests the text table loader behind the update manifest. Each line of a file becomes a
 * TTxtDatLine of trimmed fields, split on a tab for .txt files and on a comma for .csv in any
 * case, after any UTF-8 or UTF-16 byte-order mark or legacy code page text is decoded. Lines can
 * then be read by index, searched, edited, saved back in the legacy code page with CRLF ends, or
 * copied into a list view.
 */
#include "core/update/TxtDat_Unt.h"

#include "core/ui/MemoryListView.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vesk {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// What the update check takes from a manifest: the comma text of its first line.
struct TManifestCase {
    // The INSTANTIATE_TEST_SUITE_P name generator turns this into the test's name, so each must be
    // unique and a valid identifier.
    const char* Name;
    std::string Content;
    // Lines the file must yield: a final line end adds no line, but an empty line after it counts
    // as one.
    int Count;
    // Expected CommaText of the first line: fields holding spaces or quotes are quoted with inner
    // quotes doubled, a single empty field shows as a pair of quotes, and a line with no fields
    // shows as nothing.
    std::string Version;
};

class ManifestTest : public testing::TestWithParam<TManifestCase> {};

TEST_P(ManifestTest, FirstLineGivesTheVersionText) {
    const TManifestCase& c = GetParam();
    TempDir dir;
    WriteFile(dir.File("Update.txt"), c.Content);
    TTxtDatFile file;
    file.LoadFromFile(dir.File("Update.txt"));
    // Every case is named Update.txt, so the format stays 0, the tab-separated one.
    EXPECT_EQ(file.FileFormat(), 0);
    ASSERT_EQ(file.Count(), c.Count);
    if (c.Count > 0) {
        EXPECT_EQ(CommaText(*file.Lines(0)), c.Version);
    }
}

// The cases with embedded NUL bytes give std::string an explicit length, because the literal would
// otherwise end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestTest,
    testing::Values(TManifestCase{"CrLf", "1.0.0.5\r\n", 1, "1.0.0.5"},
                    TManifestCase{"NoLineEnd", "1.0.0.5", 1, "1.0.0.5"},
                    TManifestCase{"TabComment", "1.0.0.5\tcomment\r\n", 1, "1.0.0.5,comment"},
                    TManifestCase{"Spaces", "  1.0.0.5 \r\n", 1, "1.0.0.5"},
                    TManifestCase{"InnerSpaceQuoted", "1.0 beta\tsay \"hi\"\n", 1,
                                  "\"1.0 beta\",\"say \"\"hi\"\"\""},
                    TManifestCase{"EmptyFirstLine", "\r\n1.0.0.5\r\n", 2, ""},
                    TManifestCase{"OnlySpaces", "   \n", 1, "\"\""},
                    TManifestCase{"TrailingEmptyLine", "1.0.0.5\r\n\r\n", 2, "1.0.0.5"},
                    TManifestCase{"LoneCrAndLf", "1.0.0.5\rsecond\nthird", 3, "1.0.0.5"},
                    TManifestCase{"Utf8Bom",
                                  "\xEF\xBB\xBF"
                                  "1.0.0.6\r\n",
                                  1, "1.0.0.6"},
                    TManifestCase{"Utf16LeBom",
                                  std::string("\xFF\xFE"
                                              "1\0.\0"
                                              "2\0\r\0\n\0",
                                              12),
                                  1, "1.2"},
                    TManifestCase{"Utf16BeBom",
                                  std::string("\xFE\xFF\0"
                                              "3\0.\0"
                                              "4",
                                              8),
                                  1, "3.4"},
                    TManifestCase{"Empty", "", 0, ""}),
    [](const testing::TestParamInfo<TManifestCase>& info) { return std::string(info.param.Name); });

// LoadFromStream has no file name to go by, so fields split on tabs as for .txt.
TEST(TxtDatFileTest, EmptyLineHasNoFieldsAndLegacyCodePageIsDecoded) {
    TTxtDatFile file;
    std::istringstream stream("\xB0\xE6\xB1\xBE\t1.0\r\n\r\n"); // "版本" in the legacy code page
    file.LoadFromStream(stream);
    ASSERT_EQ(file.Count(), 2);
    EXPECT_EQ(*file.Lines(0), (TTxtDatLine{"版本", "1.0"}));
    EXPECT_TRUE(file.Lines(1)->empty());
}

TEST(TxtDatFileTest, CsvExtensionInAnyCaseIsCommaSeparated) {
    TempDir dir;
    WriteFile(dir.File("List.CSV"), "a, b\tc ,d\r\n");
    TTxtDatFile file;
    file.LoadFromFile(dir.File("List.CSV"));
    EXPECT_EQ(file.FileFormat(), 1);
    // Only commas split here, so the tab stays inside the middle field, while the spaces around
    // each field are trimmed.
    EXPECT_EQ(*file.Lines(0), (TTxtDatLine{"a", "b\tc", "d"}));
    // LineText joins the stored fields with the current separator, so the trimmed spaces do not
    // come back.
    EXPECT_EQ(file.LineText(0), "a,b\tc,d");

    // Loading a .txt file afterwards switches back to the in-line separator.
    WriteFile(dir.File("List.txt"), "a, b\tc ,d\r\n");
    file.LoadFromFile(dir.File("List.txt"));
    EXPECT_EQ(file.FileFormat(), 0);
    EXPECT_EQ(*file.Lines(0), (TTxtDatLine{"a, b", "c ,d"}));
}

TEST(TxtDatFileTest, MissingFileRaises) {
    TempDir dir;
    TTxtDatFile file;
    // A missing file throws instead of leaving an empty list.
    EXPECT_THROW(file.LoadFromFile(dir.File("Update.txt")), std::runtime_error);
}

TEST(TxtDatFileTest, LinesOutsideTheListAreNone) {
    TTxtDatFile file;
    file.Add("x");
    EXPECT_EQ(file.Lines(-1), nullptr);
    EXPECT_EQ(file.Lines(1), nullptr);
    EXPECT_NE(file.Lines(0), nullptr);
}

TEST(TxtDatFileTest, AddSplitsTrimsAndKeepsGivenFieldsAsTheyAre) {
    TTxtDatFile file;
    file.SetInLineSeprate("||");
    // The text splits into " a ", " b " and an empty field; trimming leaves a and b, and the empty
    // field after the last separator is dropped.
    EXPECT_EQ(file.Add(" a || b ||"), 0);
    EXPECT_EQ(file.Add(""), 1);
    // A TTxtDatLine is stored as given, untrimmed and with its empty last field, which LineText
    // later shows as " x ||".
    EXPECT_EQ(file.Add(TTxtDatLine{" x ", ""}), 2);
    const TTxtDatLine* first = file.Lines(0);
    for (int i = 0; i < 100; ++i) // later additions leave an earlier line where it is
        file.Add("more");
    EXPECT_EQ(first, file.Lines(0));
    EXPECT_EQ(*file.Lines(0), (TTxtDatLine{"a", "b"}));
    EXPECT_TRUE(file.Lines(1)->empty());
    EXPECT_EQ(file.LineText(2), " x ||");

    file.Delete(0);
    // Deleting index 0 moves every later line down by one.
    EXPECT_EQ(file.LineText(1), " x ||");
    // Count() is one past the last index, so Delete throws std::out_of_range there.
    EXPECT_THROW(file.Delete(file.Count()), std::out_of_range);
    file.Clear();
    EXPECT_EQ(file.Count(), 0);
}

TEST(TxtDatFileTest, IndexOfLooksInTheSecondFieldOfLinesWithTwoFields) {
    TTxtDatFile file;
    file.Add("needle");    // one field only: skipped although it matches
    file.Add("a\tNeedle"); // case differs
    file.Add("b\tthe needle\tx");
    file.Add("c\tneedle");
    // Matching is case-sensitive and by substring in the second field only. The first line has one
    // field and the second differs in case, so the third line matches before the fourth.
    EXPECT_EQ(file.IndexOf("needle"), 2);
    EXPECT_EQ(file.IndexOf("absent"), -1);
}

TEST(TxtDatFileTest, SaveWritesLegacyCodePageWithCrLfAndReadsBack) {
    TempDir dir;
    TTxtDatFile file;
    file.SetFileFormat(1);
    file.Add(TTxtDatLine{"版本", "1.0"});
    file.Add(TTxtDatLine{});
    // The format set before saving chooses the comma, not the .txt name, and saving leaves the
    // format as it was.
    file.SaveFromFile(dir.File("out.txt"));
    EXPECT_EQ(ReadFile(dir.File("out.txt")), "\xB0\xE6\xB1\xBE,1.0\r\n\r\n");
    EXPECT_EQ(file.FileFormat(), 1);

    TTxtDatFile back;
    back.LoadFromFile(dir.File("out.txt"));
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(*back.Lines(0), (TTxtDatLine{"版本,1.0"})); // a .txt file is read tab-separated
}

TEST(TxtDatFileTest, LoadListFillsOneRowPerLineInOneBatch) {
    TTxtDatFile file;
    file.Add("a\tb\tc");
    file.Add("");
    file.Add("d");
    TMemoryListView view;
    view.AddRow("old", 0, {});
    // LoadList removes the row already in the view, then adds one row per line, with the first
    // field as the caption and the rest as sub-items; an empty line gives an empty caption.
    file.LoadList(view);
    ASSERT_EQ(view.RowCount(), 3);
    EXPECT_EQ(view.Rows()[0].Caption, "a");
    EXPECT_EQ(view.Rows()[0].SubItems, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(view.Rows()[1].Caption, "");
    EXPECT_TRUE(view.Rows()[2].SubItems.empty());
    // A depth of zero shows that each begin of the batch update was matched by an end.
    EXPECT_EQ(view.UpdateDepth(), 0);
}

} // namespace
} // namespace vesk
