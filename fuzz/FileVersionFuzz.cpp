// GetFileVersionStr on a file that claims to be an executable: the ELF headers, the section
// table and the version note may all be damaged.
#include "FuzzInput.h"
#include "core/app/Helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, size_t Size) {
    using namespace vesk;
    const std::string version = GetFileVersionStr(fuzz::AsFile(Data, Size));
    fuzz::Check(version.find('\0') == std::string::npos, "the version is a text");
    fuzz::Check(version.size() <= Size, "the version comes from the file");
    return 0;
}
