#pragma once
// A delimited text file held as a list of lines, each line a list of trimmed fields. The update
// check reads its manifest "Update.txt" with it; it reads any tab- or comma-separated file.

#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace vesk {

class TListView;

// The fields of one line, in order.
using TTxtDatLine = std::vector<std::string>;

// Fields joined with ",", each quoted in double quotes (inner quotes doubled) when it holds a
// space, a control character, a comma or a double quote; a single empty field gives "".
std::string CommaText(const TTxtDatLine& Fields);

class TTxtDatFile {
public:
    TTxtDatFile() = default;
    TTxtDatFile(const TTxtDatFile&) = delete;
    TTxtDatFile& operator=(const TTxtDatFile&) = delete;

    // 0: fields separated by InLineSeprate; 1: comma-separated.
    int FileFormat() const { return FFileFormat; }
    void SetFileFormat(int Value) { FFileFormat = Value; }
    // The field separator when FileFormat is 0; may be longer than one character.
    const std::string& InLineSeprate() const { return FInLineSeprate; }
    void SetInLineSeprate(const std::string& Value) { FInLineSeprate = Value; }

    int Count() const { return static_cast<int>(FLines.size()); }
    // Splits Text into trimmed fields and appends them as a new line; returns its index.
    int Add(const std::string& Text);
    // Appends the given values, untrimmed, as a new line; returns its index.
    int Add(const TTxtDatLine& Fields);
    // The fields of a line; null when Index is outside 0 … Count() - 1. The pointer stays valid
    // until that line is deleted.
    TTxtDatLine* Lines(int Index);
    const TTxtDatLine* Lines(int Index) const;
    // The fields of a line joined by the separator of the file format.
    std::string LineText(int Index) const;
    void Delete(int Index);
    void Clear() { FLines.clear(); }

    // Reads a file: comma-separated when its extension is ".csv" in any case, else by
    // InLineSeprate. Raises std::runtime_error when the file cannot be opened.
    void LoadFromFile(const std::string& FileName);
    // Replaces the lines with those of the stream. A byte-order mark selects UTF-8 or UTF-16;
    // without one the text is in the legacy code page. Lines end with CR LF, CR or LF.
    void LoadFromStream(std::istream& Stream);
    // Writes every line's LineText in the legacy code page, each ending with CR LF, replacing
    // the file. Raises std::runtime_error when the file cannot be written.
    void SaveFromFile(const std::string& FileName) const;
    // Fills a report view: one row per line, field 0 as caption, the rest as sub-items.
    void LoadList(TListView& View) const;
    // The first line with at least two fields whose second field contains Text; -1 when none.
    int IndexOf(const std::string& Text) const;

private:
    const std::string& Separator() const;
    void CheckIndex(int Index) const;

    int FFileFormat = 0;
    std::string FInLineSeprate = "\t";
    // Lines are held by pointer so that a line's address survives later additions.
    std::vector<std::unique_ptr<TTxtDatLine>> FLines;
};

} // namespace vesk
