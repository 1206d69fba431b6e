#pragma once
// Reading the program's XML files whatever their encoding: UTF-8 (with or without a byte-order
// mark), UTF-16 or UTF-32 with a byte-order mark, or an 8-bit encoding named in the XML
// declaration (gb2312, gbk, gb18030 ...), which is transcoded to UTF-8 before parsing.

#include <pugixml.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// A file that cannot be read, is not well-formed, or declares an unknown encoding.
class EXmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads AFileName into ADoc; throws EXmlError naming the file and the fault. AText, when given,
// receives the text that was parsed (in UTF-8 for every 8-bit encoding), for TXmlLines.
void LoadXmlFile(pugi::xml_document& ADoc, const std::string& AFileName,
                 std::string* AText = nullptr);

// Where the nodes of a document stand in the text it was parsed from. The line breaks are found
// once, so that naming the line of every element of a large file costs a search each, not a
// count from the start of the file.
class TXmlLines {
public:
    explicit TXmlLines(std::string_view AText);
    // The line (from 1) of ANode; 0 for a node the parser kept no offset of.
    int Line(const pugi::xml_node& ANode) const;

private:
    std::vector<std::ptrdiff_t> FBreaks; // offsets of the text's '\n' characters, ascending
};

} // namespace vesk
