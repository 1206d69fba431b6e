#pragma once
// Changing config.xml in place for the windows that edit it: the definitions it holds and their
// settings are written back with every byte they do not change kept.

#include "core/engine/XmlFile.h"

#include <pugixml.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk {

// AText as an attribute value between AQuote characters.
inline std::string AttributeText(const std::string& AText, char AQuote) {
    std::string escaped;
    for (const char c : AText) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '\n': escaped += "&#10;"; break;
        case '\r': escaped += "&#13;"; break;
        case '\t': escaped += "&#9;"; break;
        default:
            if (c == AQuote)
                escaped += AQuote == '"' ? "&quot;" : "&apos;";
            else
                escaped += c;
        }
    }
    return escaped;
}

// A UTF-8 file changed in place: edits are byte ranges of its text, so that everything they do
// not touch is written back as it was read.
class TXmlEdit {
public:
    explicit TXmlEdit(const std::string& AFileName) : FFileName(AFileName) {
        std::string parsed;
        LoadXmlFile(Doc, AFileName, &parsed);
        std::ifstream in(AFileName, std::ios::binary);
        FText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        FBom = FText.starts_with("\xEF\xBB\xBF") ? 3 : 0;
        // Offsets into the parsed text are offsets into the file only when nothing was
        // transcoded.
        if (std::string_view(FText).substr(FBom) != parsed)
            throw EXmlError(AFileName + ": only a UTF-8 file can be changed here; edit it by hand");
    }

    // Gives ANode's start tag the values AValues: an attribute that is there gets its new value
    // between its own quotes; one that is not is added at the end of the tag unless its value
    // is empty.
    void SetAttributes(const pugi::xml_node& ANode,
                       const std::vector<std::pair<std::string, std::string>>& AValues) {
        const auto [open, close] = StartTag(ANode);
        // Each attribute's value span within the tag.
        struct TSpan {
            size_t Start, End;
            char Quote;
        };
        std::map<std::string, TSpan> spans;
        for (size_t i = FText.find_first_of(" \t\r\n", open); i < close;) {
            i = FText.find_first_not_of(" \t\r\n", i);
            if (i >= close || FText[i] == '/')
                break;
            const size_t nameEnd = FText.find_first_of("= \t\r\n", i);
            const std::string name = FText.substr(i, nameEnd - i);
            const size_t quoteAt = FText.find_first_of("\"'", nameEnd);
            const size_t valueEnd = FText.find(FText[quoteAt], quoteAt + 1);
            spans[name] = {quoteAt + 1, valueEnd, FText[quoteAt]};
            i = valueEnd + 1;
        }
        std::string added;
        for (const auto& [name, value] : AValues) {
            if (const auto found = spans.find(name); found != spans.end())
                Replace(found->second.Start, found->second.End,
                        AttributeText(value, found->second.Quote));
            else if (!value.empty())
                added += " " + name + "=\"" + AttributeText(value, '"') + "\"";
        }
        if (const bool empty = FText[close - 1] == '/'; !added.empty())
            Replace(empty ? close - 1 : close, empty ? close - 1 : close,
                    added + (empty ? " " : ""));
    }

    // Removes ANode with the spacing that leads up to it on its line.
    void Remove(const pugi::xml_node& ANode) {
        const size_t open = StartTag(ANode).first;
        const size_t end = ElementEnd(ANode);
        size_t start = open;
        while (start > 0 && (FText[start - 1] == ' ' || FText[start - 1] == '\t'))
            --start;
        if (start > 0 && FText[start - 1] == '\n')
            start -= FText[start - 2] == '\r' ? 2 : 1;
        else
            start = open;
        Replace(start, end, {});
    }

    // Puts AElement on a line of its own after ANode, indented as ANode is.
    void InsertAfter(const pugi::xml_node& ANode, const std::string& AElement) {
        const size_t open = StartTag(ANode).first;
        const size_t end = ElementEnd(ANode);
        const size_t lineStart = FText.find_last_of('\n', open) + 1;
        const std::string indent = FText.substr(lineStart, open - lineStart);
        const bool spacing = indent.find_first_not_of(" \t") == std::string::npos;
        const std::string newline = FText.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        Replace(end, end, newline + (spacing ? indent : std::string()) + AElement);
    }

    // Puts AElement on a line of its own before the end tag of the root element.
    void Append(const std::string& AElement) {
        const size_t end = FText.rfind(std::string("</") + Doc.document_element().name());
        if (end == std::string::npos || end < FBom)
            throw EXmlError(FFileName + ": the root element has no end tag; edit it by hand");
        const std::string newline = FText.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        Replace(end, end, "  " + AElement + newline);
    }

    // The text with every edit made: from the end backwards, so that the earlier ranges stay
    // where they are; edits at one place in reverse, so that they stand in the order made.
    std::string Changed() const {
        std::vector<size_t> order(FChanges.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return FChanges[a].Start != FChanges[b].Start ? FChanges[a].Start > FChanges[b].Start
                                                          : a > b;
        });
        std::string text = FText;
        for (const size_t i : order)
            text.replace(FChanges[i].Start, FChanges[i].End - FChanges[i].Start,
                         FChanges[i].Text);
        return text;
    }

    // The changed text as a document, to check that it reads back as asked.
    bool Parse(pugi::xml_document& ADoc, const std::string& AText) const {
        const std::string_view body = std::string_view(AText).substr(FBom);
        return ADoc.load_buffer(body.data(), body.size(), pugi::parse_default,
                                pugi::encoding_utf8);
    }

    pugi::xml_document Doc;

private:
    struct TChange {
        size_t Start, End;
        std::string Text;
    };

    // ANode's start tag, from its '<' to its '>', quotes respected.
    std::pair<size_t, size_t> StartTag(const pugi::xml_node& ANode) const {
        const size_t open = FText.rfind('<', FBom + static_cast<size_t>(ANode.offset_debug()));
        size_t close = open;
        for (char quote = 0; close < FText.size(); ++close) {
            const char c = FText[close];
            if (quote)
                quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
        }
        return {open, close};
    }

    // Just after ANode's end tag, or its start tag when it is empty.
    size_t ElementEnd(const pugi::xml_node& ANode) const {
        const size_t close = StartTag(ANode).second;
        if (FText[close - 1] == '/')
            return close + 1;
        return FText.find('>', FText.find(std::string("</") + ANode.name(), close)) + 1;
    }

    void Replace(size_t AStart, size_t AEnd, std::string AText) {
        FChanges.push_back({AStart, AEnd, std::move(AText)});
    }

    std::string FFileName;
    std::string FText;
    size_t FBom = 0;
    std::vector<TChange> FChanges;
};

} // namespace vesk
