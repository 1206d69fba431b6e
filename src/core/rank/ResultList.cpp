/*
 * Turns one decoded result page into its organic results in page order. TResultReader compiles a
 * definition's expressions once, leaving optional empty ones as null. Read first checks for a
 * block, then finds where each result block starts and cuts the list at the end expression. It
 * drops blocks the skip expression matches and passes each remaining block to ReadBlock. ReadBlock
 * prefers the target address and, when that gives no usable address, the shown host. PlainText,
 * TargetAddress and ShownHost clean captured text before a host is taken from it.
 */
#include "core/rank/ResultList.h"

#include "core/app/Helpers.h"
#include "core/net/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace vesk {

namespace {

// An empty optional expression gives null, and every use checks the pointer first.
std::unique_ptr<TRegExpr> Compiled(const std::string& APattern) {
    return APattern.empty() ? nullptr : std::make_unique<TRegExpr>(APattern);
}

// AText without markup, with the entities a page writes in addresses decoded.
std::string PlainText(std::string_view AText) {
    static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
        {"&amp;", "&"}, {"&nbsp;", " "}, {"&#38;", "&"},  {"&quot;", "\""}, {"&#39;", "'"},
        {"&lt;", "<"},  {"&gt;", ">"},   {"&#x2F;", "/"}, {"&#47;", "/"}};
    std::string plain;
    plain.reserve(AText.size());
    for (size_t pos = 0; pos < AText.size();) {
        // A tag becomes one space so the words around it stay apart. An unclosed '<' ends the
        // text, dropping everything after it.
        if (AText[pos] == '<') {
            const size_t close = AText.find('>', pos);
            if (close == std::string_view::npos)
                break;
            pos = close + 1;
            plain += ' ';
            continue;
        }
        // An entity not in the table is kept as written.
        if (AText[pos] == '&') {
            const auto entity =
                std::find_if(std::begin(kEntities), std::end(kEntities),
                             [&](const auto& e) { return AText.substr(pos).starts_with(e.first); });
            if (entity != std::end(kEntities)) {
                plain += entity->second;
                pos += entity->first.size();
                continue;
            }
        }
        plain += AText[pos++];
    }
    return plain;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A target written percent-encoded, as an engine's own link carries it in its query
// ("/url?q=https%3A%2F%2Fwww.a.com%2F"), decoded once; any other target as it is.
std::string TargetAddress(std::string_view ACaptured) {
    std::string target = PlainText(ACaptured);
    // Addresses kept in a script's data have their slashes escaped.
    for (size_t at = target.find("\\/"); at != std::string::npos; at = target.find("\\/", at))
        target.erase(at, 1);
    // Decoding is tried only for an all-upper or all-lower "%3A%2F%2F" and never when "://" is
    // already there.
    if (target.find("://") != std::string::npos || (target.find("%3A%2F%2F") == std::string::npos &&
                                                    target.find("%3a%2f%2f") == std::string::npos))
        return target;
    std::string decoded;
    for (size_t pos = 0; pos < target.size(); ++pos) {
        // pos + 2 < size makes sure both hex digits exist. A sequence like "%zz" or a trailing
        // "%4" is copied unchanged.
        const int high =
            target[pos] == '%' && pos + 2 < target.size() ? HexValue(target[pos + 1]) : -1;
        const int low = high >= 0 ? HexValue(target[pos + 2]) : -1;
        if (low >= 0) {
            // "%3A" becomes ':', and every other valid escape in the target is decoded too, not
            // just the scheme's.
            decoded += static_cast<char>(high * 16 + low);
            pos += 2;
        } else {
            decoded += target[pos];
        }
    }
    return decoded;
}

bool IsHostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

} // namespace

std::string ShownHost(std::string_view AText) {
    const std::string plain = PlainText(AText);
    // Leading whitespace is skipped; text that is only whitespace names no host.
    size_t start = plain.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return {};
    for (const std::string_view scheme : {"https://", "http://"})
        if (std::string_view(plain).substr(start, scheme.size()) == scheme)
            start += scheme.size();
    size_t end = start;
    while (end < plain.size() && IsHostCharacter(plain[end]))
        ++end;
    std::string host = plain.substr(start, end - start);
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    // A host name has a dot between labels; a title word ("Wikipedia") does not.
    if (host.find('.') == std::string::npos || host.front() == '.')
        return {};
    host = LowerAscii(std::move(host));
    return host;
}

// Results is compiled even when empty, while the other expressions may be null. A compile error
// propagates out of the constructor.
TResultReader::TResultReader(const TRankDefinition& ADefinition)
    : FResults(std::make_unique<TRegExpr>(ADefinition.Results)), FEnd(Compiled(ADefinition.End)),
      FTarget(Compiled(ADefinition.Target)), FShown(Compiled(ADefinition.Shown)),
      FRedirect(Compiled(ADefinition.Redirect)), FSkip(Compiled(ADefinition.Skip)),
      FBlock(Compiled(ADefinition.Block)), FEmpty(Compiled(ADefinition.Empty)) {}

TResultReader::~TResultReader() = default;

std::optional<TRankResult> TResultReader::ReadBlock(std::string_view ABlock) const {
    TRankResult result;
    std::string captured;
    bool named = false;
    if (FTarget && FTarget->Match(ABlock, &captured, true)) {
        named = true;
        std::string target = TargetAddress(captured);
        // Decoding may have left bytes that are no UTF-8: the matcher checks.
        const bool redirect = FRedirect && FRedirect->Match(target);
        // Only an absolute http or https address with a host becomes Url. A relative or hostless
        // target falls through to the shown expression.
        if (!redirect && (target.starts_with("http://") || target.starts_with("https://"))) {
            result.Host = UrlHost(target);
            if (!result.Host.empty()) {
                result.Url = std::move(target);
                return result;
            }
        }
    }
    // A shown text that names no host still yields a result with an empty Host. It takes a
    // position but can never match a site.
    if (FShown && FShown->Match(ABlock, &captured, true)) {
        named = true;
        result.Host = ShownHost(captured);
    }
    if (!named)
        return std::nullopt;
    return result;
}

TResultList TResultReader::Read(std::string_view APage, std::string_view AFinalUrl) const {
    TResultList list;
    // The final address is tested before the page text, and the reason names that address.
    if (FBlock && (FBlock->Match(AFinalUrl) || FBlock->Match(APage, nullptr, true))) {
        list.Kind = TResultList::rlBlocked;
        list.Reason = "blocked: " + std::string(AFinalUrl);
        return list;
    }
    // Where each block starts; the page is searched once from the end of the previous match.
    std::vector<size_t> starts;
    TMatchSpan span;
    // Span is relative to the searched tail, so from is added. Matches at 100 and 900 give starts
    // {100, 900}.
    for (size_t from = 0;
         from < APage.size() && FResults->Match(APage.substr(from), nullptr, true, &span);
         from += span.End)
        starts.push_back(from + span.Start);
    // Only the empty expression tells "no results" from a failure. Otherwise Kind stays rlFailed.
    if (starts.empty()) {
        if (FEmpty && FEmpty->Match(APage, nullptr, true)) {
            list.Kind = TResultList::rlNoResults;
        } else {
            list.Reason = "no results list on the page";
        }
        return list;
    }
    // Related searches and the like may use the results' own markup after the list's end.
    if (FEnd && FEnd->Match(APage.substr(starts.front()), nullptr, true, &span)) {
        const size_t listEnd = starts.front() + span.Start;
        // With starts {100, 900, 1500} and the end found at 1200, this gives {100, 900, 1200};
        // starts at or beyond the end are removed.
        starts.erase(std::lower_bound(starts.begin(), starts.end(), listEnd), starts.end());
        starts.push_back(listEnd);
    } else {
        starts.push_back(APage.size());
    }
    list.Kind = TResultList::rlRead;
    // Each pair of neighbouring starts bounds one block, so n starts give n − 1 blocks.
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        const std::string_view block = APage.substr(starts[i], starts[i + 1] - starts[i]);
        if (FSkip && FSkip->Match(block, nullptr, true)) {
            ++list.Skipped;
            continue;
        }
        if (std::optional<TRankResult> result = ReadBlock(block)) {
            // The span is in bytes of the whole page, not of the block.
            result->Block = {starts[i], starts[i + 1]};
            list.Results.push_back(std::move(*result));
        } else {
            ++list.Skipped;
        }
    }
    return list;
}

} // namespace vesk
