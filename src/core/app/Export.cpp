#include "core/app/Export.h"

#include "core/app/CodePage.h"

#include <xlsxwriter.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <vector>

namespace vesk {

namespace {

// A temporary name beside FileName, so that the final rename stays on one file system.
std::string TempNameFor(const std::string& FileName) {
    return FileName + ".part" + std::to_string(::getpid());
}

void CommitTemp(const std::string& Temp, const std::string& FileName) {
    std::error_code ec;
    std::filesystem::rename(Temp, FileName, ec);
    if (ec) {
        std::filesystem::remove(Temp, ec);
        throw EExportError("cannot write " + FileName);
    }
}

} // namespace

TExportGrid SiteExportGrid(const std::vector<std::string>& AHeads,
                           const std::vector<TExportMetric>& AMetrics,
                           const std::vector<TExportSite>& ASites) {
    TExportGrid grid{AHeads};
    for (const TExportMetric& metric : AMetrics) {
        grid[0].push_back(metric.Caption);
        if (!metric.ChangeCaption.empty())
            grid[0].push_back(metric.ChangeCaption);
    }
    const auto number = [](const std::optional<std::int64_t>& AValue) {
        return AValue ? std::to_string(*AValue) : std::string();
    };
    for (const TExportSite& site : ASites) {
        std::vector<std::string>& row = grid.emplace_back(
            std::vector<std::string>{std::to_string(site.ID), site.Site, site.Date});
        for (size_t m = 0; m < AMetrics.size(); ++m) {
            const TExportFigure figure =
                m < site.Figures.size() ? site.Figures[m] : TExportFigure{};
            row.push_back(number(figure.Value));
            if (!AMetrics[m].ChangeCaption.empty())
                row.push_back(number(figure.Value ? figure.Change : std::nullopt));
        }
    }
    return grid;
}

namespace {

// A cell that holds a whole number a spreadsheet can take as a number: no sign but a minus, no
// leading zero, no separators, and at most 15 digits, which a spreadsheet's number keeps exact.
std::optional<double> PlainNumber(const std::string& Text) {
    const size_t digits = Text.size() - (Text.starts_with('-') ? 1 : 0);
    if (digits == 0 || digits > 15 ||
        Text.find_first_not_of("0123456789", Text.size() - digits) != std::string::npos ||
        (digits > 1 && Text[Text.size() - digits] == '0') || Text == "-0")
        return std::nullopt;
    return static_cast<double>(std::stoll(Text));
}

// A date ("2026-12-13") or a time ("2026-12-13 10:00:00") as DateText writes it, within the
// years a spreadsheet's dates cover.
std::optional<lxw_datetime> DateCell(const std::string& Text) {
    static const std::regex form(R"((\d{4})-(\d{2})-(\d{2})(?: (\d{2}):(\d{2}):(\d{2}))?)");
    std::smatch match;
    if (!std::regex_match(Text, match, form))
        return std::nullopt;
    const auto part = [&](size_t AIndex) {
        return match[AIndex].matched ? std::stoi(match[AIndex].str()) : 0;
    };
    const lxw_datetime date{part(1), part(2), part(3), part(4), part(5), double(part(6))};
    if (date.year < 1900 || date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31 ||
        date.hour > 23 || date.min > 59 || date.sec > 59)
        return std::nullopt;
    return date;
}

} // namespace

std::string CsvRecord(const std::vector<std::string>& Fields) {
    std::string line;
    for (size_t i = 0; i < Fields.size(); ++i) {
        if (i > 0)
            line += ',';
        const std::string& field = Fields[i];
        if (field.find_first_of(",\"\r\n") == std::string::npos) {
            line += field;
            continue;
        }
        line += '"';
        for (const char ch : field) {
            if (ch == '"')
                line += '"';
            line += ch;
        }
        line += '"';
    }
    return line + "\r\n";
}

// A workbook in constant-memory mode: each row goes to a temporary file of the library's as it
// is added, so that a history of a million rows never sits in memory.
struct TSheetWriter::TWorkbook {
    lxw_workbook* Book = nullptr;
    lxw_worksheet* Sheet = nullptr;
    lxw_error Error = LXW_NO_ERROR;
    std::vector<int> Widths;
    // The number formats of a date and of a time, made on first use.
    lxw_format* DateFormat = nullptr;
    lxw_format* TimeFormat = nullptr;

    lxw_format* FormatOf(bool ATime) {
        lxw_format*& format = ATime ? TimeFormat : DateFormat;
        if (format == nullptr) {
            format = workbook_add_format(Book);
            format_set_num_format(format, ATime ? "yyyy-mm-dd hh:mm:ss" : "yyyy-mm-dd");
        }
        return format;
    }
};

TSheetWriter::TSheetWriter(const std::string& AFileName, bool AXlsx, bool AByteOrderMark)
    : FFileName(AFileName), FTemp(TempNameFor(AFileName)) {
    if (!AXlsx) {
        FCsv.open(FTemp, std::ios::binary | std::ios::trunc);
        if (!FCsv)
            throw EExportError("cannot write " + FFileName);
        if (AByteOrderMark)
            FCsv << "\xEF\xBB\xBF";
        return;
    }
    // Claim the file first: the library reports its own failures on stderr, a front end
    // reports ours.
    if (!std::ofstream(FTemp, std::ios::binary | std::ios::trunc))
        throw EExportError("cannot write " + FFileName);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    FXlsx = std::make_unique<TWorkbook>();
    FXlsx->Book = workbook_new_opt(FTemp.c_str(), &options);
    if (FXlsx->Book == nullptr) {
        std::remove(FTemp.c_str());
        throw EExportError("cannot write " + FFileName);
    }
    FXlsx->Sheet = workbook_add_worksheet(FXlsx->Book, nullptr);
    if (FXlsx->Sheet == nullptr)
        FXlsx->Error = LXW_ERROR_MEMORY_MALLOC_FAILED;
}

TSheetWriter::~TSheetWriter() {
    if (FCommitted)
        return;
    if (FXlsx)
        workbook_close(FXlsx->Book);
    FCsv.close();
    std::remove(FTemp.c_str());
}

void TSheetWriter::AddRow(const std::vector<std::string>& ACells) {
    if (!FXlsx) {
        FCsv << CsvRecord(ACells);
        ++FRows;
        return;
    }
    TWorkbook& xlsx = *FXlsx;
    xlsx.Widths.resize(std::max(xlsx.Widths.size(), ACells.size()), 0);
    for (size_t c = 0; c < ACells.size() && xlsx.Error == LXW_NO_ERROR; ++c) {
        const std::string& cell = ACells[c];
        if (cell.empty()) // the workbook keeps empty cells empty
            continue;
        const auto row = static_cast<lxw_row_t>(FRows);
        const auto column = static_cast<lxw_col_t>(c);
        const std::string text = SanitizeUtf8(cell);
        xlsx.Widths[c] = std::max(xlsx.Widths[c], DisplayWidth(text));
        // The header row stays text, whatever it holds.
        const std::optional<double> number = FRows > 0 ? PlainNumber(cell) : std::nullopt;
        std::optional<lxw_datetime> date = FRows > 0 ? DateCell(cell) : std::nullopt;
        if (number)
            xlsx.Error = worksheet_write_number(xlsx.Sheet, row, column, *number, nullptr);
        else if (date)
            xlsx.Error = worksheet_write_datetime(xlsx.Sheet, row, column, &*date,
                                                  xlsx.FormatOf(cell.size() > 10));
        else
            xlsx.Error = worksheet_write_string(xlsx.Sheet, row, column, text.c_str(), nullptr);
    }
    ++FRows;
}

void TSheetWriter::Commit() {
    if (!FXlsx) {
        FCsv.flush();
        const bool written = static_cast<bool>(FCsv);
        FCsv.close();
        if (!written || FCsv.fail()) {
            std::remove(FTemp.c_str());
            FCommitted = true;
            throw EExportError("cannot write " + FFileName);
        }
    } else {
        TWorkbook& xlsx = *FXlsx;
        // The header stays in view and offers its filters; each column is as wide as its
        // widest cell, plus room for the filter's button.
        if (xlsx.Error == LXW_NO_ERROR && FRows > 0 && !xlsx.Widths.empty()) {
            worksheet_freeze_panes(xlsx.Sheet, 1, 0);
            xlsx.Error = worksheet_autofilter(xlsx.Sheet, 0, 0, static_cast<lxw_row_t>(FRows - 1),
                                              static_cast<lxw_col_t>(xlsx.Widths.size() - 1));
            for (size_t c = 0; c < xlsx.Widths.size() && xlsx.Error == LXW_NO_ERROR; ++c)
                xlsx.Error =
                    worksheet_set_column(xlsx.Sheet, static_cast<lxw_col_t>(c),
                                         static_cast<lxw_col_t>(c), xlsx.Widths[c] + 3.0, nullptr);
        }
        // workbook_close writes the file and frees the workbook in every case.
        const lxw_error closed = workbook_close(xlsx.Book);
        FCommitted = true;
        if (xlsx.Error != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
            std::remove(FTemp.c_str());
            throw EExportError("cannot write " + FFileName + ": " +
                               lxw_strerror(xlsx.Error != LXW_NO_ERROR ? xlsx.Error : closed));
        }
    }
    FCommitted = true;
    CommitTemp(FTemp, FFileName);
}

void WriteXlsx(const TExportGrid& Grid, const std::string& FileName) {
    TSheetWriter writer(FileName, true);
    for (const auto& row : Grid)
        writer.AddRow(row);
    writer.Commit();
}

void WriteCsv(const TExportGrid& Grid, const std::string& FileName, bool AByteOrderMark) {
    TSheetWriter writer(FileName, false, AByteOrderMark);
    for (const auto& row : Grid)
        writer.AddRow(row);
    writer.Commit();
}

namespace {

constexpr std::string_view kExportPrefix = "vesk-export-";

} // namespace

void RemoveEarlierExports(std::chrono::seconds AKeep) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec)
        return;
    const auto now = fs::file_time_type::clock::now();
    for (const fs::directory_entry& entry : fs::directory_iterator(temp, ec)) {
        const std::string name = entry.path().filename().string();
        struct stat info {};
        // Only folders of ours: another user's are not ours to remove (nor could we).
        if (name.rfind(kExportPrefix, 0) != 0 || ::lstat(entry.path().c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
            continue;
        std::error_code timeError;
        const auto written = fs::last_write_time(entry.path(), timeError);
        if (!timeError && now - written >= AKeep)
            fs::remove_all(entry.path(), timeError);
    }
}

std::string WriteXlsxToTempFolder(const TExportGrid& Grid) {
    RemoveEarlierExports();
    std::string folder =
        (std::filesystem::temp_directory_path() / (std::string(kExportPrefix) + "XXXXXX")).string();
    if (::mkdtemp(folder.data()) == nullptr)
        throw EExportError("cannot create a temporary folder");
    const std::string fileName = folder + "/Vesk.xlsx";
    WriteXlsx(Grid, fileName);
    return fileName;
}

} // namespace vesk
