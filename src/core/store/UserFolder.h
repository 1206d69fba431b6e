#pragma once
// The first start of an installed program: the user's data folder gets what a fresh program
// folder holds.

#include <string>
#include <string_view>

namespace vesk {

// Makes ADir with its parents (mode 0700) where missing, and the files it lacks: config.xml and
// the sample WebSite.xml from AShippedDir (AFallbackConfig when that has no config.xml and the
// fallback is not empty; an empty site list when it has no sample), and the empty history
// database. A file the user has is never overwritten. Throws std::runtime_error naming ADir.
void MakeUserProgramFolder(const std::string& ADir, const std::string& AShippedDir,
                           std::string_view AFallbackConfig);

} // namespace vesk
