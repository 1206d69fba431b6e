// config.xml, the query definitions, through TConfig::LoadFromFile: any encoding declaration,
// any markup.
#include "FuzzInput.h"
#include "core/engine/Config.h"
#include "core/engine/XmlFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, size_t Size) {
    using namespace vesk;
    fuzz::HoldConversions();
    TConfig config;
    try {
        config.LoadFromFile(fuzz::AsFile(Data, Size));
    } catch (const EXmlError&) {
        fuzz::Check(config.Count() == 0, "a file that fails to load adds no entry");
        return 0;
    }
    for (int i = 0; i < config.Count(); ++i)
        fuzz::Check(config.IndexOf(config.GetItem(i)->Name()) <= i,
                    "every entry is found by its name");
    return 0;
}
