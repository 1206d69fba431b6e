/*
 * Tests LoadXmlFile, which reads a sites document from disk into a pugi document. Each case writes
 * the same one-site document as UTF-8 (with or without BOM or declaration), UTF-16 in both byte
 * orders, or through Utf16ToAnsi under GB-family declarations. The site attribute must come back
 * as kSite. The fault test expects EXmlError messages that carry both the file path and the cause.
 */
#include "core/engine/XmlFile.h"
#include "core/app/CodePage.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::TempDir;
using test::WriteFile;

// Writes the BOM (FE FF big-endian, FF FE little-endian), then each UTF-16 unit as two bytes. For
// example, '<' (0x003C) becomes 00 3C big-endian and 3C 00 little-endian.
std::string Utf16(const std::string& Text, bool BigEndian) {
    std::string bytes = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : Utf8ToUtf16(Text)) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += BigEndian ? high : low;
        bytes += BigEndian ? low : high;
    }
    return bytes;
}

// Converts to the ANSI code page through UTF-16. The gbk, gb2312 and gb18030 cases expect
// LoadXmlFile to decode these bytes back to kSite.
std::string Gb18030(const std::string& Text) {
    return Utf16ToAnsi(Utf8ToUtf16(Text));
}

// "镕" lies outside GB2312 but inside GBK: files labelled gb2312 carry such characters.
const std::string kSite = "朱镕基&中文.cn";

// The attribute holds "&amp;", so the parsed value matches kSite only if the entity is decoded to
// "&". An empty declaration leaves the document starting with a newline.
std::string Document(const std::string& Declaration) {
    return Declaration + "\n<websites>\n\t<website site=\"朱镕基&amp;中文.cn\"/>\n</websites>\n";
}

TEST(XmlFileTest, ReadsEveryEncodingTheFilesComeIn) {
    struct Case {
        const char* Name;
        std::string Bytes;
    };
    const Case cases[] = {
        {"utf-8 without declaration", Document("")},
        {"utf-8 declared", Document(R"(<?xml version="1.0" encoding="utf-8"?>)")},
        {"utf-8 with BOM", "\xEF\xBB\xBF" + Document(R"(<?xml version="1.0"?>)")},
        {"utf-16le with BOM", Utf16(Document(R"(<?xml version="1.0" encoding="UTF-16"?>)"), false)},
        {"utf-16be with BOM", Utf16(Document(R"(<?xml version="1.0" encoding="UTF-16"?>)"), true)},
        {"gbk", Gb18030(Document(R"(<?xml version="1.0" encoding="GBK"?>)"))},
        {"gb2312", Gb18030(Document(R"(<?xml version='1.0' encoding = 'gb2312' ?>)"))},
        {"gb18030", Gb18030(Document(R"(<?xml version="1.0" encoding="gb18030"?>)"))},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case overwrites the same file, so each load reads only that case's bytes.
        WriteFile(dir.File("f.xml"), c.Bytes);
        pugi::xml_document doc;
        ASSERT_NO_THROW(LoadXmlFile(doc, dir.File("f.xml")));
        EXPECT_EQ(std::string(doc.document_element().name()), "websites");
        EXPECT_EQ(doc.document_element().child("website").attribute("site").value(), kSite);
    }
}

TEST(XmlFileTest, FaultsNameTheFile) {
    struct Case {
        const char* Name;
        std::string Bytes; // not written for the case "missing"
        const char* Fault;
    };
    // "missing" and "empty" both carry no bytes, but only "empty" is written, as a zero-byte file.
    const Case cases[] = {
        {"missing", "", "Cannot open"},
        {"empty", "", "No document element"},
        {"cut off", "<websites><website site=\"a\"/>", "Start-end tags mismatch"},
        {"unknown encoding", R"(<?xml version="1.0" encoding="x-none"?><a/>)",
         "unknown encoding \"x-none\""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets its own file name, so each message is checked for its own path.
        const std::string file = dir.File(std::string(c.Name) + ".xml");
        if (std::string(c.Name) != "missing")
            WriteFile(file, c.Bytes);
        pugi::xml_document doc;
        try {
            LoadXmlFile(doc, file);
            // Reached only if LoadXmlFile returned without throwing.
            ADD_FAILURE() << "no error";
        } catch (const EXmlError& e) {
            // The message must contain the full path as well as the cause, e.g. the unknown
            // encoding name in quotes.
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.Fault), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace vesk
