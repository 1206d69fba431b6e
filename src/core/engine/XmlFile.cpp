/*
 * Reads an XML file's raw bytes and picks how pugixml decodes them. A UTF-8 byte-order mark is
 * stripped, and UTF-16 or UTF-32 signatures are left for pugixml to detect. An 8-bit file whose
 * declaration names another encoding is transcoded to UTF-8 first. The text actually parsed can be
 * handed back, and TXmlLines turns node offsets in that text into line numbers by binary search
 * over its newline offsets.
 */
#include "core/engine/XmlFile.h"

#include "core/app/CodePage.h"
#include "core/app/Helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

namespace vesk {

namespace {

// True when the bytes begin with a byte-order mark or the pattern of "<?" in UTF-16 or
// UTF-32; pugixml recognises those encodings itself.
bool HasUnicodeSignature(std::string_view Data) {
    static constexpr std::string_view signatures[] = {
        {"\xFF\xFE", 2}, {"\xFE\xFF", 2}, {"\0\0\xFE\xFF", 4}, {"<\0?\0", 4}, {"\0<\0?", 4},
    };
    for (std::string_view signature : signatures)
        if (Data.starts_with(signature))
            return true;
    return false;
}

// The value of "encoding" in the XML declaration of an 8-bit file; empty when there is none.
std::string DeclaredEncoding(std::string_view Data) {
    if (!Data.starts_with("<?xml"))
        return {};
    // Without "?>" the search covers the whole file, not just the declaration.
    const std::string_view decl = Data.substr(0, Data.find("?>"));
    size_t pos = decl.find("encoding");
    if (pos == std::string_view::npos)
        return {};
    // The 8 skips the word "encoding" itself; spaces are then allowed before and after the '='.
    pos = decl.find_first_not_of(" \t\r\n", pos + 8);
    if (pos == std::string_view::npos || decl[pos] != '=')
        return {};
    pos = decl.find_first_not_of(" \t\r\n", pos + 1);
    if (pos == std::string_view::npos || (decl[pos] != '"' && decl[pos] != '\''))
        return {};
    const size_t end = decl.find(decl[pos], pos + 1);
    if (end == std::string_view::npos)
        return {};
    return std::string(decl.substr(pos + 1, end - pos - 1));
}

// Files labelled gb2312 or gbk routinely hold characters of the wider GBK set; GB18030
// decodes all of them and every valid GB2312 text alike.
std::string IconvName(const std::string& Declared) {
    for (const char* chinese : {"gb2312", "gbk", "cp936", "x-gbk"})
        if (SameText(Declared, chinese))
            return "GB18030";
    return Declared;
}

} // namespace

void LoadXmlFile(pugi::xml_document& ADoc, const std::string& AFileName, std::string* AText) {
    // Cleared so that strerror reports the cause of this open's failure, not an older errno value.
    errno = 0;
    std::ifstream in(AFileName, std::ios::binary);
    if (!in)
        throw EXmlError("Cannot open " + AFileName + ": " + std::strerror(errno));
    std::ostringstream read;
    read << in.rdbuf();
    if (in.bad())
        throw EXmlError("Cannot read " + AFileName);
    std::string data = std::move(read).str();

    pugi::xml_encoding encoding = pugi::encoding_auto;
    // The mark is erased so that the parsed text, and pugixml's offsets into it, start at the
    // first character of content.
    if (data.starts_with("\xEF\xBB\xBF")) {
        data.erase(0, 3);
        encoding = pugi::encoding_utf8;
    } else if (!HasUnicodeSignature(data)) {
        const std::string declared = DeclaredEncoding(data);
        // A UTF-8 declaration, or no declaration at all, leaves the bytes untouched.
        if (!declared.empty() && !SameText(declared, "utf-8") && !SameText(declared, "utf8")) {
            std::string text;
            if (!ToUtf8(data, IconvName(declared), text))
                throw EXmlError(AFileName + ": unknown encoding \"" + declared + "\"");
            data = std::move(text);
        }
        // Set even when there is no declaration, so an undeclared 8-bit file is parsed as UTF-8.
        encoding = pugi::encoding_utf8;
    }
    const pugi::xml_parse_result result =
        ADoc.load_buffer(data.data(), data.size(), pugi::parse_default, encoding);
    if (!result)
        throw EXmlError(AFileName + ": " + result.description() + " (at offset " +
                        std::to_string(result.offset) + ")");
    // The text handed back has the byte-order mark removed or the transcoding applied, matching
    // the offsets pugixml reports.
    if (AText)
        *AText = std::move(data);
}

TXmlLines::TXmlLines(std::string_view AText) {
    for (size_t at = AText.find('\n'); at != std::string_view::npos; at = AText.find('\n', at + 1))
        FBreaks.push_back(static_cast<std::ptrdiff_t>(at));
}

int TXmlLines::Line(const pugi::xml_node& ANode) const {
    const std::ptrdiff_t offset = ANode.offset_debug();
    if (offset < 0)
        return 0;
    return 1 + static_cast<int>(std::lower_bound(FBreaks.begin(), FBreaks.end(), offset) -
                                FBreaks.begin());
}

} // namespace vesk
