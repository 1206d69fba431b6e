// config.xml, the query definitions, through TConfig::LoadFromFile and CheckConfigFile: any
// encoding declaration, any markup, host and archive elements.
#include "FuzzInput.h"
#include "core/engine/Config.h"
#include "core/engine/XmlFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, size_t Size) {
    using namespace vesk;
    fuzz::HoldConversions();
    const std::string file = fuzz::AsFile(Data, Size);
    TConfig config;
    // The check reads every element the load does, and more of each: whatever it finds, it
    // must get through any input.
    try {
        static_cast<void>(CheckConfigFile(file));
    } catch (const EXmlError&) {
    }
    try {
        config.LoadFromFile(file);
    } catch (const EXmlError&) {
        fuzz::Check(config.Count() == 0 && config.Hosts().empty(),
                    "a file that fails to load adds no entry");
        return 0;
    }
    for (int i = 0; i < config.Count(); ++i)
        fuzz::Check(config.IndexOf(config.GetItem(i)->Name()) <= i,
                    "every entry is found by its name");
    return 0;
}
