/*
 * Maps the attributes of a <rank> element to TRankDefinition fields through two tables of member
 * pointers, one for text and one for bounded whole numbers. The same tables give the written-back
 * attribute list, so reading and writing agree on names. RankDefinitionOf rebuilds an element and
 * reads it, so it applies the same checks. RankDefinitionFaults expands the address template and
 * compiles each expression given. RankUrl performs the template expansion itself.
 */
#include "core/rank/RankDefinition.h"

#include "core/app/Helpers.h"
#include "core/net/HttpClient.h"
#include "core/rank/Keyword.h"
#include "core/rank/PageText.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace vesk {

namespace {

// Expression marks the attributes that RankDefinitionFaults compiles as regular expressions.
struct TTextAttribute {
    const char* Name;
    std::string TRankDefinition::*Field;
    bool Expression;
};

// This order is the order RankAttributes writes and the order in which faults are reported.
constexpr TTextAttribute kTexts[] = {
    {"url", &TRankDefinition::Url, false},          {"charset", &TRankDefinition::Charset, false},
    {"results", &TRankDefinition::Results, true},   {"end", &TRankDefinition::End, true},
    {"target", &TRankDefinition::Target, true},     {"shown", &TRankDefinition::Shown, true},
    {"redirect", &TRankDefinition::Redirect, true}, {"skip", &TRankDefinition::Skip, true},
    {"block", &TRankDefinition::Block, true},       {"empty", &TRankDefinition::Empty, true},
    {"rem", &TRankDefinition::Rem, false},
};

// Max is the inclusive upper bound a value is checked against; the lower bound is always 1.
struct TNumberAttribute {
    const char* Name;
    int TRankDefinition::*Field;
    int Max;
};

constexpr TNumberAttribute kNumbers[] = {
    {"perpage", &TRankDefinition::PerPage, kMostPerPage},
    {"depth", &TRankDefinition::Depth, kMostDepth},
};

} // namespace

TRankDefinition ReadRankDefinition(const pugi::xml_node& ANode) {
    TRankDefinition definition;
    for (const pugi::xml_attribute attribute : ANode.attributes()) {
        const std::string_view name = attribute.name();
        const std::string value = attribute.value();
        // The name is lowered, so "Bing" and "bing" give the same definition.
        if (name == "name") {
            definition.Name = LowerAscii(value);
            continue;
        }
        if (const auto* text = std::find_if(std::begin(kTexts), std::end(kTexts),
                                            [&](const auto& t) { return name == t.Name; });
            text != std::end(kTexts)) {
            // Text values are stored unchecked. If the same attribute came twice, the later one
            // would win.
            definition.*(text->Field) = value;
            continue;
        }
        const auto* number = std::find_if(std::begin(kNumbers), std::end(kNumbers),
                                          [&](const auto& n) { return name == n.Name; });
        if (number == std::end(kNumbers))
            throw std::invalid_argument(
                "unknown attribute \"" + std::string(name) +
                "\" (use name, url, charset, perpage, depth, results, end, target, shown, "
                "redirect, skip, block, empty, rem)");
        // from_chars takes no leading space or '+'. The end check rejects "10x", and the range
        // check rejects "0", "-5" and, for perpage, "101".
        int parsed = 0;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), parsed);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
            parsed < 1 || parsed > number->Max)
            throw std::invalid_argument(std::string(name) + "=\"" + value +
                                        "\" must be a whole number from 1 to " +
                                        std::to_string(number->Max));
        definition.*(number->Field) = parsed;
    }
    // Checked after the loop, so a bad attribute is reported before a missing name.
    if (definition.Name.empty())
        throw std::invalid_argument("a rank element needs a name");
    return definition;
}

std::vector<std::pair<std::string, std::string>>
RankAttributes(const TRankDefinition& ADefinition) {
    std::vector<std::pair<std::string, std::string>> attributes;
    // Gives url, charset, perpage, depth, results, end, and the other text attributes in table
    // order.
    for (const auto& [name, field, expression] : kTexts) {
        attributes.emplace_back(name, ADefinition.*field);
        // The numbers follow the character set, as a rank element of config.xml orders them.
        if (field == &TRankDefinition::Charset)
            for (const TNumberAttribute& number : kNumbers)
                attributes.emplace_back(number.Name, std::to_string(ADefinition.*(number.Field)));
    }
    return attributes;
}

TRankDefinition
RankDefinitionOf(const std::string& AName,
                 const std::vector<std::pair<std::string, std::string>>& AAttributes) {
    // The temporary element puts the given name through the same lowering and checks as a
    // configured one.
    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child("rank");
    node.append_attribute("name") = AName.c_str();
    for (const auto& [name, value] : AAttributes)
        node.append_attribute(name.c_str()) = value.c_str();
    return ReadRankDefinition(node);
}

std::vector<std::string> RankDefinitionFaults(const TRankDefinition& ADefinition) {
    std::vector<std::string> faults;
    try {
        // Page 2 makes %p, %o and %r expand to values other than their page 1 ones. An unknown
        // charset or a bad template raises here and becomes a "url:" fault.
        const std::string url = RankUrl(ADefinition, "test", 2);
        if (UrlHost(url).empty())
            faults.push_back("url: no engine host in \"" + url + "\"");
    } catch (const std::exception& e) {
        faults.push_back(std::string("url: ") + e.what());
    }
    for (const auto& [name, field, expression] : kTexts) {
        const std::string& pattern = ADefinition.*field;
        // Only the results expression must be given: "" would fail to compile.
        if (!expression || (pattern.empty() && std::strcmp(name, "results") != 0))
            continue;
        try {
            // Compiled only to see whether it throws; the result is dropped.
            TRegExpr compiled(pattern);
        } catch (const std::exception& e) {
            faults.push_back(std::string(name) + ": " + e.what());
        }
    }
    // Both empty would leave every block without a result.
    if (ADefinition.Target.empty() && ADefinition.Shown.empty())
        faults.push_back("target or shown is needed: nothing would give a result's address");
    return faults;
}

std::string RankUrl(const TRankDefinition& ADefinition, std::string_view AKeyword, int APage) {
    const std::string& pattern = ADefinition.Url;
    // Page 3 with 10 per page gives offset 20, so %o writes 20 and %r writes 21.
    const int offset = (APage - 1) * ADefinition.PerPage;
    // Encoding happens only when %s occurs, so a template without %s never raises an encoding
    // error.
    std::string keyword; // encoded when first asked for
    std::string url;
    for (size_t pos = 0; pos < pattern.size(); ++pos) {
        if (pattern[pos] != '%') {
            url += pattern[pos];
            continue;
        }
        // A '%' as the last character reads as '\0' and is reported as a lone percent sign.
        const char directive = pos + 1 < pattern.size() ? pattern[++pos] : '\0';
        switch (directive) {
        case '%':
            url += '%';
            break;
        case 's':
            if (keyword.empty())
                keyword = EncodeKeyword(AKeyword, ADefinition.Charset);
            url += keyword;
            break;
        case 'p':
            url += std::to_string(APage);
            break;
        case 'o':
            url += std::to_string(offset);
            break;
        case 'r':
            url += std::to_string(offset + 1);
            break;
        case '\0':
            throw std::invalid_argument("a lone \"%\" at the end (write %% for a percent sign)");
        default:
            throw std::invalid_argument("unknown placeholder \"%" + std::string(1, directive) +
                                        "\" (use %s, %p, %o, %r, %%)");
        }
    }
    return url;
}

} // namespace vesk
