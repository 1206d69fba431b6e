#include "core/app/ProgramSettings.h"

#include "core/app/Helpers.h"

#include <ini.h>

namespace vesk {

namespace {

struct TLookup {
    const std::string& Name;
    std::string Value;
};

int TakeSetting(void* AUser, const char* ASection, const char* AName, const char* AValue) {
    auto& lookup = *static_cast<TLookup*>(AUser);
    if ((*ASection == '\0' || SameText(ASection, "vesk")) && SameText(AName, lookup.Name))
        lookup.Value = AValue;
    return 1; // go on: a later line of the same name wins
}

} // namespace

std::string ProgramSetting(const std::string& AProgramDir, const std::string& AName) {
    TLookup lookup{AName, {}};
    // A missing file (-1) is no settings; a faulty line was skipped, and the rest is read.
    ini_parse((AProgramDir + kProgramSettingsName).c_str(), &TakeSetting, &lookup);
    return lookup.Value;
}

} // namespace vesk
