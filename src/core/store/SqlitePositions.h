#pragma once
// Keywords and positions in the history's SQLite file: table KEYWORD, table POSITION (one row per
// keyword, engine and local calendar day) and table POSITION_LATEST (each keyword's and engine's
// latest day and best position, so that the start-up load need not walk every row).

#include "core/sql/SqliteDatabase.h"
#include "core/store/PositionStore.h"

namespace vesk {

// Creates the tables and indexes that are missing; keeps every row.
void CreatePositionSchema(TSqliteConnection& AConnection);

class TSqlitePositions : public TPositionStore {
public:
    explicit TSqlitePositions(TSqliteConnection& AConnection) : FConnection(AConnection) {}

    std::vector<TKeyword> Keywords(const std::vector<std::string>& ASites = {}) override;
    bool ChangeKeyword(const std::string& ASite, const std::string& AKeyword,
                       const std::vector<std::string>& AEngines, const TSiteMatch& AMatch) override;
    std::optional<std::string> RemoveKeyword(const std::string& ASite,
                                             const std::string& AKeyword) override;
    void SavePositions(const std::vector<TPositionSave>& ASaves) override;
    std::vector<TPositionStanding> Standings(const std::vector<std::string>& ASites = {}) override;
    std::vector<TPositionRow> PositionsAsOf(const std::vector<std::string>& ASites,
                                            const std::string& ADay) override;
    std::vector<TPositionRow> KeywordHistory(const std::string& ASite, const std::string& AKeyword,
                                             const std::string& AEngine = {}) override;
    void ForEachPosition(const std::string& AFrom, const std::string& ATo,
                         const std::function<void(const TPositionRow&)>& AEach) override;
    std::int64_t KeywordCount() override;
    std::int64_t PositionCount() override;
    void DeleteSite(const std::string& ASite) override;

protected:
    void InsertKeywords(const std::string& ASite, const std::vector<std::string>& AKeywords,
                        const std::vector<std::string>& AEngines,
                        const TSiteMatch& AMatch) override;
    void InTransaction(const std::function<void()>& AWork) override;

private:
    TSqliteConnection& FConnection;
};

} // namespace vesk
