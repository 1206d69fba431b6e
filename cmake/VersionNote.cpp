// The executable's file version as an ELF note (name "Vesk", type 1, the version text as
// descriptor). GetFileVersionStr finds it by section name without running the file. The build
// passes the version (vesk_executable in VeskSettings.cmake).
#include <cstdint>

namespace {
constexpr char kVersion[] = VESK_NOTE_VERSION;

struct VersionNote {
    std::uint32_t namesz = 5;
    std::uint32_t descsz = sizeof(kVersion);
    std::uint32_t type = 1;
    char name[8] = {'V', 'e', 's', 'k', '\0'};
    char desc[(sizeof(kVersion) + 3) / 4 * 4] = {};
};

constexpr VersionNote MakeNote() {
    VersionNote note;
    for (unsigned i = 0; i < sizeof(kVersion); ++i)
        note.desc[i] = kVersion[i];
    return note;
}

[[gnu::used, gnu::section(".note.vesk.version"), gnu::aligned(4)]] const VersionNote
    kVersionNote = MakeNote();
} // namespace
