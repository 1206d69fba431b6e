/*
 * Checks, compares, collects and encodes the keywords a site is ranked for. TrimKeyword strips
 * surrounding white space and refuses empty, invalid or over-long text. KeywordKey folds a trimmed
 * keyword into the form keywords are compared by, and AddKeywords uses those keys to drop new
 * keywords that repeat kept or earlier ones. KeywordFileLines pulls raw keyword lines from a plain
 * or CSV file for AddKeywords to check. EncodeKeyword converts one keyword to an engine's
 * character set with iconv and percent-encodes the bytes.
 */
#include "core/rank/Keyword.h"

#include "core/app/Helpers.h"

#include <iconv.h>
#include <unicase.h>
#include <uninorm.h>
#include <unistr.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace vesk {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Unicode white space beyond ASCII that people paste around keywords: the ideographic space
// (U+3000), the no-break space (U+00A0) and the byte-order mark.
size_t SpaceBefore(std::string_view AText) {
    for (const std::string_view space : {"\xE3\x80\x80", "\xC2\xA0", "\xEF\xBB\xBF"})
        if (AText.ends_with(space))
            return space.size();
    return !AText.empty() && IsSpace(AText.back()) ? 1 : 0;
}

size_t SpaceAfter(std::string_view AText) {
    for (const std::string_view space : {"\xE3\x80\x80", "\xC2\xA0", "\xEF\xBB\xBF"})
        if (AText.starts_with(space))
            return space.size();
    return !AText.empty() && IsSpace(AText.front()) ? 1 : 0;
}

std::string Quoted(std::string_view AKeyword) {
    return "\"" + std::string(AKeyword) + "\"";
}

} // namespace

// Trimming comes first, so text made only of spaces is reported as empty. The length limit counts
// characters, not bytes: 200 three-byte characters (600 bytes) still pass.
std::string TrimKeyword(std::string_view AText) {
    while (const size_t n = SpaceAfter(AText))
        AText.remove_prefix(n);
    while (const size_t n = SpaceBefore(AText))
        AText.remove_suffix(n);
    if (AText.empty())
        throw EKeywordError("empty keyword");
    const auto* units = reinterpret_cast<const uint8_t*>(AText.data());
    // u8_check returns null for valid input, so any non-null result refuses the keyword before
    // u8_mbsnlen counts characters.
    if (u8_check(units, AText.size()))
        throw EKeywordError("keyword " + Quoted(AText) + " is not valid UTF-8");
    if (u8_mbsnlen(units, AText.size()) > kMostKeywordCharacters)
        throw EKeywordError("keyword " + Quoted(AText) + " is longer than " +
                            std::to_string(kMostKeywordCharacters) + " characters");
    return std::string(AText);
}

// Trims again, so raw text is accepted. It raises the same EKeywordError as TrimKeyword.
std::string KeywordKey(std::string_view AKeyword) {
    const std::string trimmed = TrimKeyword(AKeyword);
    size_t length = 0;
    // u8_casefold returns a malloc'd buffer, and the unique_ptr frees it with std::free on every
    // path, including a throw.
    std::unique_ptr<uint8_t, decltype(&std::free)> folded(
        u8_casefold(reinterpret_cast<const uint8_t*>(trimmed.data()), trimmed.size(), nullptr,
                    UNINORM_NFC, nullptr, &length),
        &std::free);
    // A null result is treated as out of memory.
    if (!folded)
        throw std::bad_alloc();
    return std::string(reinterpret_cast<const char*>(folded.get()), length);
}

TKeywordAdding AddKeywords(const std::vector<std::string>& AExisting,
                           const std::vector<std::string>& ANew) {
    std::vector<std::string> keys;
    keys.reserve(AExisting.size() + ANew.size());
    // Only the loop over ANew catches EKeywordError, so a kept keyword that fails trimming raises
    // out of AddKeywords.
    for (const std::string& kept : AExisting)
        keys.push_back(KeywordKey(kept));
    TKeywordAdding adding;
    for (const std::string& text : ANew) {
        try {
            std::string keyword = TrimKeyword(text);
            std::string key = KeywordKey(keyword);
            // Each accepted key joins keys, so repeats within ANew are caught too: with ANew
            // ["SEO", "seo"], "SEO" is added and "seo" is skipped as a duplicate.
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
                adding.Skipped.push_back("duplicate keyword " + Quoted(keyword));
                continue;
            }
            keys.push_back(std::move(key));
            adding.Added.push_back(std::move(keyword));
        } catch (const EKeywordError& e) {
            adding.Skipped.push_back(e.what());
        }
    }
    return adding;
}

std::vector<std::pair<int, std::string>> KeywordFileLines(std::string_view AText, bool ACsv) {
    if (AText.starts_with("\xEF\xBB\xBF"))
        AText.remove_prefix(3);
    std::vector<std::pair<int, std::string>> lines;
    int number = 0;
    for (size_t start = 0; start < AText.size();) {
        size_t end = AText.find('\n', start);
        if (end == std::string_view::npos)
            end = AText.size();
        std::string line(AText.substr(start, end - start));
        start = end + 1;
        // Counts every line, blank ones included, so the reported numbers match the file.
        ++number;
        if (ACsv) {
            if (line.starts_with('"')) {
                std::string field;
                // A doubled quote yields one quote, and the first single quote ends the field. The
                // line "a, ""b""",x in the file gives a, "b". A field never closed runs to the end
                // of the line.
                for (size_t i = 1; i < line.size(); ++i) {
                    if (line[i] == '"' && i + 1 < line.size() && line[i + 1] == '"')
                        field += line[++i];
                    else if (line[i] == '"')
                        break;
                    else
                        field += line[i];
                }
                line = field;
            } else {
                line = line.substr(0, line.find(','));
            }
        }
        const std::string trimmed = Trim(line);
        // The emptiness test uses the trimmed text, but the untrimmed line is the one kept.
        if (trimmed.empty() || (number == 1 && SameText(trimmed, "keyword")))
            continue;
        lines.emplace_back(number, std::move(line));
    }
    return lines;
}

std::string EncodeKeyword(std::string_view AKeyword, const std::string& ACharset) {
    std::string bytes;
    const iconv_t handle = ::iconv_open(ACharset.c_str(), "UTF-8");
    if (handle == reinterpret_cast<iconv_t>(-1))
        throw std::invalid_argument("unknown character set \"" + ACharset + "\"");
    // Four bytes a character is the most any character set takes, plus a shift sequence.
    bytes.resize(AKeyword.size() * 4 + 16);
    char* in = const_cast<char*>(AKeyword.data());
    size_t inLeft = AKeyword.size();
    char* out = bytes.data();
    size_t outLeft = bytes.size();
    // Any failure, including a character the target cannot hold, leaves rc at -1.
    const size_t rc = ::iconv(handle, &in, &inLeft, &out, &outLeft);
    // The call with null input writes any pending shift sequence to the output.
    const bool carried =
        rc != static_cast<size_t>(-1) &&
        ::iconv(handle, nullptr, nullptr, &out, &outLeft) != static_cast<size_t>(-1);
    ::iconv_close(handle);
    // glibc counts characters it replaced in the return value; any replacement is a loss.
    if (!carried || rc != 0)
        throw EKeywordError("keyword " + Quoted(AKeyword) + " cannot be written in " + ACharset);
    // Keeps only the bytes iconv wrote.
    bytes.resize(bytes.size() - outLeft);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // In UTF-8, "a b" becomes "a+b". The byte 0xE4 becomes "%E4": its high nibble 14 picks 'E'
        // and its low nibble 4 picks '4'.
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            b == '-' || b == '_' || b == '.' || b == '~') {
            encoded += c;
        } else if (b == ' ') {
            encoded += '+';
        } else {
            encoded += '%';
            encoded += kHex[b >> 4];
            encoded += kHex[b & 15];
        }
    }
    return encoded;
}

} // namespace vesk
