#pragma once
// WebSite.xml, the list of site domains kept between runs. Only the domains are stored.
// TSearchData's LoadFromXml and SaveToXml are these two on itself.

#include "core/engine/DataBase.h"

#include <string>
#include <vector>

namespace vesk {

// Appends one record per child element of the file's root, in file order: IDs counting on from
// the largest listed one (1, 2, 3 … into an empty list), the domain from its attribute "site"
// as CheckDomain (SiteDomain.h) gives it, Time now, every metric -1. An entry that is no valid
// domain is listed as it stands, not dropped; the returned list names each such entry with the
// reason. The list is not emptied first. Throws EXmlError and adds nothing when the file cannot
// be read or parsed.
std::vector<std::string> LoadSiteFile(TDataBase& AList, const std::string& AFileName);
// The entries of the file (each "site" attribute as written), in file order. Throws EXmlError
// when the file cannot be read or parsed.
std::vector<std::string> ReadSiteFile(const std::string& AFileName);
// Appends entries as LoadSiteFile appends those of a file (a site list kept elsewhere, such as
// a shared database's); returns the entries that are no valid domain, with the reason.
std::vector<std::string> AppendSites(TDataBase& AList, const std::vector<std::string>& AEntries);

// Writes every record's domain, in list order:
//   <?xml version="1.0" encoding="utf-8"?>\n<websites>\n\t<website site="..." />\n</websites>\n
// The file is replaced in one step (a temporary file in the same folder, then a rename), so a
// failed save leaves the old file whole; temporary files that a killed write left behind are
// removed by the next one. Throws std::system_error when the file cannot be
// written (also when the existing file is read-only); the list is unchanged either way.
void SaveSiteFile(TDataBase& AList, const std::string& AFileName);
// The same for a list of domains.
void SaveSiteFile(const std::vector<std::string>& ADomains, const std::string& AFileName);

// Replaces FileName by Content in one step: the content goes to a new file in the same folder,
// which is then renamed over the old one, so a failure at any point leaves the old file whole.
// A read-only file is refused. Raises an error naming the file and the cause.
void ReplaceFile(const std::string& FileName, const std::string& Content);

} // namespace vesk
