#pragma once
// What the site list accepts as a site's domain: a host name as a browser's address bar takes
// it, internationalised names included, and nothing that could change a service request made
// from it (no "/", "?", "#", "&", "@", spaces or control characters).

#include <string>

namespace vesk {

struct TDomainCheck {
    bool Valid = false;
    // The domain to list: the text trimmed, or the host taken out of a pasted address.
    std::string Domain;
    // Valid: empty, or a note that the host was taken out of an address. Not valid: why, for
    // the user.
    std::string Message;
    // The same in English, for the terminal front end.
    std::string English;
};

// Checks the text a user typed or a site file holds. A pasted address ("http://x.com/path")
// gives its host ("x.com"), without user name or port. A name needs at least two labels of 1 to
// 63 characters (letters of any script, digits, hyphens inside) and at most 253 characters.
TDomainCheck CheckDomain(const std::string& AText);

} // namespace vesk
