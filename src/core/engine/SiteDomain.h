#pragma once
// What the site list accepts as a site's domain: a host name as IDNA (UTS #46, through libidn2)
// defines it, internationalised names included, and nothing that could change a service request
// made from it (no "/", "?", "#", "&", "@", spaces or control characters) or make two names that
// look the same (invisible characters).

#include <string>

namespace vesk {

struct TDomainCheck {
    bool Valid = false;
    // The domain to list, in the one form names are compared in: the text trimmed, or the host
    // taken out of a pasted address, mapped as IDNA maps it (small letters, full-width forms
    // folded, xn-- labels decoded) and kept in Unicode ("中文.cn").
    std::string Domain;
    // Valid: empty, or a note that the host was taken out of an address. Not valid: why, for
    // the user: in Chinese for the window (English's wording in core/app/Wording) ...
    std::string Message;
    // ... and in English for the terminal front end.
    std::string English;
};

// Checks the text a user typed or a site file holds. A pasted address ("http://x.com/path")
// gives its host ("x.com"), without user name or port. A name needs at least two labels of 1 to
// 63 characters (letters of any script, digits, hyphens inside) and at most 253 characters, and
// must pass IDNA's processing. A character that is refused, or that IDNA would drop unseen
// (a zero-width space, a soft hyphen), is named with its code and Unicode name ("U+200B ZERO
// WIDTH SPACE").
TDomainCheck CheckDomain(const std::string& AText);

} // namespace vesk
