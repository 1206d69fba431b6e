#pragma once
// A history store in a temporary folder holding keywords of a site and their positions, for the
// tests of the windows that show them.

#include "core/app/Helpers.h"
#include "core/store/Database.h"
#include "core/store/HistoryStore.h"
#include "support/LocalHttpServer.h"
#include "support/TempDir.h"

#include <QDate>
#include <memory>
#include <string>
#include <vector>

namespace vesk::test {

// 09:30 local time, ADaysBack days before today: the charts run on to today, so days near it
// stay apart on them.
inline TDateTime DaysBack(int ADaysBack) {
    TDateTime value{};
    TryStrToDateTime(QDate::currentDate().addDays(-ADaysBack).toString(Qt::ISODate).toStdString() +
                         " 09:30:00",
                     value);
    return value;
}

// A program folder of two sites, mine.example and other.example, with AConfig's definitions and
// an empty history database; AServer gives their Baidu figures, 1,500 and 20.
inline void WriteTwoSiteFolder(const TempDir& ADir, LocalHttpServer& AServer,
                               const std::string& AConfig) {
    WriteFile(ADir.File("config.xml"), AConfig);
    WriteFile(ADir.File("WebSite.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<websites>\n"
              "\t<website site=\"mine.example\"/>\n\t<website site=\"other.example\"/>\n"
              "</websites>\n");
    AServer.Page("/baidu/mine.example", "count=1500");
    AServer.Page("/baidu/other.example", "count=20");
    CreateHistoryDatabase(ADir.File(kHistoryDatabaseName));
}

inline TRankOutcome FoundAt(int APosition, std::vector<std::string> ATop = {}) {
    TRankOutcome outcome;
    outcome.Kind = TRankOutcome::roFound;
    outcome.Position = APosition;
    outcome.Url = "https://www.a.com/";
    outcome.Depth = 50;
    outcome.Top = std::move(ATop);
    return outcome;
}

inline TRankOutcome NotInTop(int ADepth, std::vector<std::string> ATop = {}) {
    TRankOutcome outcome;
    outcome.Kind = TRankOutcome::roNotFound;
    outcome.Depth = ADepth;
    outcome.Top = std::move(ATop);
    return outcome;
}

inline TRankOutcome FailedWith(std::string AReason) {
    TRankOutcome outcome;
    outcome.Reason = std::move(AReason);
    return outcome;
}

struct TKeywordStore {
    // The keywords of the site "a.com", ranked on every engine.
    explicit TKeywordStore(const std::vector<std::string>& AKeywords)
        : Store(OpenHistoryStore(Dir.File("vesk.db"), true)) {
        Store->Positions().AddKeywords("a.com", AKeywords, {}, {});
    }
    // AOutcome of the keyword on AEngine, ADaysBack days before today.
    void Save(const std::string& AKeyword, const std::string& AEngine, int ADaysBack,
              const TRankOutcome& AOutcome) {
        Store->Positions().SavePositions(
            {{"a.com", AKeyword, AEngine, DaysBack(ADaysBack), AOutcome}});
    }
    TPositionStore& Positions() { return Store->Positions(); }

    TempDir Dir;
    std::unique_ptr<THistoryStore> Store;
};

} // namespace vesk::test
