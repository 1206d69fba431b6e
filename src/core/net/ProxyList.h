#pragma once
// The outgoing proxies of the query workers: proxies.txt in the program folder, one address a
// line ("http://", "https://", "socks5://" or "socks5h://", with "user:password@" where the
// proxy wants a login, and an optional ":port"); empty lines and lines starting with "#" are
// skipped. A password is kept apart from the address and never put into a text meant for a
// person: Display() is what logs, traces, errors and the window show.

#include <stdexcept>
#include <string>
#include <vector>

namespace vesk {

// The lines of proxies.txt that are no proxy address, or a file that cannot be read. Each
// problem names the file and line and never holds a password; the message holds them one a
// line.
class EProxyFileError : public std::runtime_error {
public:
    explicit EProxyFileError(std::vector<std::string> AProblems);
    // In file order: "proxies.txt line 3: no scheme (…)".
    const std::vector<std::string>& Problems() const { return FProblems; }

private:
    std::vector<std::string> FProblems;
};

struct TProxy {
    // "socks5h://host:port": scheme, host and port, without the login.
    std::string Url;
    // Percent-decoded; empty when the proxy wants no login.
    std::string User;
    std::string Password;

    // How the proxy is named to a person: the address, with the user but never the password
    // ("socks5://alice@10.0.0.1:1080").
    std::string Display() const;
};

// One address; raises std::invalid_argument with a message that holds no password.
TProxy ParseProxy(const std::string& ALine);
// The proxies of AText, the content of a proxies.txt that problems name AFileName, in line
// order. Raises EProxyFileError naming every line that is no proxy address.
std::vector<TProxy> ParseProxyText(const std::string& AFileName, const std::string& AText);
// The proxies of AFileName, in file order; none when the file does not exist. Raises
// EProxyFileError for a file that cannot be read, or naming every line that is no proxy
// address.
std::vector<TProxy> LoadProxyFile(const std::string& AFileName);

} // namespace vesk
