// WebSite.xml, the site list, through LoadSiteFile.
#include "FuzzInput.h"
#include "core/engine/SiteFile.h"
#include "core/engine/XmlFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, size_t Size) {
    using namespace vesk;
    fuzz::HoldConversions();
    TDataBase list;
    try {
        LoadSiteFile(list, fuzz::AsFile(Data, Size));
    } catch (const EXmlError&) {
        fuzz::Check(list.Count() == 0, "a file that fails to load adds no site");
        return 0;
    }
    for (int i = 0; i < list.Count(); ++i)
        fuzz::Check(list.GetItem(i)->ID() == i + 1, "the k-th site gets ID k");
    return 0;
}
