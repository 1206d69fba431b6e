/*
 * Reads, checks and edits the settings file: host settings, one archive element, rank definitions
 * and figure definitions, which are any other child element of the root. CheckConfigFile walks
 * every element and gathers each fault with its line instead of stopping. TConfig::LoadFromFile
 * reads and checks hosts, archive and ranks before changing any state, then merges them so that
 * what was loaded first stays. Each Save function edits the file through TXmlEdit, writing only
 * attributes that changed where it can, parses the result again to prove it reads back as asked,
 * and only then replaces the file.
 */
#include "core/engine/Config.h"

#include "core/app/Helpers.h"
#include "core/engine/PageMatch.h"
#include "core/engine/SearchDataItem.h"
#include "core/engine/SiteFile.h"
#include "core/engine/XmlEdit.h"
#include "core/engine/XmlFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <unordered_set>

namespace vesk {

namespace {

// One numeric host attribute: a pointer to the THostSettings field it fills, the largest allowed
// value, and a unit shown in the error message (an empty unit adds no parenthesis).
struct TNumberRange {
    const char* Name;
    int THostSettings::*Field;
    int Max;
    const char* Unit;
};

// The same table drives reading, new host elements and change detection in SaveHosts; the
// unknown-attribute message and SaveHosts' read-back comparison name these attributes by hand, so
// a new row must be added there too.
constexpr TNumberRange kHostNumbers[] = {
    {"interval", &THostSettings::Interval, 3'600'000, "ms"},
    {"jitter", &THostSettings::Jitter, 3'600'000, "ms"},
    {"retries", &THostSettings::Retries, 10, ""},
    {"cooldown", &THostSettings::Cooldown, 86'400, "s"},
};

struct THeaderAttribute {
    const char* Name;
    std::string TRequestHeaders::*Field;
};

// Header attributes are read into THostSettings::Headers, but SaveHosts neither writes nor
// compares them.
constexpr THeaderAttribute kHostHeaders[] = {
    {"useragent", &TRequestHeaders::UserAgent},
    {"acceptlanguage", &TRequestHeaders::AcceptLanguage},
    {"accept", &TRequestHeaders::Accept},
    {"referer", &TRequestHeaders::Referer},
};

// Letters, digits, '.', '-' and '_' only, so a scheme, port or path (':' or '/') fails, and so
// does an empty name.
bool IsHostName(const std::string& AName) {
    return !AName.empty() && std::all_of(AName.begin(), AName.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '.' || c == '-' || c == '_';
    });
}

} // namespace

// Takes plain name/value pairs so hosts can be read without an XML node. Pairs are handled in
// order and the first bad one raises std::invalid_argument; a later pair of the same name
// overwrites an earlier one, and numbers not given keep THostSettings' defaults.
THostSettings ReadHostAttributes(const std::vector<std::pair<std::string, std::string>>& AAttributes) {
    THostSettings host;
    bool named = false;
    // Not a structured binding: clang 14 cannot capture one in the lambdas below.
    for (const auto& attribute : AAttributes) {
        const std::string& name = attribute.first;
        const std::string& value = attribute.second;
        if (name == "name") {
            host.Name = value;
            // Lowered before the check so names compare regardless of letter case; the error still
            // quotes the value as written.
            std::transform(host.Name.begin(), host.Name.end(), host.Name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (!IsHostName(host.Name))
                throw std::invalid_argument("name=\"" + value +
                                            "\" is no host name (write it without scheme, port "
                                            "or path, as in www.example.com)");
            named = true;
            continue;
        }
        const auto number = std::find_if(std::begin(kHostNumbers), std::end(kHostNumbers),
                                         [&](const TNumberRange& r) { return name == r.Name; });
        if (number != std::end(kHostNumbers)) {
            // Parsing must use the whole value: "12ms" stops short, "+5" does not parse, "-1"
            // parses but fails the range, and too large a number gives result_out_of_range.
            // Example: retries="11" gives "retries="11" must be a whole number from 0 to 10".
            int parsed = -1;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), parsed);
            if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
                parsed < 0 || parsed > number->Max)
                throw std::invalid_argument(
                    name + "=\"" + value + "\" must be a whole number from 0 to " +
                    std::to_string(number->Max) +
                    (std::strlen(number->Unit) ? std::string(" (") + number->Unit + ")" : ""));
            host.*(number->Field) = parsed;
            continue;
        }
        const auto header = std::find_if(std::begin(kHostHeaders), std::end(kHostHeaders),
                                         [&](const THeaderAttribute& h) { return name == h.Name; });
        if (header != std::end(kHostHeaders)) {
            // A CR or LF would end the request header line early and start another one.
            if (value.find_first_of("\r\n") != std::string::npos)
                throw std::invalid_argument(name + " must not hold a line break");
            host.Headers.*(header->Field) = value;
            continue;
        }
        throw std::invalid_argument("unknown attribute \"" + name +
                                    "\" (use name, interval, jitter, retries, cooldown, "
                                    "useragent, acceptlanguage, accept, referer)");
    }
    // Checked after the loop, so the name may come anywhere among the attributes.
    if (!named)
        throw std::invalid_argument("a host element needs a name");
    return host;
}

namespace {

// Copies the attributes in document order, so the first bad one in the element is the one
// reported.
THostSettings ReadHost(const pugi::xml_node& ANode) {
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const pugi::xml_attribute attribute : ANode.attributes())
        attributes.emplace_back(attribute.name(), attribute.value());
    return ReadHostAttributes(attributes);
}

// A whole decimal integer that fits, or 0.
int IntOrZero(std::string_view Text) {
    // Examples: "12" gives 12, while "12a", "" and a number too large for int all give 0.
    int value = 0;
    const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    return ec == std::errc() && end == Text.data() + Text.size() ? value : 0;
}

constexpr int kMostArchiveDays = 3650;

// The defaults match what TConfig::Clear restores.
struct TArchiveSettings {
    int Days = 3;
    bool Enabled = true;
};

// The settings of an <archive> element; raises std::invalid_argument saying what is wrong.
TArchiveSettings ReadArchive(const pugi::xml_node& ANode) {
    TArchiveSettings settings;
    for (const pugi::xml_attribute attribute : ANode.attributes()) {
        const std::string name = attribute.name();
        const std::string value = attribute.value();
        if (name == "enabled") {
            if (value != "yes" && value != "no")
                throw std::invalid_argument("enabled=\"" + value + "\" must be yes or no");
            settings.Enabled = value == "yes";
            continue;
        }
        if (name != "days")
            throw std::invalid_argument("unknown attribute \"" + name + "\" (use days, enabled)");
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), settings.Days);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
            settings.Days < 0 || settings.Days > kMostArchiveDays)
            throw std::invalid_argument("days=\"" + value +
                                        "\" must be a whole number from 0 to " +
                                        std::to_string(kMostArchiveDays));
    }
    return settings;
}

// Whether ANode is a figure definition: any element but the settings and rank definitions.
bool IsFigureDefinition(const pugi::xml_node& ANode) {
    return ANode.type() == pugi::node_element && std::strcmp(ANode.name(), "host") != 0 &&
           std::strcmp(ANode.name(), "archive") != 0 && std::strcmp(ANode.name(), "rank") != 0;
}

} // namespace

// Parsing faults are left to LoadXmlFile; every later fault becomes a problem with the line of its
// element, and the walk goes on.
std::vector<TConfigProblem> CheckConfigFile(const std::string& AFileName) {
    pugi::xml_document doc;
    std::string text;
    LoadXmlFile(doc, AFileName, &text);
    std::vector<TConfigProblem> problems;
    // Needs the raw text LoadXmlFile filled in, to turn nodes into line numbers.
    const TXmlLines lines(text);
    std::vector<std::pair<std::string, int>> seen; // names (small letters) and their lines
    std::unordered_set<std::string> hosts;
    std::vector<std::pair<std::string, int>> ranks; // engine names and their lines
    int archives = 0;
    for (const pugi::xml_node node : doc.document_element().children()) {
        if (node.type() != pugi::node_element)
            continue;
        const int line = lines.Line(node);
        const auto problem = [&](const std::string& AText) { problems.push_back({line, AText}); };
        if (std::strcmp(node.name(), "archive") == 0) {
            try {
                ReadArchive(node);
                // Counted only once an element reads, so a malformed first archive element reports
                // its attribute error and a later good one is not called a second.
                if (++archives > 1)
                    problem("a second archive element");
            } catch (const std::invalid_argument& e) {
                problem(e.what());
            }
            continue;
        }
        if (std::strcmp(node.name(), "host") == 0) {
            try {
                const THostSettings host = ReadHost(node);
                // Host names are lowered by ReadHost, so "Example.com" and "example.com" clash.
                if (!hosts.insert(host.Name).second)
                    problem("a second host element for " + host.Name);
            } catch (const std::invalid_argument& e) {
                problem(e.what());
            }
            continue;
        }
        if (std::strcmp(node.name(), "rank") == 0) {
            try {
                const TRankDefinition rank = ReadRankDefinition(node);
                // Engine names are compared exactly as ReadRankDefinition returns them; the first
                // element of a name is remembered with its line for the message.
                if (const auto first =
                        std::find_if(ranks.begin(), ranks.end(),
                                     [&](const auto& r) { return r.first == rank.Name; });
                    first != ranks.end())
                    problem("a second rank definition of " + rank.Name + " is never used (line " +
                            std::to_string(first->second) + "'s is)");
                else
                    ranks.emplace_back(rank.Name, line);
                // Faults are reported for every rank element, including a second one that is never
                // used.
                for (const std::string& fault : RankDefinitionFaults(rank))
                    problem(fault);
            } catch (const std::invalid_argument& e) {
                problem(e.what());
            }
            continue;
        }
        std::string name = node.attribute("name").value();
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Only one of these name problems is reported per element, while the url and patterns
        // below are checked whatever the name.
        if (name.empty()) {
            problem("a definition without a name is never used");
        } else if (!FindMetric(name)) {
            problem("name=\"" + std::string(node.attribute("name").value()) +
                    "\" is no metric key (use baidu, baiduf, baidulast, google, googlef, "
                    "googlepr, alexa, sogou, sogouf)");
        } else if (const auto first = std::find_if(seen.begin(), seen.end(),
                                                   [&](const auto& s) { return s.first == name; });
                   first != seen.end()) {
            problem("a second definition of " + name + " is never used (line " +
                    std::to_string(first->second) + "'s is)");
        } else {
            seen.emplace_back(name, line);
        }
        try {
            // The url is formatted for example.com and must then name a host; whatever FormatUrl
            // raises is reported under "url:".
            const std::string url = FormatUrl(node.attribute("url").value(), "example.com");
            if (UrlHost(url).empty())
                problem("url: no service host in \"" + url + "\"");
        } catch (const std::exception& e) {
            problem(std::string("url: ") + e.what());
        }
        // ex is compiled even when empty or missing, so whatever TRegExpr says of an empty pattern
        // is reported; empty block and zero are skipped.
        for (const char* attribute : {"ex", "block", "zero"}) {
            const std::string pattern = node.attribute(attribute).value();
            if (pattern.empty() && std::strcmp(attribute, "ex") != 0)
                continue;
            try {
                TRegExpr compiled(pattern);
            } catch (const std::exception& e) {
                problem(std::string(attribute) + ": " + e.what());
            }
        }
    }
    return problems;
}

// Edits the first figure definition of AName, letter case aside, which is the one that is used;
// its five attributes are always set, changed or not.
void SaveDefinition(const std::string& AFileName, const std::string& AName,
                    const TDefinitionValues& AValues) {
    TXmlEdit edit(AFileName);
    pugi::xml_node definition;
    for (const pugi::xml_node node : edit.Doc.document_element().children())
        if (IsFigureDefinition(node) && SameText(node.attribute("name").value(), AName)) {
            definition = node;
            break;
        }
    if (!definition)
        throw EXmlError(AFileName + ": no definition of " + AName);
    const std::vector<std::pair<std::string, std::string>> values = {{"url", AValues.Url},
                                                                     {"ex", AValues.Ex},
                                                                     {"block", AValues.Block},
                                                                     {"zero", AValues.Zero},
                                                                     {"action", AValues.Action}};
    edit.SetAttributes(definition, values);
    const std::string text = edit.Changed();

    // What is written must read back as asked.
    pugi::xml_document check;
    bool readsBack = false;
    // The first element with the same name and element name is checked, and each attribute must
    // equal the value asked exactly; a failed parse leaves readsBack false.
    if (edit.Parse(check, text))
        for (const pugi::xml_node node : check.document_element().children())
            if (SameText(node.attribute("name").value(), AName) &&
                std::strcmp(node.name(), definition.name()) == 0) {
                readsBack = std::all_of(values.begin(), values.end(), [&](const auto& AValue) {
                    return AValue.second == node.attribute(AValue.first.c_str()).value();
                });
                break;
            }
    // The file is left untouched unless the check passed.
    if (!readsBack)
        throw EXmlError(AFileName + ": the changed definition would not read back");
    ReplaceFile(AFileName, text);
}

void SaveRankDefinition(const std::string& AFileName, const TRankDefinition& ARank) {
    TXmlEdit edit(AFileName);
    pugi::xml_node element;
    for (const pugi::xml_node node : edit.Doc.document_element().children("rank"))
        if (SameText(node.attribute("name").value(), ARank.Name)) {
            element = node;
            break;
        }
    if (!element)
        throw EXmlError(AFileName + ": no rank definition of " + ARank.Name);
    // Only what changed is written, so the attributes left alone keep their spelling.
    std::optional<TRankDefinition> before;
    // A rank element that does not read leaves before empty, and then every attribute is written.
    try {
        before = ReadRankDefinition(element);
    } catch (const std::invalid_argument&) {
    }
    const auto values = RankAttributes(ARank);
    // Attributes are compared by position, so RankAttributes must list them in one fixed order;
    // old is read only when before is set.
    const auto old = before ? RankAttributes(*before) : decltype(values)();
    std::vector<std::pair<std::string, std::string>> changes;
    for (size_t i = 0; i < values.size(); ++i)
        if (!before || old[i] != values[i])
            changes.push_back(values[i]);
    edit.SetAttributes(element, changes);
    const std::string text = edit.Changed();

    // What is written must read back as asked.
    pugi::xml_document check;
    bool readsBack = false;
    if (edit.Parse(check, text))
        for (const pugi::xml_node node : check.document_element().children("rank"))
            if (SameText(node.attribute("name").value(), ARank.Name)) {
                try {
                    // Every attribute must read back equal; a rank that no longer reads leaves
                    // readsBack false.
                    readsBack = RankAttributes(ReadRankDefinition(node)) == values;
                } catch (const std::invalid_argument&) {
                }
                break;
            }
    if (!readsBack)
        throw EXmlError(AFileName + ": the changed rank definition would not read back");
    ReplaceFile(AFileName, text);
}

// AHosts is the whole list wanted: Element picks an existing host element by position from 0, and
// a negative Element makes a new one. Existing elements not picked are removed. Example: with
// hosts a, b, c and edits for elements 0 and 2 plus one new host d, b is removed, a and c are
// changed in place, and d follows c.
void SaveHosts(const std::string& AFileName, const std::vector<THostEdit>& AHosts) {
    TXmlEdit edit(AFileName);
    std::vector<pugi::xml_node> elements;
    for (const pugi::xml_node node : edit.Doc.document_element().children("host"))
        elements.push_back(node);
    std::vector<bool> kept(elements.size());
    const auto numbers = [](const THostSettings& AHost) {
        std::vector<std::pair<std::string, std::string>> values;
        for (const TNumberRange& number : kHostNumbers)
            values.emplace_back(number.Name, std::to_string(AHost.*(number.Field)));
        return values;
    };
    std::vector<std::string> newElements;
    for (const THostEdit& host : AHosts) {
        if (host.Element < 0) {
            // Numbers are digits and need no escaping; only the name goes through AttributeText
            // for the double quotes.
            std::string element = "<host name=\"" + AttributeText(host.Host.Name, '"') + "\"";
            for (const auto& [name, value] : numbers(host.Host))
                element += " " + name + "=\"" + value + "\"";
            newElements.push_back(element + "/>");
            continue;
        }
        // The message counts elements from 1.
        if (static_cast<size_t>(host.Element) >= elements.size())
            throw EXmlError(AFileName + ": no host element " + std::to_string(host.Element + 1));
        const pugi::xml_node node = elements[static_cast<size_t>(host.Element)];
        kept[static_cast<size_t>(host.Element)] = true;
        // Only what changed is written, so the attributes left alone keep their spelling.
        THostSettings before;
        // An element that does not read compares as a default THostSettings, so every value that
        // differs from the defaults is written over it.
        try {
            before = ReadHost(node);
        } catch (const std::invalid_argument&) {
        }
        std::vector<std::pair<std::string, std::string>> changes;
        // ReadHost lowers the name, so a change of letter case alone is not written.
        if (before.Name != LowerAscii(host.Host.Name))
            changes.emplace_back("name", host.Host.Name);
        // A missing attribute is written whenever the value wanted is not 0, even if it equals
        // what the missing attribute reads as.
        for (const TNumberRange& number : kHostNumbers)
            if (before.*(number.Field) != host.Host.*(number.Field) ||
                (!node.attribute(number.Name) && host.Host.*(number.Field) != 0))
                changes.emplace_back(number.Name, std::to_string(host.Host.*(number.Field)));
        edit.SetAttributes(node, changes);
    }
    for (size_t i = 0; i < elements.size(); ++i)
        if (!kept[i])
            edit.Remove(elements[i]);
    // New hosts follow the last host element, in the order given.
    for (const std::string& element : newElements) {
        if (!elements.empty())
            edit.InsertAfter(elements.back(), element);
        else
            edit.Append(element);
    }
    const std::string text = edit.Changed();

    // What is written must load, and give the hosts as asked.
    pugi::xml_document check;
    // The whole result is read as LoadFromFile would: every host must read and no name may come
    // twice.
    if (!edit.Parse(check, text))
        throw EXmlError(AFileName + ": the changed hosts would not read back");
    std::vector<THostSettings> read;
    std::unordered_set<std::string> names;
    for (const pugi::xml_node node : check.document_element().children("host")) {
        try {
            read.push_back(ReadHost(node));
        } catch (const std::invalid_argument& e) {
            throw EXmlError(AFileName + ": " + e.what());
        }
        if (!names.insert(read.back().Name).second)
            throw EXmlError(AFileName + ": a second host element for " + read.back().Name);
    }
    // Names are compared lowered; headers are not compared.
    const auto same = [](const THostSettings& a, const THostSettings& b) {
        return a.Name == LowerAscii(b.Name) && a.Interval == b.Interval && a.Jitter == b.Jitter &&
               a.Retries == b.Retries && a.Cooldown == b.Cooldown;
    };
    // Hosts are matched by value rather than position, since new elements land after the last
    // host; the counts must agree as well.
    bool readsBack = read.size() == AHosts.size();
    for (size_t i = 0; readsBack && i < read.size(); ++i)
        readsBack = std::any_of(AHosts.begin(), AHosts.end(),
                                [&](const THostEdit& h) { return same(read[i], h.Host); });
    if (!readsBack)
        throw EXmlError(AFileName + ": the changed hosts would not read back");
    ReplaceFile(AFileName, text);
}

// Adds to what is already loaded rather than replacing it. Any fault in a host, archive or rank
// element raises EXmlError with file and line before any state changes; figure definitions are
// added without checks.
void TConfig::LoadFromFile(const std::string& AFileName) {
    pugi::xml_document doc;
    std::string text;
    LoadXmlFile(doc, AFileName, &text);
    const TXmlLines lines(text);
    const auto where = [&](const pugi::xml_node& ANode) {
        return AFileName + " line " + std::to_string(lines.Line(ANode)) + ": ";
    };
    // Host settings are checked in full before anything is added.
    const auto hostNodes = doc.document_element().children("host");
    std::vector<THostSettings> hosts;
    hosts.reserve(static_cast<size_t>(std::distance(hostNodes.begin(), hostNodes.end())));
    std::unordered_set<std::string> names(hosts.capacity());
    for (const pugi::xml_node node : hostNodes) {
        try {
            hosts.push_back(ReadHost(node));
        } catch (const std::invalid_argument& e) {
            throw EXmlError(where(node) + e.what());
        }
        if (!names.insert(hosts.back().Name).second)
            throw EXmlError(where(node) + "a second host element for " + hosts.back().Name);
    }
    // Starts from the current values, so a file without an archive element keeps them; a second
    // archive element raises even when both read.
    TArchiveSettings archive{FArchiveDays, FArchiveEnabled};
    const auto archives = doc.document_element().children("archive");
    for (auto node = archives.begin(); node != archives.end(); ++node) {
        if (node != archives.begin())
            throw EXmlError(where(*node) + "a second archive element");
        try {
            archive = ReadArchive(*node);
        } catch (const std::invalid_argument& e) {
            throw EXmlError(where(*node) + e.what());
        }
    }
    std::vector<TRankDefinition> ranks;
    for (const pugi::xml_node node : doc.document_element().children("rank")) {
        try {
            ranks.push_back(ReadRankDefinition(node));
        } catch (const std::invalid_argument& e) {
            throw EXmlError(where(node) + e.what());
        }
    }
    // State changes only from here on, after every check has passed; unlike hosts and ranks,
    // archive settings of a later file replace earlier ones.
    FArchiveDays = archive.Days;
    FArchiveEnabled = archive.Enabled;
    // As with figure definitions, the first of an engine's definitions is used.
    for (TRankDefinition& rank : ranks)
        if (!FindRank(rank.Name))
            FRanks.push_back(std::move(rank));
    // As with definitions, the settings loaded first stay.
    std::unordered_set<std::string> loaded;
    for (const THostSettings& host : FHosts)
        loaded.insert(host.Name);
    FHosts.reserve(FHosts.size() + hosts.size());
    for (THostSettings& host : hosts)
        if (!loaded.contains(host.Name))
            FHosts.push_back(std::move(host));
    for (const pugi::xml_node node : doc.document_element().children()) {
        if (!IsFigureDefinition(node))
            continue;
        // A missing attribute gives an empty string and a missing or bad id gives 0; every figure
        // definition is added, second ones included, and IndexOf finds the first.
        Add(IntOrZero(node.attribute("id").value()), node.attribute("name").value(),
            node.attribute("url").value(), node.attribute("ex").value(),
            node.attribute("rem").value(), node.attribute("action").value(),
            node.attribute("encode").value(), node.attribute("block").value(),
            node.attribute("zero").value());
    }
}

// First match by SameText, or -1.
int TConfig::IndexOf(const std::string& AName) {
    for (size_t i = 0; i < FList.size(); ++i)
        if (SameText(FList[i]->Name(), AName))
            return static_cast<int>(i);
    return -1;
}

// Neither checks nor merges duplicates; returns the index of the new entry.
int TConfig::Add(int AID, const std::string& AName, const std::string& AUrl, const std::string& AEx,
                 const std::string& ARem, const std::string& AAction, const std::string& AEncode,
                 const std::string& ABlock, const std::string& AZero) {
    auto param = std::make_unique<TConfigParam>();
    param->SetID(AID);
    param->SetName(AName);
    param->SetUrl(AUrl);
    param->SetEx(AEx);
    param->SetRem(ARem);
    param->SetAction(AAction);
    param->SetEncode(AEncode);
    param->SetBlock(ABlock);
    param->SetZero(AZero);
    FList.push_back(std::move(param));
    return static_cast<int>(FList.size()) - 1;
}

// Resets the archive settings to the same defaults as TArchiveSettings.
void TConfig::Clear() {
    TBaseThreadList::Clear();
    FHosts.clear();
    FRanks.clear();
    FArchiveDays = 3;
    FArchiveEnabled = true;
}

// Names are compared exactly, unlike SetRank's SameText, so a host read from the file is replaced
// only when AHost's name is lower case.
void TConfig::SetHost(const THostSettings& AHost) {
    const auto found = std::find_if(FHosts.begin(), FHosts.end(),
                                    [&](const THostSettings& h) { return h.Name == AHost.Name; });
    if (found != FHosts.end())
        *found = AHost;
    else
        FHosts.push_back(AHost);
}

void TConfig::SetRank(const TRankDefinition& ARank) {
    const auto found = std::find_if(FRanks.begin(), FRanks.end(), [&](const TRankDefinition& r) {
        return SameText(r.Name, ARank.Name);
    });
    if (found != FRanks.end())
        *found = ARank;
    else
        FRanks.push_back(ARank);
}

// The pointer stays valid only until FRanks changes, since the vector may reallocate.
const TRankDefinition* TConfig::FindRank(const std::string& AName) const {
    const auto found = std::find_if(FRanks.begin(), FRanks.end(), [&](const TRankDefinition& r) {
        return SameText(r.Name, AName);
    });
    return found == FRanks.end() ? nullptr : &*found;
}

// Out-of-range indices, negative ones included, give nullptr instead of raising.
TConfigParam* TConfig::GetItem(int Index) {
    if (Index < 0 || Index >= static_cast<int>(FList.size()))
        return nullptr;
    return FList[static_cast<size_t>(Index)].get();
}

} // namespace vesk
