/*
 * Turns proxy lines into TProxy values. Each line is trimmed, its scheme checked against the four
 * accepted ones and its login split off at the last '@' and percent-decoded. Its host and port are
 * then validated, and the address is rebuilt without the login. ParseProxyText gathers every bad
 * line with file name and line number into one EProxyFileError, so one bad line never hides
 * another. LoadProxyFile reads the whole file first and gives an empty list when it does not
 * exist.
 */
#include "core/net/ProxyList.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vesk {

namespace {

std::string Trimmed(const std::string& AText) {
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    auto first = std::find_if_not(AText.begin(), AText.end(), space);
    auto last = std::find_if_not(AText.rbegin(), AText.rend(), space).base();
    // For an all-space text the front search stops at the end and the back search at the start, so
    // first is not before last and the result is empty.
    return first < last ? std::string(first, last) : std::string();
}

std::string Lower(std::string AText) {
    // The lambda takes unsigned char so that bytes above 127 never reach tolower as negative
    // values.
    std::transform(AText.begin(), AText.end(), AText.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return AText;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Callers treat any negative result as "not a hex digit".
    return -1;
}

// The login is written percent-encoded so that ':' and '@' can be part of it.
std::string PercentDecoded(const std::string& AText) {
    std::string result;
    for (size_t i = 0; i < AText.size(); ++i) {
        if (AText[i] != '%') {
            result += AText[i];
            continue;
        }
        // Both digits must lie inside the text: "a%4" fails, while "%41" gives 4 * 16 + 1 = 65.
        const int high = i + 2 < AText.size() ? HexDigit(AText[i + 1]) : -1;
        const int low = i + 2 < AText.size() ? HexDigit(AText[i + 2]) : -1;
        if (high < 0 || low < 0)
            throw std::invalid_argument("bad percent-encoding in the login");
        result += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's ++i then steps past the second.
        i += 2;
    }
    return result;
}

bool HostChar(unsigned char c) {
    return std::isalnum(c) != 0 || c == '.' || c == '-' || c == '_';
}

// The limits of the name system: a longer name can never resolve, and the message must not
// quote it (a damaged file may hold a line of megabytes).
void CheckHostLength(const std::string& AHost) {
    constexpr size_t kLongestName = 253;
    constexpr size_t kLongestLabel = 63;
    if (AHost.size() > kLongestName)
        throw std::invalid_argument("host name longer than " + std::to_string(kLongestName) +
                                    " characters");
    // The <= lets the last label, after the final dot or with no dot at all, be checked: for "a.b"
    // the labels run 0–1 and 2–3, then start becomes 4 and the loop ends. Empty labels pass.
    for (size_t start = 0; start <= AHost.size();) {
        const size_t end = std::min(AHost.find('.', start), AHost.size());
        if (end - start > kLongestLabel)
            throw std::invalid_argument("a part of the host name between dots is longer than " +
                                        std::to_string(kLongestLabel) + " characters");
        start = end + 1;
    }
}

// "host", "host:port", "[v6]" or "[v6]:port"; raises for anything else.
void CheckHostPort(const std::string& AText) {
    std::string host = AText;
    std::string port;
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        in6_addr address{};
        // The text between the brackets must be an address inet_pton accepts as IPv6.
        if (close == std::string::npos ||
            inet_pton(AF_INET6, host.substr(1, close - 1).c_str(), &address) != 1)
            throw std::invalid_argument("bad IPv6 address");
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':')
                throw std::invalid_argument("bad port");
            port = host.substr(close + 2);
        }
    } else {
        // Splits at the first colon, so "host:80:90" leaves port "80:90", which from_chars does
        // not consume wholly.
        if (const size_t colon = host.find(':'); colon != std::string::npos) {
            port = host.substr(colon + 1);
            host.resize(colon);
        }
        if (host.empty())
            throw std::invalid_argument("no host");
        if (!std::all_of(host.begin(), host.end(), [](char c) { return HostChar(c); }))
            throw std::invalid_argument("bad host name");
        CheckHostLength(host);
    }
    // Catches "host:", a colon with nothing after it.
    if (AText.find(':') != std::string::npos && AText.front() != '[' && port.empty())
        throw std::invalid_argument("bad port");
    if (!port.empty()) {
        int value = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The whole port must be digits in 1 … 65535; "0", "65536" and "80x" fail, and an
        // overflowing value reports an error.
        if (error != std::errc() || end != port.data() + port.size() || value < 1 ||
            value > 65535)
            throw std::invalid_argument("bad port");
    }
}

std::string OneALine(const std::vector<std::string>& ALines) {
    std::string text;
    for (const std::string& line : ALines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

} // namespace

EProxyFileError::EProxyFileError(std::vector<std::string> AProblems)
    : std::runtime_error(OneALine(AProblems)), FProblems(std::move(AProblems)) {}

std::string TProxy::Display() const {
    if (User.empty())
        return Url;
    const size_t hostStart = Url.find("://") + 3;
    return Url.substr(0, hostStart) + User + "@" + Url.substr(hostStart);
}

TProxy ParseProxy(const std::string& ALine) {
    const std::string text = Trimmed(ALine);
    const size_t separator = text.find("://");
    if (separator == std::string::npos)
        throw std::invalid_argument(
            "no scheme (write http://, https://, socks5:// or socks5h://)");
    const std::string scheme = Lower(text.substr(0, separator));
    if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h")
        throw std::invalid_argument("unknown scheme '" + scheme +
                                    "' (use http, https, socks5 or socks5h)");
    std::string authority = text.substr(separator + 3);
    if (const size_t slash = authority.find('/'); slash != std::string::npos) {
        // Only a single trailing slash is dropped: "host:80/" reads, "host:80/x" does not.
        if (slash + 1 != authority.size())
            throw std::invalid_argument("a proxy address has no path");
        authority.resize(slash);
    }
    TProxy proxy;
    // The last '@' ends the login: an unencoded '@' in a password still reads.
    if (const size_t at = authority.rfind('@'); at != std::string::npos) {
        const std::string login = authority.substr(0, at);
        authority.erase(0, at + 1);
        // The first colon splits user from password, so a password may hold raw colons but a
        // user's colon must be encoded.
        const size_t colon = login.find(':');
        proxy.User = PercentDecoded(login.substr(0, colon));
        if (colon != std::string::npos)
            proxy.Password = PercentDecoded(login.substr(colon + 1));
        // "@host" and ":pw@host" both end here.
        if (proxy.User.empty())
            throw std::invalid_argument("empty user name");
    }
    CheckHostPort(authority);
    // The stored address has the lowered scheme and no login.
    proxy.Url = scheme + "://" + authority;
    return proxy;
}

std::vector<TProxy> ParseProxyText(const std::string& AFileName, const std::string& AText) {
    std::vector<TProxy> proxies;
    std::vector<std::string> problems;
    std::istringstream lines(AText);
    std::string line;
    // Skipped lines are counted too, so problem numbers match the file's own lines.
    for (int number = 1; std::getline(lines, line); ++number) {
        // Strips a UTF-8 byte order mark from the first line only.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        // Also drops the '\r' of CRLF line ends, since isspace counts it.
        const std::string text = Trimmed(line);
        if (text.empty() || text.front() == '#')
            continue;
        try {
            proxies.push_back(ParseProxy(text));
        } catch (const std::invalid_argument& e) {
            problems.push_back(AFileName + " line " + std::to_string(number) + ": " + e.what());
        }
    }
    if (!problems.empty())
        throw EProxyFileError(std::move(problems));
    return proxies;
}

std::vector<TProxy> LoadProxyFile(const std::string& AFileName) {
    std::error_code ec;
    // The error_code form makes a failed check count as a missing file instead of raising.
    if (!std::filesystem::exists(AFileName, ec))
        return {};
    std::ifstream file(AFileName, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // A file that could not be opened leaves the stream failed, which lands here.
    if (!file)
        throw EProxyFileError({AFileName + ": cannot be read"});
    return ParseProxyText(AFileName, text);
}

} // namespace vesk
