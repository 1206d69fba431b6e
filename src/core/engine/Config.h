#pragma once
// The query definitions of config.xml: for each metric key, the URL template of its service,
// the expression that picks the figure out of the page and the HTTP method.

#include "core/net/HostSettings.h"
#include "core/pool/Base_Thread.h"
#include "core/rank/RankDefinition.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vesk {

class TConfigParam {
public:
    int ID() const { return FID; }
    void SetID(int Value) { FID = Value; }
    // The metric key it serves.
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }
    // "%s" receives the domain, "%%" a percent sign.
    const std::string& Url() const { return FUrl; }
    void SetUrl(const std::string& Value) { FUrl = Value; }
    // Capture group 1 holds the figure.
    const std::string& Ex() const { return FEx; }
    void SetEx(const std::string& Value) { FEx = Value; }
    const std::string& Rem() const { return FRem; }
    void SetRem(const std::string& Value) { FRem = Value; }
    // "post" exactly sends a form post; anything else a GET.
    const std::string& Action() const { return FAction; }
    void SetAction(const std::string& Value) { FAction = Value; }
    const std::string& Encode() const { return FEncode; }
    void SetEncode(const std::string& Value) { FEncode = Value; }
    // Optional expression: when it matches the final URL or the page, the query fails (a
    // service's block or captcha page would otherwise read as a figure). Empty: not applied.
    const std::string& Block() const { return FBlock; }
    void SetBlock(const std::string& Value) { FBlock = Value; }
    // Optional expression for a page that gives no figure: when the figure expression does not
    // match, the page must match this one for the figure 0; any other page is a failure (a
    // service that drops its count from some answers would otherwise read as 0). Empty: every
    // page without a match gives 0.
    const std::string& Zero() const { return FZero; }
    void SetZero(const std::string& Value) { FZero = Value; }

private:
    int FID = 0;
    std::string FName;
    std::string FUrl;
    std::string FEx;
    std::string FRem;
    std::string FAction;
    std::string FEncode;
    std::string FBlock;
    std::string FZero;
};

// One fault of config.xml found without asking any service: its line and what is wrong.
struct TConfigProblem {
    int Line = 0;
    std::string Text;
};

// Every fault of the file that would make a query fail or a setting refuse to load, in file
// order: a definition whose name is no metric key or repeats an earlier one (which is used), an
// address template that does not expand or names no host, an expression ("ex", "block",
// "zero") that does not compile, every fault of a host element that LoadFromFile refuses, and
// of each rank element: what LoadFromFile refuses, a second one for an engine (the first is
// used) and every fault RankDefinitionFaults names.
// Raises EXmlError when the file cannot be read or parsed.
std::vector<TConfigProblem> CheckConfigFile(const std::string& AFileName);

// The attributes of a definition that the definition workbench edits.
struct TDefinitionValues {
    std::string Url;
    std::string Ex;
    std::string Block;
    std::string Zero;
    std::string Action;

    bool operator==(const TDefinitionValues&) const = default;
};

// Writes new "url", "ex", "block", "zero" and "action" values into the first definition of AName
// (letter case aside) of the UTF-8 file AFileName and replaces the file in one step: every other
// byte of it stays as it was (other definitions, comments, the element's other attributes and
// spacing). An empty value leaves the attribute empty (a block or a zero expression then
// applies none; an action, a GET), and adds none that is missing. Raises EXmlError for a file
// that cannot be read, is not UTF-8 or has no such definition, and the writing's error when it
// cannot be replaced.
void SaveDefinition(const std::string& AFileName, const std::string& AName,
                    const TDefinitionValues& AValues);

// Writes ARank into the first rank element of its name (letter case aside) of the UTF-8 file
// AFileName and replaces the file in one step, as SaveDefinition does: only the attributes whose
// value changes are written (one that is missing is added unless its value is empty or what the
// element gives without it), and every other byte stays as it was. Raises EXmlError for a file
// that cannot be read, is not UTF-8 or has no such rank element, or when the element would not
// read back as ARank; the writing's error when the file cannot be replaced.
void SaveRankDefinition(const std::string& AFileName, const TRankDefinition& ARank);

// The settings that the attributes of one host element give, each a name and its value, checked
// as LoadFromFile checks them; raises std::invalid_argument saying what is wrong.
THostSettings ReadHostAttributes(const std::vector<std::pair<std::string, std::string>>& AAttributes);

// One host's settings as edited: the host element they come from (its place among the file's
// host elements, from 0), or -1 for a new one.
struct THostEdit {
    int Element = -1;
    THostSettings Host;
};

// Makes the host elements of the UTF-8 file AFileName hold AHosts and replaces the file in one
// step. An edited element gets the name and numbers that differ written into its attributes (its
// headers stay); an element no edit names is removed with its line; new hosts go after the last
// host element, in the order given. Every other byte of the file stays as it was. Raises
// EXmlError for a file that cannot be read or is not UTF-8, and when the hosts would not load
// (a number out of range, a name twice); the writing's error when the file cannot be replaced.
void SaveHosts(const std::string& AFileName, const std::vector<THostEdit>& AHosts);

// Loaded and read on the main thread only; workers get copies in their work items.
class TConfig : public TBaseThreadList<std::unique_ptr<TConfigParam>> {
public:
    // Appends one entry per child element of the root, in document order, from the attributes
    // "id", "name", "url", "ex", "rem", "action", "encode", "block" and "zero"; nothing of a
    // definition is checked. Elements named "host" are no definitions: each gives the settings
    // of one service host (attributes "name", "interval", "jitter", "retries", "cooldown",
    // "useragent", "acceptlanguage", "accept", "referer"), and those are checked, as is the one
    // element named "archive" (attributes "days", "enabled"). Elements named "rank" are no
    // figure definitions either: each gives the rank definition of one engine (see
    // ReadRankDefinition), the first for a name used; its expressions are not compiled here.
    // For host, archive and rank elements an unknown attribute, a missing name, a repeated host
    // name, a value that is no whole number in its range or a header value with a line break
    // raises EXmlError naming the file and line.
    // The list is not emptied first. Throws EXmlError (and adds nothing) when the file cannot
    // be read or parsed.
    void LoadFromFile(const std::string& AFileName);
    // The rank definitions, in file order, one per engine name.
    const std::vector<TRankDefinition>& RankDefinitions() const { return FRanks; }
    // The rank definition of AName (letter case aside), or nullptr.
    const TRankDefinition* FindRank(const std::string& AName) const;
    // Empties the definitions, the rank definitions and the host settings.
    void Clear() override;
    // The host settings, in file order.
    const std::vector<THostSettings>& Hosts() const { return FHosts; }
    // How many calendar days of answers the answer archive keeps beside each site's and
    // definition's latest: the element <archive days="N"/> (0 … 3650), 3 without it.
    int ArchiveDays() const { return FArchiveDays; }
    // Whether answers are archived at all: <archive enabled="no"/> switches it off.
    bool ArchiveEnabled() const { return FArchiveEnabled; }
    // Adds or replaces the rank definition of ARank.Name (letter case aside).
    void SetRank(const TRankDefinition& ARank);
    // Adds or replaces the settings of AHost.Name.
    void SetHost(const THostSettings& AHost);
    // The first entry whose Name equals AName ignoring the case of a-z, or -1.
    int IndexOf(const std::string& AName);
    // Appends an entry; returns its index.
    int Add(int AID, const std::string& AName, const std::string& AUrl, const std::string& AEx,
            const std::string& ARem, const std::string& AAction, const std::string& AEncode,
            const std::string& ABlock = {}, const std::string& AZero = {});
    // The entry at Index, owned by the configuration; nullptr outside 0 … Count() - 1.
    TConfigParam* GetItem(int Index);

private:
    std::vector<THostSettings> FHosts;
    std::vector<TRankDefinition> FRanks;
    int FArchiveDays = 3;
    bool FArchiveEnabled = true;
};

} // namespace vesk
