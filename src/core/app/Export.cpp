#include "core/app/Export.h"

#include "core/app/CodePage.h"

#include <xlsxwriter.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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

TExportGrid BuildExportGrid(const TListView& View, const std::vector<std::string>& Headers) {
    TExportGrid grid;
    grid.reserve(static_cast<size_t>(View.RowCount()) + 1);
    grid.push_back(Headers);
    for (int row = 0; row < View.RowCount(); ++row)
        grid.push_back(View.RowSubItems(row));
    return grid;
}

void WriteXlsx(const TExportGrid& Grid, const std::string& FileName) {
    const std::string temp = TempNameFor(FileName);
    // Claim the file first: the library reports its own failures on stderr, a front end
    // reports ours.
    if (!std::ofstream(temp, std::ios::binary | std::ios::trunc))
        throw EExportError("cannot write " + FileName);
    lxw_workbook* workbook = workbook_new(temp.c_str());
    if (workbook == nullptr)
        throw EExportError("cannot write " + FileName);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_error error = sheet == nullptr ? LXW_ERROR_MEMORY_MALLOC_FAILED : LXW_NO_ERROR;
    for (size_t r = 0; r < Grid.size() && error == LXW_NO_ERROR; ++r)
        for (size_t c = 0; c < Grid[r].size() && error == LXW_NO_ERROR; ++c)
            if (!Grid[r][c].empty()) // the workbook keeps empty cells empty
                error = worksheet_write_string(sheet, static_cast<lxw_row_t>(r),
                                               static_cast<lxw_col_t>(c),
                                               SanitizeUtf8(Grid[r][c]).c_str(), nullptr);
    // workbook_close writes the file and frees the workbook in every case.
    const lxw_error closed = workbook_close(workbook);
    if (error != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
        std::remove(temp.c_str());
        throw EExportError("cannot write " + FileName + ": " +
                           lxw_strerror(error != LXW_NO_ERROR ? error : closed));
    }
    CommitTemp(temp, FileName);
}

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

void WriteCsv(const TExportGrid& Grid, const std::string& FileName) {
    const std::string temp = TempNameFor(FileName);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const auto& row : Grid)
            out << CsvRecord(row);
        out.flush();
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            throw EExportError("cannot write " + FileName);
        }
    }
    CommitTemp(temp, FileName);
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
