#pragma once
// What the core benchmarks share: site names, program folders and the data controller wired to
// in-memory views, as vesk-cli and the desktop program wire it to theirs.

#include "core/store/Database.h"
#include "core/store/HistoryStore.h"
#include "core/sql/Query.h"
#include "core/frame/VeskFrame.h"
#include "core/ui/MemoryChartView.h"
#include "core/ui/MemoryCheckBox.h"
#include "support/MemoryDialogs.h"
#include "core/ui/MemoryListView.h"

#include <string>

namespace vesk::bench {

// "site00042.example.com": the domain of the site numbered N.
std::string SiteName(int N);

// Writes WebSite.xml of ACount sites into the folder ADir (ending with '/').
void WriteSiteFile(const std::string& ADir, int ACount);

// The value of "--name VALUE" among the arguments benchmark::Initialize left, or ADefault.
std::string Argument(int argc, char** argv, const std::string& AName, const std::string& ADefault);

// The in-memory views a data controller is made with, every engine ticked.
struct TBenchViews {
    TMemoryListView HistoryView;
    TMemoryListView SiteView;
    TMemoryCheckBox Baidu, Google, GooglePR, Alexa, Sogou;
    TMemoryChartView Chart;
    test::TMemoryDialogs Dialogs;
};

// The data controller on a program folder's database. The site list view is ASiteView when
// given, else the in-memory SiteView.
struct TBenchFrame : TBenchViews {
    explicit TBenchFrame(const std::string& ADir, TListView* ASiteView = nullptr);
    // The same over the history (and site list) of AStore, which is not owned.
    TBenchFrame(const std::string& ADir, THistoryStore& AStore);

    TConnection Connection;
    TQuery Query{Connection};
    TVeskFrame Frame;
};

} // namespace vesk::bench
