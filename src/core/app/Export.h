#pragma once
// The site list for a spreadsheet, as both front ends export it: a header row, then one row per
// site with its figures as numbers and after each metric its change in a column of its own.
// Writers put such a grid into an .xlsx workbook or an RFC 4180 CSV file.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesk {

using TExportGrid = std::vector<std::vector<std::string>>;

class EExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A metric's columns: its caption, and the caption of its change column after it (empty for a
// metric without a change, as PageRank).
struct TExportMetric {
    std::string Caption;
    std::string ChangeCaption;
};

// One figure: none for no figure and for a failed query; its change where one is known.
struct TExportFigure {
    std::optional<std::int64_t> Value;
    std::optional<std::int64_t> Change;
};

struct TExportSite {
    int ID = 0;
    std::string Site;
    std::string Date;                   // as DateText writes it: the workbook takes it as a date
    std::vector<TExportFigure> Figures; // one for each metric of the grid
};

// AHeads (the captions of ID, site and date) and the metrics' columns, then one row per site:
// ID, site, date, each figure as a plain number and its change (empty where there is none).
TExportGrid SiteExportGrid(const std::vector<std::string>& AHeads,
                           const std::vector<TExportMetric>& AMetrics,
                           const std::vector<TExportSite>& ASites);

// Both writers replace FileName only when the whole file was written (a temporary file in the
// same folder, then a rename), and raise EExportError naming the file otherwise.
// The workbook holds a cell that is a plain whole number ("1234", "-5"; not "1,234", "007" or
// "1234↑5") as a number, a date or a time as DateText writes it ("2026-12-13",
// "2026-12-13 10:00:00") as a date shown in that form, every other cell as text; its header row
// stays in view, carries filters, and each column is as wide as its widest cell.
void WriteXlsx(const TExportGrid& Grid, const std::string& FileName);
// With AByteOrderMark the file starts with UTF-8's byte-order mark, by which some spreadsheet
// programs tell UTF-8 from their local encoding.
void WriteCsv(const TExportGrid& Grid, const std::string& FileName, bool AByteOrderMark = false);

// The same written a row at a time, for exports too large to hold: the rows go to a temporary
// file beside FileName, which Commit puts in its place; a writer destroyed without Commit
// leaves FileName as it was. Raises EExportError naming the file.
class TSheetWriter {
public:
    // AXlsx: a workbook, else CSV.
    TSheetWriter(const std::string& AFileName, bool AXlsx, bool AByteOrderMark = false);
    TSheetWriter(const TSheetWriter&) = delete;
    TSheetWriter& operator=(const TSheetWriter&) = delete;
    ~TSheetWriter();

    // The first row is the header.
    void AddRow(const std::vector<std::string>& ACells);
    std::size_t Rows() const { return FRows; }
    void Commit();

private:
    struct TWorkbook;
    std::string FFileName;
    std::string FTemp;
    std::ofstream FCsv;
    std::unique_ptr<TWorkbook> FXlsx;
    std::size_t FRows = 0;
    bool FCommitted = false;
};

// One CSV record: fields joined by commas, a field quoted (inner quotes doubled) when it holds
// a comma, a double quote, CR or LF; ended with CR LF.
std::string CsvRecord(const std::vector<std::string>& Fields);

// Writes the grid as a new workbook in a fresh temporary folder and returns its path. The
// folders of earlier exports go first (RemoveEarlierExports).
std::string WriteXlsxToTempFolder(const TExportGrid& Grid);

// Removes the temporary folders of this user's earlier exports, except those made within
// AKeep: a spreadsheet program that was just handed a workbook may still be loading it.
void RemoveEarlierExports(std::chrono::seconds AKeep = std::chrono::minutes(1));

} // namespace vesk
