#pragma once
// WebSite.xml, the list of site domains kept between runs. Only the domains are stored.
// TSearchData's LoadFromXml and SaveToXml are these two on itself.

#include "core/engine/DataBase.h"

#include <string>

namespace vesk {

// Appends one record per child element of the file's root: ID k + 1 for the k-th element
// (from 0), the domain from its attribute "site" (empty when missing), Time now, every metric
// -1. The list is not emptied first. Throws EXmlError and adds nothing when the file cannot be
// read or parsed.
void LoadSiteFile(TDataBase& AList, const std::string& AFileName);

// Writes every record's domain, in list order:
//   <?xml version="1.0" encoding="utf-8"?>\n<websites>\n\t<website site="..." />\n</websites>\n
// The file is replaced in one step (a temporary file in the same folder, then a rename), so a
// failed save leaves the old file whole. Throws std::system_error when the file cannot be
// written (also when the existing file is read-only); the list is unchanged either way.
void SaveSiteFile(TDataBase& AList, const std::string& AFileName);

} // namespace vesk
