#pragma once
// The site list as a grid for a spreadsheet: a header row with the captions of columns 1 … n
// (the state-image column 0 is left out), then one row per list row in display order, each
// cell the text exactly as the list shows it. Writers put the grid into an .xlsx workbook or
// an RFC 4180 CSV file.

#include "core/ui/ListView.h"

#include <chrono>
#include <cstddef>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesk {

using TExportGrid = std::vector<std::vector<std::string>>;

class EExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Headers are the captions of columns 1 … n of the view.
TExportGrid BuildExportGrid(const TListView& View, const std::vector<std::string>& Headers);

// Both writers replace FileName only when the whole file was written (a temporary file in the
// same folder, then a rename), and raise EExportError naming the file otherwise.
// The workbook holds a cell that is a plain whole number ("1234", "-5"; not "1,234", "007" or
// "1234↑5") as a number, every other cell as text; its header row stays in view, carries
// filters, and each column is as wide as its widest cell.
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
