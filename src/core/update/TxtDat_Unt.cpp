/*
 * Loads and saves text files of separated fields, each line split into a TTxtDatLine owned by
 * FLines. LoadFromFile chooses comma separation for a ".csv" extension and FInLineSeprate
 * otherwise; that choice rules both the splitting in Add and the joining in LineText. Loading
 * decodes the bytes by their byte-order mark. Saving writes every line through Utf16ToAnsi with CR
 * LF line ends. LoadList shows the lines in a list view, and CommaText quotes fields for
 * comma-separated output.
 */
#include "core/update/TxtDat_Unt.h"

#include "core/app/CodePage.h"
#include "core/app/Helpers.h"
#include "core/ui/ListView.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vesk {

namespace {

// The stream's bytes as UTF-8, following its byte-order mark.
std::string DecodeText(const std::string& Bytes) {
    const auto starts = [&Bytes](std::string_view Mark) { return Bytes.starts_with(Mark); };
    // The UTF-8 mark is dropped and the rest goes to SanitizeUtf8.
    if (starts("\xEF\xBB\xBF"))
        return SanitizeUtf8(std::string_view(Bytes).substr(3));
    const bool littleEndian = starts("\xFF\xFE");
    if (littleEndian || starts("\xFE\xFF")) {
        std::u16string units;
        units.reserve(Bytes.size() / 2);
        // Units start after the two-byte mark, and the loop needs both bytes of a unit. For 5
        // bytes, bytes 2 and 3 form one unit and byte 4 is dropped.
        for (size_t i = 2; i + 1 < Bytes.size(); i += 2) {
            // With the little-endian mark the low byte comes first: bytes 41 00 give unit 0x0041.
            // With the other mark the same bytes give 0x4100.
            const auto lo = static_cast<unsigned char>(Bytes[littleEndian ? i : i + 1]);
            const auto hi = static_cast<unsigned char>(Bytes[littleEndian ? i + 1 : i]);
            units.push_back(static_cast<char16_t>(hi << 8 | lo));
        }
        return Utf16ToUtf8(units);
    }
    // Bytes without any mark are taken as the local code page and converted through AnsiToUtf8.
    return AnsiToUtf8(Bytes);
}

} // namespace

std::string CommaText(const TTxtDatLine& Fields) {
    // A single empty field is written as two quotes, which keeps it apart from a line with no
    // fields; that one gives an empty string.
    if (Fields.size() == 1 && Fields[0].empty())
        return "\"\"";
    std::string result;
    for (size_t i = 0; i < Fields.size(); ++i) {
        if (i > 0)
            result += ',';
        const std::string& field = Fields[i];
        const bool quote = std::any_of(field.begin(), field.end(), [](char c) {
            // Any byte up to the space (control characters and space), a comma or a quote forces
            // quoting. The cast to unsigned keeps bytes above 127, such as UTF-8 sequences,
            // unquoted.
            return static_cast<unsigned char>(c) <= ' ' || c == ',' || c == '"';
        });
        if (!quote) {
            result += field;
            continue;
        }
        result += '"';
        for (char c : field) {
            // Each quote is doubled inside the quotes: a"b becomes "a""b".
            if (c == '"')
                result += '"';
            result += c;
        }
        result += '"';
    }
    return result;
}

const std::string& TTxtDatFile::Separator() const {
    static const std::string comma = ",";
    // The .csv format always joins and splits on a comma, whatever FInLineSeprate holds.
    return FFileFormat == 1 ? comma : FInLineSeprate;
}

void TTxtDatFile::CheckIndex(int Index) const {
    if (Index < 0 || Index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
}

int TTxtDatFile::Add(const std::string& Text) {
    auto line = std::make_unique<TTxtDatLine>();
    SplitString(Text, Separator(), *line);
    FLines.push_back(std::move(line));
    return Count() - 1;
}

int TTxtDatFile::Add(const TTxtDatLine& Fields) {
    FLines.push_back(std::make_unique<TTxtDatLine>(Fields));
    return Count() - 1;
}

// An index out of range gives nullptr here, whereas LineText and Delete throw.
TTxtDatLine* TTxtDatFile::Lines(int Index) {
    return Index >= 0 && Index < Count() ? FLines[static_cast<size_t>(Index)].get() : nullptr;
}

const TTxtDatLine* TTxtDatFile::Lines(int Index) const {
    return Index >= 0 && Index < Count() ? FLines[static_cast<size_t>(Index)].get() : nullptr;
}

std::string TTxtDatFile::LineText(int Index) const {
    CheckIndex(Index);
    std::string result;
    const TTxtDatLine& fields = *FLines[static_cast<size_t>(Index)];
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            result += Separator();
        result += fields[i];
    }
    return result;
}

void TTxtDatFile::Delete(int Index) {
    CheckIndex(Index);
    FLines.erase(FLines.begin() + Index);
}

void TTxtDatFile::LoadFromFile(const std::string& FileName) {
    const auto dot = FileName.rfind('.');
    const auto slash = FileName.rfind('/');
    // Only a dot after the last '/' counts, so "dir.v1/data" has no extension.
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    // The format is set before the stream is read, so that Add splits every line with the
    // separator that matches the file.
    FFileFormat = hasExtension && SameText(FileName.substr(dot), ".csv") ? 1 : 0;
    std::ifstream file(FileName, std::ios::binary);
    if (!file)
        throw std::runtime_error("Cannot open file \"" + FileName + "\"");
    LoadFromStream(file);
}

void TTxtDatFile::LoadFromStream(std::istream& Stream) {
    // Clearing first makes a load replace the lines rather than append to them.
    Clear();
    const std::string text = DecodeText(
        std::string(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>()));
    // A line ends at CR LF, a lone CR or a lone LF; a final line end adds no empty line.
    size_t start = 0;
    while (start < text.size()) {
        // "a\r\nb\rc\n" gives "a", "b", "c", with no trailing empty line. "a\n\nb" gives "a", "",
        // "b". LF followed by CR counts as two line ends, with an empty line between them.
        const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        Add(text.substr(start, end - start));
        start = end;
        if (start < text.size() && text[start] == '\r')
            ++start;
        if (start < text.size() && text[start] == '\n')
            ++start;
    }
}

void TTxtDatFile::SaveFromFile(const std::string& FileName) const {
    std::string bytes;
    for (int i = 0; i < Count(); ++i)
        bytes += Utf16ToAnsi(Utf8ToUtf16(LineText(i))) + "\r\n";
    std::ofstream file(FileName, std::ios::binary | std::ios::trunc);
    if (!file || !file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
        !file.flush())
        throw std::runtime_error("Cannot write file \"" + FileName + "\"");
}

void TTxtDatFile::LoadList(TListView& View) const {
    // The guard resumes repainting even when AddRow throws partway through.
    TListViewUpdate update(View);
    View.Clear();
    for (const auto& line : FLines) {
        // The first field becomes the caption and the rest become sub-items, with image -1. An
        // empty line gives an empty caption and no sub-items.
        const std::string caption = line->empty() ? std::string() : line->front();
        const std::vector<std::string> subItems = line->empty()
                                                      ? std::vector<std::string>()
                                                      : std::vector(line->begin() + 1, line->end());
        View.AddRow(caption, -1, subItems);
    }
}

int TTxtDatFile::IndexOf(const std::string& Text) const {
    for (int i = 0; i < Count(); ++i) {
        const TTxtDatLine& fields = *FLines[static_cast<size_t>(i)];
        // Matches Text as a substring of the second field, and the first such line wins. Lines
        // with fewer than two fields never match, and an empty Text matches the first line that
        // has two fields or more.
        if (fields.size() >= 2 && fields[1].find(Text) != std::string::npos)
            return i;
    }
    return -1;
}

} // namespace vesk
