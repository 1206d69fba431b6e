/*
 * Checks TAnswerArchive, which stores fetched answers in an SQLite file and gives them back: List
 * returns an answer's fields without its body, and Get returns the whole answer by ID. Each test
 * records its answers, calls Flush, and only then reads them, or opens the file itself with
 * sqlite3 to look at the ANSWERS and DICTS tables. Bodies of one host are compressed with a
 * dictionary trained on its first answers, and two archives writing one file must end up sharing
 * it. Write faults end up in Error() without raising; a damaged stored answer raises on Get and
 * goes to its own callback in ForEachLatest.
 */
#include "core/archive/AnswerArchive.h"

#include "core/sql/Query.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <optional>
#include <tuple>
#include <random>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// A result page as a search service sends them: a large part every page shares (markup,
// scripts, navigation) and a smaller part of its own.
std::string ResultPage(std::mt19937& ARandom, const std::string& AShared) {
    // Page text unique to this page: 3000 random letters with every ninth character a space (i % 9
    // == 8), so it looks like words and no other page shares it.
    std::string own;
    std::uniform_int_distribution<int> letter('a', 'z');
    for (int i = 0; i < 3000; ++i)
        own += static_cast<char>(i % 9 == 8 ? ' ' : letter(ARandom));
    // Only own differs from page to page; the markup and the 20000-character shared block are the
    // same in each, which is what a dictionary can learn.
    return "<html><head><title>results</title></head><body>" + AShared + "<div id=\"results\">" +
           own + "</div></body></html>";
}

// Builds an answer with every field filled, so that a read-back can compare fields; the body
// defaults to a short text.
TArchivedAnswer Answer(const std::string& ASite, const std::string& AKey, TDateTime ATime,
                       std::string ABody = "figure 1") {
    TArchivedAnswer answer;
    answer.Site = ASite;
    answer.Definition = AKey;
    // Every answer's Url has the host svc.example whatever the site, so all answers of a test
    // belong to one host and share its dictionary.
    answer.Url = "https://svc.example/s?q=" + ASite;
    answer.FinalUrl = answer.Url;
    answer.Status = 200;
    answer.ContentType = "text/html; charset=utf-8";
    answer.Charset = "utf-8, from the Content-Type header";
    answer.Outcome = "read";
    answer.Figure = 1;
    answer.Time = ATime;
    // Size is read before the body is moved into the answer; after the move ABody can no longer be
    // relied on for its length.
    answer.Size = static_cast<std::int64_t>(ABody.size());
    answer.Body = std::move(ABody);
    return answer;
}

// Stored bytes of the answers compressed with a dictionary and without one, per answer.
std::pair<double, double> StoredPerAnswer(const std::string& AFile) {
    // Opened read-only beside the archive; the return codes are not checked because a failure just
    // shows up as zeros in the comparisons.
    sqlite3* db = nullptr;
    sqlite3_open_v2(AFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    // A CASE without ELSE gives NULL and AVG skips NULLs, so column 0 averages only rows stored
    // with a dictionary and column 1 only rows with Dict = 0.
    sqlite3_prepare_v2(db,
                       "SELECT AVG(CASE WHEN Dict <> 0 THEN LENGTH(Body) END), "
                       "AVG(CASE WHEN Dict = 0 THEN LENGTH(Body) END) FROM ANSWERS",
                       -1, &stmt, nullptr);
    sqlite3_step(stmt);
    const std::pair<double, double> result{sqlite3_column_double(stmt, 0),
                                           sqlite3_column_double(stmt, 1)};
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

TEST(AnswerArchiveTest, AnswersComeBackWholeAndAHostsDictionaryShrinksThem) {
    TempDir dir;
    std::mt19937 random(7);
    std::string shared;
    std::uniform_int_distribution<int> letter('a', 'z');
    // 20000 characters with every seventh a space: much larger than the 3000 own characters of a
    // page, so most of each page is shared.
    for (int i = 0; i < 20000; ++i)
        shared += static_cast<char>(i % 7 == 6 ? ' ' : letter(random));
    std::vector<std::string> pages;
    // Taken once so that the stored Time can be compared for equality after the round trip.
    const TDateTime now = Now();
    {
        // Inner scope: this archive is destroyed before the second one opens the same file, so the
        // reads below come from disk, not from this object.
        TAnswerArchive archive(dir.File("answers.db"));
        for (int i = 0; i < 60; ++i) {
            pages.push_back(ResultPage(random, shared));
            archive.Record(Answer("s" + std::to_string(i) + ".com", "baidu", now, pages.back()));
        }
        archive.Flush();
        EXPECT_EQ(archive.Error(), "");

        // Asked for "S7.COM" but recorded as "s7.com": the site match ignores case. List leaves
        // Body empty while Size still gives the full page length.
        const std::vector<TArchivedAnswer> listed = archive.List("S7.COM", "");
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].Definition, "baidu");
        EXPECT_EQ(listed[0].Charset, "utf-8, from the Content-Type header");
        EXPECT_EQ(listed[0].Size, static_cast<std::int64_t>(pages[7].size()));
        EXPECT_TRUE(listed[0].Body.empty());
        EXPECT_EQ(listed[0].Time, now);
    }
    // Read back after the archive was closed and opened again: every body is whole, also those
    // compressed with the dictionary.
    TAnswerArchive archive(dir.File("answers.db"));
    // Samples sites 0, 7, …, 56: nine answers from both before and after the sixteenth, so plain
    // and dictionary-compressed bodies are both read back.
    for (int i = 0; i < 60; i += 7) {
        const std::vector<TArchivedAnswer> listed = archive.List("s" + std::to_string(i) + ".com", "");
        ASSERT_EQ(listed.size(), 1u);
        const std::optional<TArchivedAnswer> whole = archive.Get(listed[0].ID);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->Body, pages[static_cast<size_t>(i)]) << i;
    }
    // An ID never written gives an empty optional, not an exception.
    EXPECT_FALSE(archive.Get(100000));
    // The first 16 answers train the dictionary and are stored without it; the rest use it.
    sqlite3* db = nullptr;
    sqlite3_open_v2(dir.File("answers.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    // In a new file IDs start at 1, so a highest plain ID of 16 means answers 1 to 16 were stored
    // without the dictionary and 17 to 60 with it.
    sqlite3_prepare_v2(db, "SELECT MAX(ID) FROM ANSWERS WHERE Dict = 0", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    EXPECT_EQ(sqlite3_column_int64(stmt, 0), 16);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    const auto [withDictionary, without] = StoredPerAnswer(dir.File("answers.db"));
    ASSERT_GT(withDictionary, 0);
    // What every page shares costs next to nothing once the dictionary holds it.
    EXPECT_LT(withDictionary, without / 3) << withDictionary << " vs " << without;
}

// The window and a scheduled vesk-cli write one answers.db, each through an archive of its own.
// Both learn the same host: the second must take the first one's dictionary, and every answer
// of both stays readable, whichever trained first.
TEST(AnswerArchiveTest, TwoProgramsSharingTheFileKeepEveryAnswerReadable) {
    TempDir dir;
    std::mt19937 random(11);
    std::string shared;
    std::uniform_int_distribution<int> letter('a', 'z');
    for (int i = 0; i < 20000; ++i)
        shared += static_cast<char>(i % 7 == 6 ? ' ' : letter(random));
    std::map<std::string, std::string> pages; // site -> body
    TAnswerArchive window(dir.File("answers.db"));
    // Two archive objects on the same file at once, as two processes would have; each is flushed
    // once before any answer is recorded.
    TAnswerArchive scheduled(dir.File("answers.db"));
    window.Flush();
    scheduled.Flush();
    // Site names take the number from pages.size(), so they are unique across both programs:
    // w0–w19, s20–s39, w40–w49, s50–s59. Each batch is flushed at its end.
    const auto record = [&](TAnswerArchive& AArchive, const std::string& AWho, int ACount) {
        for (int i = 0; i < ACount; ++i) {
            const std::string site = AWho + std::to_string(pages.size()) + ".com";
            pages[site] = ResultPage(random, shared);
            AArchive.Record(Answer(site, "baidu", Now(), pages[site]));
        }
        AArchive.Flush();
    };
    // Twenty answers are more than the sixteen the first test shows go into training, so the
    // window trains before the scheduled archive has any answers.
    record(window, "w", 20);    // trains the host's dictionary
    record(scheduled, "s", 20); // finds it when it has enough answers of its own
    record(window, "w", 10);
    record(scheduled, "s", 10);
    EXPECT_EQ(window.Error(), "");
    EXPECT_EQ(scheduled.Error(), "");

    // Each archive reads all sixty answers, including those the other one wrote; ASSERT_NO_THROW
    // matters because Get raises when an answer's dictionary cannot be found.
    for (const TAnswerArchive* reader : {&window, &scheduled})
        for (const auto& [site, body] : pages) {
            const std::vector<TArchivedAnswer> listed = reader->List(site, "");
            ASSERT_EQ(listed.size(), 1u) << site;
            std::optional<TArchivedAnswer> whole;
            ASSERT_NO_THROW(whole = reader->Get(listed[0].ID)) << site;
            ASSERT_TRUE(whole) << site;
            EXPECT_EQ(whole->Body, body) << site;
        }
    // One dictionary for the host, used by both programs' later answers.
    sqlite3* db = nullptr;
    sqlite3_open_v2(dir.File("answers.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    // Both counts must be 1: a single DICTS row, and every dictionary-compressed answer of either
    // program points to it.
    sqlite3_prepare_v2(db,
                       "SELECT (SELECT COUNT(*) FROM DICTS), COUNT(DISTINCT Dict) FROM ANSWERS "
                       "WHERE Dict <> 0",
                       -1, &stmt, nullptr);
    sqlite3_step(stmt);
    EXPECT_EQ(sqlite3_column_int64(stmt, 0), 1);
    EXPECT_EQ(sqlite3_column_int64(stmt, 1), 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// Recorded: a.com/baidu 5, 4, 1 and 0 days ago, a.com/sogou 4 days ago, b.com/baidu 10 days ago.
// Prune keeps answers within the given days plus the latest of each site and definition.
TEST(AnswerArchiveTest, PruningKeepsTheLastDaysAndEachLatestAnswer) {
    TempDir dir;
    const TDateTime now = Now();
    TAnswerArchive archive(dir.File("answers.db"));
    for (const int daysAgo : {5, 4, 1, 0})
        archive.Record(Answer("a.com", "baidu", now - std::chrono::days(daysAgo)));
    archive.Record(Answer("a.com", "sogou", now - std::chrono::days(4)));
    archive.Record(Answer("b.com", "baidu", now - std::chrono::days(10)));
    // Gives the ages in whole days of one site's answers under one definition, in the order List
    // returns them; times were set whole days back, so duration_cast gives exact counts.
    const auto days = [&](const std::string& ASite, const std::string& AKey) {
        std::vector<long> ago;
        for (const TArchivedAnswer& answer : archive.List(ASite, ""))
            if (answer.Definition == AKey)
                ago.push_back(std::chrono::duration_cast<std::chrono::days>(now - answer.Time).count());
        return ago;
    };

    // With 3 days, baidu's answers 5 and 4 days old go; sogou's only answer, 4 days old, and
    // b.com's 10-day-old one stay as each pair's latest.
    archive.Prune(3, now);
    archive.Flush();
    EXPECT_EQ(days("a.com", "baidu"), (std::vector<long>{1, 0}));
    EXPECT_EQ(days("a.com", "sogou"), (std::vector<long>{4})); // its latest
    EXPECT_EQ(days("b.com", "baidu"), (std::vector<long>{10}));

    // With 0 days only each pair's latest remains: baidu keeps its answer from today, sogou and
    // b.com are unchanged.
    archive.Prune(0, now);
    archive.Flush();
    EXPECT_EQ(days("a.com", "baidu"), (std::vector<long>{0}));
    EXPECT_EQ(days("a.com", "sogou"), (std::vector<long>{4}));
    EXPECT_EQ(archive.Error(), "");
}

TEST(AnswerArchiveTest, AFileThatCannotBeWrittenIsReportedAndNothingRaises) {
    TempDir dir;
    // A 4096-byte file of 'x' is not an SQLite database; the second path names a directory that
    // does not exist.
    test::WriteFile(dir.File("answers.db"), std::string(4096, 'x'));
    for (const std::string& file : {dir.File("answers.db"), dir.File("missing/answers.db")}) {
        SCOPED_TRACE(file);
        // Record, Flush and Prune are all called on an archive that cannot write; nothing may
        // throw, because an exception would end the test.
        TAnswerArchive archive(file);
        archive.Record(Answer("a.com", "baidu", Now()));
        archive.Flush();
        archive.Record(Answer("a.com", "baidu", Now()));
        archive.Prune(3, Now());
        archive.Flush();
        // The error is prefixed with the file name and ": ", so the window can show which file
        // failed.
        EXPECT_TRUE(archive.Error().starts_with(file + ": ")) << archive.Error();
    }
    // The broken file is left as it was.
    EXPECT_EQ(test::ReadFile(dir.File("answers.db")), std::string(4096, 'x'));
}

// answers.db damaged in the ways a broken disk or another tool leaves it: a size no answer can
// have, a body cut short or replaced, a dictionary gone. The damaged answer is refused at once,
// before a buffer is sized from what the file says (ASan fails an allocation of that size), and
// the other answers of the day are still read.
TEST(AnswerArchiveTest, ADamagedAnswerIsRefusedAtOnceAndTheOthersAreRead) {
    // Each case is an SQL statement that damages answer 2 (b.com, the second recorded) and the
    // exact reason Get must give.
    struct TCase {
        const char* Damage; // SQL run on answer 2
        const char* Why;
    };
    // Sizes of three thousand million, a real 1e15 and -1, a size one too large, a body cut by
    // three bytes, a body replaced by one zero byte, and a Dict pointing to no DICTS row.
    for (const TCase c : {
             TCase{"UPDATE ANSWERS SET Size = 3000000000 WHERE ID = 2", "answer 2 is damaged"},
             TCase{"UPDATE ANSWERS SET Size = 1e15 WHERE ID = 2", "answer 2 is damaged"},
             TCase{"UPDATE ANSWERS SET Size = -1 WHERE ID = 2", "answer 2 is damaged"},
             TCase{"UPDATE ANSWERS SET Size = Size + 1 WHERE ID = 2", "answer 2 is damaged"},
             TCase{"UPDATE ANSWERS SET Body = substr(Body, 1, length(Body) - 3) WHERE ID = 2",
                   "answer 2 is damaged"},
             TCase{"UPDATE ANSWERS SET Body = X'00' WHERE ID = 2", "answer 2 is damaged"},
             TCase{"UPDATE ANSWERS SET Dict = 99 WHERE ID = 2",
                   "the dictionary of answer 2 is missing"},
         }) {
        SCOPED_TRACE(c.Damage);
        TempDir dir;
        const std::string file = dir.File("answers.db");
        const TDateTime now = Now();
        {
            TAnswerArchive archive(file);
            for (const char* site : {"a.com", "b.com", "c.com"})
                archive.Record(Answer(site, "baidu", now, std::string("page of ") + site));
            archive.Flush();
            ASSERT_EQ(archive.Error(), "");
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, c.Damage, nullptr, nullptr, nullptr), SQLITE_OK);
        // Exactly one row changed, so the damage hit answer 2 and nothing else.
        ASSERT_EQ(sqlite3_changes(db), 1);
        sqlite3_close(db);

        // Const archive: Get and ForEachLatest must work for readers that cannot record.
        const TAnswerArchive archive(file);
        try {
            archive.Get(2);
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            // The message is the file, ": " and the reason, matched exactly.
            EXPECT_EQ(std::string(e.what()), file + ": " + c.Why);
        }
        // Damage to answer 2 leaves answer 3 readable.
        ASSERT_TRUE(archive.Get(3));
        EXPECT_EQ(archive.Get(3)->Body, "page of c.com");

        std::vector<std::string> read;
        std::vector<std::string> damaged;
        // The day is the first ten characters of now's SQL text. Whole answers go to the first
        // callback; a damaged one goes to the second with an empty body and its reason, and the
        // walk goes on.
        archive.ForEachLatest(
            DateTimeToSQL(now).substr(0, 10),
            [&](TArchivedAnswer&& AAnswer) { read.push_back(AAnswer.Body); },
            [&](TArchivedAnswer&& AAnswer, const std::string& AWhy) {
                EXPECT_TRUE(AAnswer.Body.empty());
                damaged.push_back(AAnswer.Site + " " + AAnswer.Definition + ": " + AWhy);
            });
        EXPECT_EQ(read, (std::vector<std::string>{"page of a.com", "page of c.com"}));
        EXPECT_EQ(damaged, (std::vector<std::string>{"b.com baidu: " + file + ": " + c.Why}));
    }
}

// A result page of a rank query, as the workers archive it.
TArchivedAnswer ResultPageAnswer(const std::string& AKeyword, int APage, TDateTime ATime) {
    // A result page under the rank:bing definition whose body names its page number.
    TArchivedAnswer answer = Answer("a.com", "rank:bing", ATime, "page " + std::to_string(APage));
    answer.Keyword = AKeyword;
    answer.Page = APage;
    return answer;
}

// Five answers: baidu, tea page 1, tea page 2, green tea page 1 and tea page 1 again. Each
// definition, keyword and page has its own latest, so the second tea page 1 replaces the first.
TEST(AnswerArchiveTest, ResultPagesKeepTheirKeywordAndPageAndEachIsALatestAnswerOfItsOwn) {
    TempDir dir;
    const TDateTime now = Now();
    TAnswerArchive archive(dir.File("answers.db"));
    archive.Record(Answer("a.com", "baidu", now - 3s));
    archive.Record(ResultPageAnswer("tea", 1, now - 2s));
    archive.Record(ResultPageAnswer("tea", 2, now - 1s));
    archive.Record(ResultPageAnswer("green tea", 1, now));
    archive.Record(ResultPageAnswer("tea", 1, now));
    archive.Flush();
    std::vector<std::tuple<std::string, std::string, int, std::string>> latest;
    // The four latest come in the order of their IDs (1, 3, 4, 5); the figure answer has an empty
    // keyword and page 0.
    archive.ForEachLatest(
        DateTimeToSQL(now).substr(0, 10),
        [&](TArchivedAnswer&& AAnswer) {
            latest.emplace_back(AAnswer.Definition, AAnswer.Keyword, AAnswer.Page, AAnswer.Body);
        },
        [](TArchivedAnswer&&, const std::string&) { FAIL(); });
    EXPECT_EQ(latest, (std::vector<std::tuple<std::string, std::string, int, std::string>>{
                          {"baidu", "", 0, "figure 1"},
                          {"rank:bing", "tea", 2, "page 2"},
                          {"rank:bing", "green tea", 1, "page 1"},
                          {"rank:bing", "tea", 1, "page 1"}}));
    // ID 3 is the third recorded, tea page 2; Get returns its keyword and page too.
    const std::optional<TArchivedAnswer> got = archive.Get(3);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Keyword, "tea");
    EXPECT_EQ(got->Page, 2);
}

TEST(AnswerArchiveTest, AFileFromBeforeResultPagesGainsTheirFieldsAndKeepsItsAnswers) {
    TempDir dir;
    const std::string file = dir.File("answers.db");
    {
        // The layout such files have.
        sqlite3* db = nullptr;
        // ANSWERS without Keyword and Page columns, holding one figure answer.
        sqlite3_open(file.c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE ANSWERS (ID INTEGER PRIMARY KEY AUTOINCREMENT, Site TEXT "
                     "COLLATE NOCASE, Definition TEXT, Day TEXT, Time INTEGER, Url TEXT, FinalUrl "
                     "TEXT, Status INTEGER, ContentType TEXT, Charset TEXT, Outcome TEXT, Reason "
                     "TEXT, Figure INTEGER, Dict INTEGER, Size INTEGER, Body BLOB);"
                     "CREATE TABLE DICTS (ID INTEGER PRIMARY KEY AUTOINCREMENT, Host TEXT UNIQUE, "
                     "Dict BLOB);"
                     "INSERT INTO ANSWERS (Site, Definition, Day, Time, Url, Outcome, Figure, "
                     "Dict, Size, Body) VALUES ('a.com', 'baidu', '2026-01-02', 0, "
                     "'https://svc.example/', 'read', 5, 0, 0, x'');",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // Each listing opens a fresh reader, so it sees only what is on disk.
    const auto listed = [&] {
        std::vector<std::tuple<std::string, std::string, int>> answers;
        TAnswerArchive reader(file);
        for (const TArchivedAnswer& answer : reader.List("a.com", ""))
            answers.emplace_back(answer.Definition, answer.Keyword, answer.Page);
        return answers;
    };
    // Opening the old file must add the missing columns: recording a page with a keyword succeeds,
    // and the old answer reads back with an empty keyword and page 0.
    TAnswerArchive archive(file);
    archive.Record(ResultPageAnswer("tea", 3, Now()));
    archive.Flush();
    EXPECT_EQ(archive.Error(), "");
    EXPECT_EQ(listed(), (std::vector<std::tuple<std::string, std::string, int>>{
                            {"baidu", "", 0}, {"rank:bing", "tea", 3}}));
}

} // namespace
} // namespace vesk
