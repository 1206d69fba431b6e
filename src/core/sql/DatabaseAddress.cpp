/*
 * Finds the passwords written in PostgreSQL addresses and hides them. PasswordSpans locates each
 * password of one address as a start and a length. MaskPassword replaces those spans with "***".
 * MaskPasswords and WipePasswords do the same for every address found inside a longer text;
 * WipePasswords overwrites in place with '*', so the text keeps its length. AddressPasswords
 * returns each password both as written and percent-decoded, so either form can be searched for in
 * other text.
 */
#include "core/sql/DatabaseAddress.h"

#include <algorithm>
#include <cctype>

namespace vesk {

namespace {

// Where the passwords of a PostgreSQL address are written: "user:PASSWORD@host" and
// "?password=PASSWORD", as libpq reads them. Pairs of start and length.
std::vector<std::pair<size_t, size_t>> PasswordSpans(const std::string& AAddress) {
    std::vector<std::pair<size_t, size_t>> spans;
    if (!IsPostgresAddress(AAddress))
        return spans;
    // IsPostgresAddress has already confirmed the "://", so start is the first character after it.
    const size_t start = AAddress.find("://") + 3;
    // The user information ends at the last '@' of the authority (which a '/', '?' or '#' ends):
    // a password with an '@' that is not percent-encoded is masked whole.
    const size_t authority = std::min(AAddress.find_first_of("/?#", start), AAddress.size());
    const size_t end = AAddress.rfind('@', authority - 1);
    if (end != std::string::npos && end >= start) {
        const size_t colon = AAddress.find(':', start);
        // The first ':' after "://" starts the password, so a ':' inside the password stays in the
        // span. Without a password, as in "u@h:5432", the colon is npos or after the '@', and
        // nothing is added.
        if (colon < end)
            spans.emplace_back(colon + 1, end - colon - 1);
    }
    const size_t query = AAddress.find('?');
    // Each parameter begins after the '?' or after an '&', and the loop visits these separators
    // from the '?' onward; with no '?' it does not run. "?password=x&sslmode=y" yields the span of
    // "x".
    for (size_t at = query; at != std::string::npos; at = AAddress.find('&', at + 1)) {
        const std::string key = "password=";
        if (AAddress.compare(at + 1, key.size(), key) != 0)
            continue;
        const size_t value = at + 1 + key.size();
        const size_t stop = AAddress.find('&', value);
        spans.emplace_back(value, (stop == std::string::npos ? AAddress.size() : stop) - value);
    }
    return spans;
}

std::string PercentDecoded(const std::string& AText) {
    std::string text;
    for (size_t i = 0; i < AText.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded, so "a%2Fb" becomes "a/b"; any other
        // '%' is copied as it stands.
        if (AText[i] == '%' && i + 2 < AText.size() &&
            std::isxdigit(static_cast<unsigned char>(AText[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(AText[i + 2]))) {
            text += static_cast<char>(std::stoi(AText.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            text += AText[i];
        }
    }
    return text;
}

} // namespace

bool IsPostgresAddress(const std::string& AAddress) {
    return AAddress.starts_with("postgresql://") || AAddress.starts_with("postgres://");
}

std::string MaskPassword(const std::string& AAddress) {
    std::string masked = AAddress;
    const auto spans = PasswordSpans(AAddress);
    // From the end, so that the earlier positions stay true.
    for (auto span = spans.rbegin(); span != spans.rend(); ++span)
        masked.replace(span->first, span->second, "***");
    return masked;
}

std::string MaskPasswords(const std::string& AText) {
    std::string text = AText;
    for (size_t at = text.find("postgres"); at != std::string::npos;
         at = text.find("postgres", at + 1)) {
        // An address is taken to end at whitespace, a quote or an angle bracket, which is how one
        // sits quoted inside a message.
        const size_t end = std::min(text.find_first_of(" \t\r\n'\"<>", at), text.size());
        const std::string address = text.substr(at, end - at);
        if (IsPostgresAddress(address))
            text.replace(at, end - at, MaskPassword(address));
    }
    return text;
}

void WipePasswords(char* AText) {
    const std::string text = AText;
    // Positions found in the copy still hold for AText, because filling with '*' keeps its length.
    // Span starts are relative to the address, hence at + start.
    for (size_t at = text.find("postgres"); at != std::string::npos;
         at = text.find("postgres", at + 1)) {
        const size_t end = std::min(text.find_first_of(" \t\r\n'\"<>", at), text.size());
        for (const auto& [start, length] : PasswordSpans(text.substr(at, end - at)))
            std::fill_n(AText + at + start, length, '*');
    }
}

std::vector<std::string> AddressPasswords(const std::string& AAddress) {
    std::vector<std::string> passwords;
    // An empty password, as in "u:@h", is skipped. Each other password yields two entries, and the
    // second equals the first when nothing was encoded.
    for (const auto& [start, length] : PasswordSpans(AAddress)) {
        if (length == 0)
            continue;
        passwords.push_back(AAddress.substr(start, length));
        passwords.push_back(PercentDecoded(passwords.back()));
    }
    return passwords;
}

} // namespace vesk
