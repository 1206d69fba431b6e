#pragma once
// The keywords a site is ranked for: what is kept as typed, what two keywords are compared by,
// and how a keyword goes into an engine's address.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk {

// A keyword that cannot be used; the text names the keyword.
class EKeywordError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

inline constexpr size_t kMostKeywordCharacters = 200;

// AText without the white space around it, as typed otherwise. Raises EKeywordError for a
// keyword that is empty once trimmed, longer than kMostKeywordCharacters characters, or not
// valid UTF-8.
std::string TrimKeyword(std::string_view AText);

// What two keywords are compared by: the trimmed keyword case-folded (Unicode full case
// folding, canonical composition), so "SEO" and "seo" are one keyword. Never shown.
std::string KeywordKey(std::string_view AKeyword);

// The keywords of ANew that can join AExisting (keywords already kept, as typed), in order:
// each one trimmed; one that is refused or repeats a kept or earlier keyword is left out with
// a message naming it.
struct TKeywordAdding {
    std::vector<std::string> Added;
    std::vector<std::string> Skipped; // "duplicate keyword \"seo\"", "empty keyword", …
};
TKeywordAdding AddKeywords(const std::vector<std::string>& AExisting,
                           const std::vector<std::string>& ANew);

// The keywords of a keyword file's text with their line numbers (from 1): a keyword a line, or
// with ACsv the first field of each line (quoted or not; "a, b" keeps its comma). A byte-order
// mark, blank lines and a first line that reads "keyword" (a column title) are left out; the
// keywords are as written, untrimmed, for AddKeywords to check.
std::vector<std::pair<int, std::string>> KeywordFileLines(std::string_view AText, bool ACsv);

// AKeyword in the character set ACharset (an iconv name; "utf-8" for most engines),
// percent-encoded for a query string: unreserved characters stay, a space becomes "+", every
// other byte "%XX". Raises EKeywordError naming the keyword when ACharset cannot carry one of
// its characters, and std::invalid_argument when this machine does not know ACharset.
std::string EncodeKeyword(std::string_view AKeyword, const std::string& ACharset);

} // namespace vesk
