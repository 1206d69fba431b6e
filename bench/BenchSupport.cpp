/*
 * Provides what every benchmark needs: numbered site domains, a WebSite.xml of that many sites,
 * and option lookup. It also builds the data controller, whose Connection opens the folder's
 * history database before Query and Frame are made.
 */
#include "BenchSupport.h"

#include "core/engine/SiteFile.h"
#include "core/engine/USearchSite.h"

#include <cstdio>

namespace vesk::bench {

std::string SiteName(int N) {
    char name[40];
    // %05d pads to five digits, so 42 gives site00042.example.com; a longer number is simply
    // wider.
    std::snprintf(name, sizeof name, "site%05d.example.com", N);
    return name;
}

void WriteSiteFile(const std::string& ADir, int ACount) {
    TSearchData sites;
    for (int i = 1; i <= ACount; ++i)
        sites.Add(i, SiteName(i), Now(), -1, -1, -1, -1, -1, -1, -1, -1, -1);
    SaveSiteFile(sites, ADir + "WebSite.xml");
}

std::string Argument(int argc, char** argv, const std::string& AName, const std::string& ADefault) {
    // Stops one short of argc, so a trailing name without a value is ignored; the first match
    // wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == AName)
            return argv[i + 1];
    return ADefault;
}

TBenchFrame::TBenchFrame(const std::string& ADir, TListView* ASiteView)
    : Connection(ADir + kHistoryDatabaseName),
      Frame(HistoryView, Query, ASiteView ? *ASiteView : SiteView, Baidu, Google, GooglePR, Alexa,
            Sogou, Chart, Dialogs, ADir) {}

TBenchFrame::TBenchFrame(const std::string& ADir, THistoryStore& AStore)
    : Connection(ADir + kHistoryDatabaseName), Frame(HistoryView, AStore, SiteView, Baidu, Google,
                                                     GooglePR, Alexa, Sogou, Chart, Dialogs, ADir) {
}

} // namespace vesk::bench
