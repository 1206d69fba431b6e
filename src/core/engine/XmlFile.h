#pragma once
// Reading the program's XML files whatever their encoding: UTF-8 (with or without a byte-order
// mark), UTF-16 or UTF-32 with a byte-order mark, or an 8-bit encoding named in the XML
// declaration (gb2312, gbk, gb18030 ...), which is transcoded to UTF-8 before parsing.

#include <pugixml.hpp>

#include <stdexcept>
#include <string>

namespace vesk {

// A file that cannot be read, is not well-formed, or declares an unknown encoding.
class EXmlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads AFileName into ADoc; throws EXmlError naming the file and the fault. AText, when given,
// receives the text that was parsed (in UTF-8 for every 8-bit encoding), for XmlLine.
void LoadXmlFile(pugi::xml_document& ADoc, const std::string& AFileName,
                 std::string* AText = nullptr);

// The line (from 1) of ANode in AText, the text its document was parsed from.
int XmlLine(const std::string& AText, const pugi::xml_node& ANode);

} // namespace vesk
