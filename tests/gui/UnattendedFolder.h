#pragma once
// A program folder for the tests of unattended use: Baidu's figure and Bing's positions asked of
// a local server for two sites, with a stored day of mine.example (Baidu 2,000) and its keyword
// tea, found third on Bing yesterday. A run reads 1,500 for mine.example (-25 %) and 20 for
// other.example, and finds tea eleventh.

#include "KeywordPositions.h"

#include "core/app/ProgramSettings.h"
#include "core/store/Database.h"
#include "core/store/HistoryStore.h"
#include "gui/UMain.h"
#include "support/LocalHttpServer.h"
#include "support/ResultPages.h"
#include "support/TempDir.h"

#include <QTest>

namespace vesk::test {

class TUnattendedFolder {
public:
    TUnattendedFolder() {
        WriteTwoSiteFolder(
            Dir, Server, FigureAndRankConfig(Server.Url("/baidu/%s"), Server.Url("/bing/%s/%r")));
        Server.Page("/bing/tea/1", BingPage(ResultHosts(1)));
        Server.Page("/bing/tea/11", BingPage(ResultHosts(2, 1)));
        const std::unique_ptr<THistoryStore> store =
            OpenHistoryStore(Dir.File(kHistoryDatabaseName));
        TObservedFigures figures{};
        figures[0] = 2000; // baidu
        store->SaveDay("mine.example", DaysBack(1), figures);
        store->Positions().AddKeywords("mine.example", {"tea"}, {"bing"},
                                       {TSiteMatch::smDomain, "mine.example"});
        store->Positions().SavePositions(
            {{"mine.example", "tea", "bing", DaysBack(1), FoundAt(3)}});
    }

    // vesk.ini as the window and vesk-cli read it.
    void Settings(const std::string& AText) const { WriteFile(Dir.File("vesk.ini"), AText); }
    std::string Setting(const std::string& AName) const {
        return ProgramSetting(Dir.Path(), AName);
    }
    int StoredRows(const std::string& ASite) const {
        return static_cast<int>(
            OpenHistoryStore(Dir.File(kHistoryDatabaseName))->Rows(ASite).size());
    }

    TempDir Dir;
    LocalHttpServer Server;
};

} // namespace vesk::test
