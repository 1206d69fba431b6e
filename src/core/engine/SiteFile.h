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

// A site list of this program and its file as another program of the same folder left it, merged
// three ways (MergeSiteLists).
struct TSiteMerge {
    // The list to write: this program's sites in their order, less those the other program
    // removed, then those it added, in the file's order.
    std::vector<std::string> Sites;
    // The sites the other program added that this program's list lacked, and those it removed
    // that the list still held.
    std::vector<std::string> Added;
    std::vector<std::string> Removed;
};

// ABase: the sites as this program last read or wrote the file; AFile: the file's entries now
// (ReadSiteFile), taken as LoadSiteFile lists them; AList: this program's sites, its own changes
// since included. A site added by both is listed once; one that the other program removed does
// not come back, whatever this program did meanwhile. Domains compare ignoring the case of A-Z.
TSiteMerge MergeSiteLists(const std::vector<std::string>& ABase,
                          const std::vector<std::string>& AFile,
                          const std::vector<std::string>& AList);

// Holds, while it lives, the exclusive advisory lock (flock) of "<file>.lock" beside a site file,
// waiting for it when another program holds it: the programs sharing a folder take it from
// reading the file again to writing it, so that none writes over a change it has not read. Throws
// std::system_error when the lock file cannot be opened.
class TSiteFileLock {
public:
    explicit TSiteFileLock(const std::string& AFileName);
    TSiteFileLock(const TSiteFileLock&) = delete;
    TSiteFileLock& operator=(const TSiteFileLock&) = delete;
    ~TSiteFileLock();

private:
    int FHandle = -1;
};

// Replaces FileName by Content in one step: the content goes to a new file in the same folder,
// which is then renamed over the old one, so a failure at any point leaves the old file whole.
// A read-only file is refused. Raises an error naming the file and the cause.
void ReplaceFile(const std::string& FileName, const std::string& Content);

} // namespace vesk
