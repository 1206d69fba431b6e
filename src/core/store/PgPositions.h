#pragma once
// Keywords and positions in a team's PostgreSQL database: table keywords, table positions (one
// row per keyword, engine and calendar day in the connection's time zone, as data counts them)
// and table position_latest (each keyword's and engine's latest day and best position, for the
// start-up load).
// Removing a keyword cascades to its rows.

#include "core/sql/PgConnection.h"
#include "core/store/PositionStore.h"

namespace vesk {

// Creates the tables and indexes that are missing, inside the caller's transaction.
void CreatePgPositionSchema(TPgConnection& AConnection);

class TPgPositions : public TPositionStore {
public:
    explicit TPgPositions(TPgConnection& AConnection) : FConnection(AConnection) {}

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
    TPgConnection& FConnection;
};

} // namespace vesk
