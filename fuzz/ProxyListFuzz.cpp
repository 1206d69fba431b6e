// proxies.txt, the outgoing proxies, through LoadProxyFile: any bytes, any line.
#include "FuzzInput.h"
#include "core/net/ProxyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, size_t Size) {
    using namespace vesk;
    std::vector<TProxy> proxies;
    try {
        proxies = LoadProxyFile(fuzz::AsFile(Data, Size));
    } catch (const EProxyFileError&) {
        return 0;
    }
    for (const TProxy& proxy : proxies) {
        // The address handed to the transfer library is one the list reads back as itself,
        // without any login.
        const TProxy again = ParseProxy(proxy.Url);
        fuzz::Check(again.Url == proxy.Url && again.User.empty(),
                    "a proxy's address reads back as itself, without a login");
        fuzz::Check(proxy.Password.empty() ||
                        proxy.Display().find(":" + proxy.Password + "@") == std::string::npos,
                    "the shown address never holds the password");
    }
    return 0;
}
