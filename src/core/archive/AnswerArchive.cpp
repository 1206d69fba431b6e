#include "core/archive/AnswerArchive.h"

#include "core/net/HttpClient.h"
#include "core/sql/SqliteDatabase.h"

#include <zdict.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace vesk {

namespace {

constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS ANSWERS (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    Site TEXT COLLATE NOCASE,
    Definition TEXT,
    Day TEXT,
    Time INTEGER,
    Url TEXT,
    FinalUrl TEXT,
    Status INTEGER,
    ContentType TEXT,
    Charset TEXT,
    Outcome TEXT,
    Reason TEXT,
    Figure INTEGER,
    Dict INTEGER,
    Size INTEGER,
    Body BLOB,
    Keyword TEXT NOT NULL DEFAULT '',
    Page INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS ANSWERS_Site_Day ON ANSWERS (Site, Day);
CREATE TABLE IF NOT EXISTS DICTS (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    Host TEXT UNIQUE,
    Dict BLOB
);
)";

// Answers waiting for the writer, at most: beyond, a worker waits for room, so that a slow disk
// slows the run instead of filling the memory.
constexpr std::int64_t kMostQueuedBytes = 16LL * 1024 * 1024;
// The writer gathers answers for one transaction until this many bytes are queued or the first
// of them has waited this long (or a flush, a prune or the end asks for them): a commit rewrites
// the last pages of the table and its indexes, so a commit per answer would write several times
// the answer's own size.
constexpr std::int64_t kBatchBytes = 4LL * 1024 * 1024;
constexpr auto kGatherTime = std::chrono::milliseconds(250);
// A host's dictionary is trained once this many of its answers (or this many bytes) are in.
constexpr size_t kSamplesToTrain = 16;
constexpr size_t kSampleBytesToTrain = 4 * 1024 * 1024;
constexpr size_t kDictionarySize = 64 * 1024;
// Measured on result pages with their host's dictionary: level 1 is both faster and smaller
// than level 3.
constexpr int kLevel = 1;

class EArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One answer cannot be read back; the file and the other answers can.
class EDamagedAnswer : public EArchiveError {
public:
    using EArchiveError::EArchiveError;
};

// The local calendar day of a time, "YYYY-MM-DD".
std::string LocalDay(TDateTime ATime) {
    const std::time_t t = std::chrono::system_clock::to_time_t(ATime);
    std::tm parts{};
    localtime_r(&t, &parts);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &parts);
    return day;
}

using TCDict = std::unique_ptr<ZSTD_CDict, decltype(&ZSTD_freeCDict)>;
using TDDict = std::unique_ptr<ZSTD_DDict, decltype(&ZSTD_freeDDict)>;

// Whether the file's answers carry the keyword and page of a result page: files written before
// rank queries existed gain the columns when they are next written (AddRankColumns), and are
// read as they are until then.
bool HasRankColumns(TSqliteConnection& ADatabase) {
    TSqliteStatement columns(ADatabase, "SELECT 1 FROM pragma_table_info('ANSWERS') WHERE "
                                        "name = 'Keyword'");
    return columns.Step();
}

void AddRankColumns(TSqliteConnection& ADatabase) {
    if (HasRankColumns(ADatabase))
        return;
    ADatabase.Execute("ALTER TABLE ANSWERS ADD COLUMN Keyword TEXT NOT NULL DEFAULT ''");
    ADatabase.Execute("ALTER TABLE ANSWERS ADD COLUMN Page INTEGER NOT NULL DEFAULT 0");
}

// Columns of a listing, the body left out (Dict and Body follow at kDictColumn); an answer
// names its keyword and page last.
constexpr int kDictColumn = 15;
std::string Columns(TSqliteConnection& ADatabase) {
    return std::string("ID, Site, Definition, Time, Url, FinalUrl, Status, ContentType, Charset, "
                       "Outcome, Reason, Figure, Size, ") +
           (HasRankColumns(ADatabase) ? "Keyword, Page" : "'' AS Keyword, 0 AS Page");
}

TArchivedAnswer ReadAnswer(const TSqliteStatement& ARow) {
    TArchivedAnswer answer;
    answer.ID = ARow.Integer(0);
    answer.Site = ARow.Text(1);
    answer.Definition = ARow.Text(2);
    answer.Time = TDateTime(std::chrono::milliseconds(ARow.Integer(3)));
    answer.Url = ARow.Text(4);
    answer.FinalUrl = ARow.Text(5);
    answer.Status = static_cast<int>(ARow.Integer(6));
    answer.ContentType = ARow.Text(7);
    answer.Charset = ARow.Text(8);
    answer.Outcome = ARow.Text(9);
    answer.Reason = ARow.Text(10);
    answer.Figure = ARow.Integer(11);
    answer.Size = ARow.Integer(12);
    answer.Keyword = ARow.Text(13);
    answer.Page = static_cast<int>(ARow.Integer(14));
    return answer;
}

// Runs AReading; a failure of the file, or of one answer that is damaged, names the file.
template <class TReading>
auto NamingTheFile(const std::string& AFileName, TReading&& AReading) -> decltype(AReading()) {
    try {
        return AReading();
    } catch (const EArchiveError& e) {
        throw std::runtime_error(AFileName + ": " + e.what());
    } catch (const EDatabaseError& e) {
        throw std::runtime_error(AFileName + ": " + e.what());
    }
}

} // namespace

// What the writer thread keeps: its connection, and per service host the samples that train
// its dictionary, then the dictionary.
struct TAnswerArchive::TWriter {
    struct THost {
        std::vector<std::string> Samples;
        size_t SampleBytes = 0;
        std::int64_t DictID = 0;
        TCDict Dict{nullptr, &ZSTD_freeCDict};
    };

    explicit TWriter(const std::string& AFileName) {
        Database.Open(AFileName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
        // Rows of a few KB each: larger pages waste less of each (only a new file takes it).
        Database.Execute("PRAGMA page_size=16384");
        Database.Execute("PRAGMA journal_mode=WAL");
        // An archive may lose its last answers to a power cut, never its consistency; the
        // writer need not wait for the disk at every commit.
        Database.Execute("PRAGMA synchronous=NORMAL");
        Database.Execute(kSchema);
        AddRankColumns(Database);
        TSqliteStatement dicts(Database, "SELECT ID, Host, Dict FROM DICTS");
        while (dicts.Step()) {
            const std::string_view bytes = dicts.Blob(2);
            THost& host = Hosts[dicts.Text(1)];
            host.DictID = dicts.Integer(0);
            host.Dict.reset(ZSTD_createCDict(bytes.data(), bytes.size(), kLevel));
        }
    }

    // The body compressed, and the dictionary it needs (0: none). The bytes stay valid until
    // the next call: one buffer serves every answer.
    std::pair<std::string_view, std::int64_t> Compress(const std::string& AHostName,
                                                       const std::string& ABody) {
        THost& host = Hosts[AHostName];
        // The dictionary this answer is compressed with: a dictionary trained from it below
        // serves only the later ones.
        const std::int64_t dictID = host.Dict ? host.DictID : 0;
        Packed.resize(std::max(Packed.size(), ZSTD_compressBound(ABody.size())));
        size_t size = 0;
        if (host.Dict) {
            size = ZSTD_compress_usingCDict(Context.get(), Packed.data(), Packed.size(),
                                            ABody.data(), ABody.size(), host.Dict.get());
        } else {
            size = ZSTD_compressCCtx(Context.get(), Packed.data(), Packed.size(), ABody.data(),
                                     ABody.size(), kLevel);
            Learn(AHostName, host, ABody);
        }
        if (ZSTD_isError(size))
            throw EArchiveError(ZSTD_getErrorName(size));
        return {std::string_view(Packed.data(), size), dictID};
    }

    // Keeps a host's answer as a sample; with enough of them, takes the host's dictionary that
    // another program sharing the file has stored meanwhile, or else trains and stores one.
    // Called inside the write transaction, so no other writer stores one in between.
    void Learn(const std::string& AHostName, THost& AHost, const std::string& ABody) {
        if (AHostName.empty() || ABody.empty())
            return;
        AHost.Samples.push_back(ABody);
        AHost.SampleBytes += ABody.size();
        if (AHost.Samples.size() < kSamplesToTrain && AHost.SampleBytes < kSampleBytesToTrain)
            return;
        if (UseStoredDictionary(AHostName, AHost))
            return;
        std::string joined;
        std::vector<size_t> sizes;
        for (const std::string& sample : AHost.Samples) {
            joined += sample;
            sizes.push_back(sample.size());
        }
        AHost.Samples.clear();
        AHost.SampleBytes = 0;
        std::string dictionary(kDictionarySize, '\0');
        const size_t size =
            ZDICT_trainFromBuffer(dictionary.data(), dictionary.size(), joined.data(), sizes.data(),
                                  static_cast<unsigned>(sizes.size()));
        // Too few or too unlike answers to learn from: compressed without one, and tried again
        // with the next samples.
        if (ZDICT_isError(size))
            return;
        dictionary.resize(size);
        // A stored dictionary is never replaced: the answers compressed with it need it.
        TSqliteStatement insert(Database, "INSERT INTO DICTS (Host, Dict) VALUES (?, ?)");
        insert.Bind(1, AHostName).BindBlob(2, dictionary);
        insert.Step();
        AHost.DictID = sqlite3_last_insert_rowid(Database.Handle());
        AHost.Dict.reset(ZSTD_createCDict(dictionary.data(), dictionary.size(), kLevel));
    }

    // The host's dictionary as the file keeps it, when it has one: a program sharing the file
    // (the window and a scheduled vesk-cli) trained it after this writer opened the file.
    bool UseStoredDictionary(const std::string& AHostName, THost& AHost) {
        TSqliteStatement stored(Database, "SELECT ID, Dict FROM DICTS WHERE Host = ?");
        stored.Bind(1, AHostName);
        if (!stored.Step())
            return false;
        const std::string_view bytes = stored.Blob(1);
        AHost.Samples.clear();
        AHost.SampleBytes = 0;
        AHost.DictID = stored.Integer(0);
        AHost.Dict.reset(ZSTD_createCDict(bytes.data(), bytes.size(), kLevel));
        return true;
    }

    void Write(std::deque<TArchivedAnswer>& AAnswers) {
        // Takes the write lock first, so that another program's write is waited for.
        TTransaction transaction(Database);
        TSqliteStatement insert(
            Database, "INSERT INTO ANSWERS (Site, Definition, Day, Time, Url, FinalUrl, "
                      "Status, ContentType, Charset, Outcome, Reason, Figure, Dict, Size, "
                      "Body, Keyword, Page) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                      "?, ?)");
        for (const TArchivedAnswer& answer : AAnswers) {
            const auto [body, dict] = Compress(UrlHost(answer.Url), answer.Body);
            insert.Bind(1, answer.Site)
                .Bind(2, answer.Definition)
                .Bind(3, LocalDay(answer.Time))
                .Bind(4, static_cast<std::int64_t>(answer.Time.time_since_epoch().count()))
                .Bind(5, answer.Url)
                .Bind(6, answer.FinalUrl)
                .Bind(7, static_cast<std::int64_t>(answer.Status))
                .Bind(8, answer.ContentType)
                .Bind(9, answer.Charset)
                .Bind(10, answer.Outcome)
                .Bind(11, answer.Reason)
                .Bind(12, answer.Figure)
                .Bind(13, dict)
                .Bind(14, static_cast<std::int64_t>(answer.Body.size()))
                .BindBlob(15, body)
                .Bind(16, answer.Keyword)
                .Bind(17, static_cast<std::int64_t>(answer.Page));
            insert.Step();
            insert.Reset();
        }
        transaction.Commit();
    }

    void Prune(int ADays, TDateTime ANow) {
        // Days before the first kept one go; ADays 0 keeps no whole day.
        const std::string firstKept =
            ADays > 0 ? LocalDay(ANow - std::chrono::days(ADays - 1)) : std::string("9999-12-31");
        TSqliteStatement prune(
            Database, "DELETE FROM ANSWERS WHERE Day < ? AND ID NOT IN (SELECT MAX(ID) FROM "
                      "ANSWERS GROUP BY Site, Definition, Keyword, Page)");
        prune.Bind(1, firstKept);
        prune.Step();
    }

    TSqliteConnection Database;
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> Context{ZSTD_createCCtx(), &ZSTD_freeCCtx};
    std::map<std::string, THost> Hosts;
    std::string Packed;
};

TAnswerArchive::TAnswerArchive(std::string AFileName)
    : FFileName(std::move(AFileName)), FThread(&TAnswerArchive::Run, this) {}

TAnswerArchive::~TAnswerArchive() {
    {
        std::lock_guard lock(FLock);
        FStopping = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void TAnswerArchive::Record(TArchivedAnswer&& AAnswer) {
    bool wake = false;
    {
        std::unique_lock lock(FLock);
        const auto bytes = static_cast<std::int64_t>(AAnswer.Body.size());
        // The writer takes the whole queue at a time; an answer larger than the limit still
        // goes in when the queue is empty.
        FChanged.wait(lock, [&] {
            return !FError.empty() || FStopping || FQueue.empty() ||
                   FQueuedBytes + bytes <= kMostQueuedBytes;
        });
        if (!FError.empty())
            return;
        // The writer waits for a first answer, then for a batch: only those two wake it.
        wake =
            FQueue.empty() || (FQueuedBytes < kBatchBytes && FQueuedBytes + bytes >= kBatchBytes);
        FQueuedBytes += bytes;
        FQueue.push_back(std::move(AAnswer));
    }
    if (wake)
        FChanged.notify_all();
}

void TAnswerArchive::Flush() {
    std::unique_lock lock(FLock);
    const std::uint64_t request = ++FRequested;
    FChanged.notify_all();
    FChanged.wait(lock, [&] { return FDone >= request; });
}

void TAnswerArchive::Prune(int ADays, TDateTime ANow) {
    {
        std::lock_guard lock(FLock);
        FPrune = std::make_pair(ADays, ANow);
        ++FRequested;
    }
    FChanged.notify_all();
}

std::string TAnswerArchive::Error() const {
    std::lock_guard lock(FLock);
    return FError;
}

void TAnswerArchive::Run() {
    std::unique_ptr<TWriter> writer;
    try {
        writer = std::make_unique<TWriter>(FFileName);
    } catch (const std::exception& e) {
        std::lock_guard lock(FLock);
        FError = FFileName + ": " + e.what();
    }
    std::unique_lock lock(FLock);
    for (;;) {
        const auto asked = [&] { return FStopping || FRequested > FDone; };
        FChanged.wait(lock, [&] { return asked() || !FQueue.empty(); });
        FChanged.wait_for(lock, kGatherTime,
                          [&] { return asked() || FQueuedBytes >= kBatchBytes; });
        std::deque<TArchivedAnswer> answers;
        answers.swap(FQueue);
        FQueuedBytes = 0;
        // Workers waiting for room may queue again.
        FChanged.notify_all();
        const std::uint64_t requested = FRequested;
        const auto prune = FPrune;
        FPrune.reset();
        const bool stopping = FStopping;
        const bool failed = !FError.empty();
        lock.unlock();
        std::string error;
        if (writer && !failed) {
            try {
                if (!answers.empty())
                    writer->Write(answers);
                if (prune)
                    writer->Prune(prune->first, prune->second);
            } catch (const std::exception& e) {
                error = FFileName + ": " + e.what();
            }
        }
        answers.clear();
        lock.lock();
        if (!error.empty() && FError.empty())
            FError = error;
        FDone = requested;
        FChanged.notify_all();
        if (stopping && FQueue.empty())
            return;
    }
}

std::vector<TArchivedAnswer> TAnswerArchive::List(const std::string& ASite,
                                                  const std::string& ADay) const {
    return NamingTheFile(FFileName, [&] {
        TSqliteConnection database;
        database.Open(FFileName, SQLITE_OPEN_READONLY);
        const std::string sql = "SELECT " + Columns(database) +
                                " FROM ANSWERS WHERE Site = ? AND (? = '' OR Day = ?) ORDER BY ID";
        TSqliteStatement select(database, sql.c_str());
        select.Bind(1, ASite).Bind(2, ADay).Bind(3, ADay);
        std::vector<TArchivedAnswer> answers;
        while (select.Step())
            answers.push_back(ReadAnswer(select));
        return answers;
    });
}

// Reading on a connection of its own: answers with their bodies, the dictionaries kept.
struct TAnswerArchive::TReader {
    explicit TReader(const std::string& AFileName) {
        Database.Open(AFileName, SQLITE_OPEN_READONLY);
    }

    // The body of AAnswer, read from the current row of ARow (its columns, then Dict and Body)
    // and unpacked. The stored size is checked before the buffer is sized from it: a damaged
    // file must not make a reader ask for gigabytes.
    void ReadBody(const TSqliteStatement& ARow, TArchivedAnswer& AAnswer) {
        const std::int64_t dictID = ARow.Integer(kDictColumn);
        const std::string_view packed = ARow.Blob(kDictColumn + 1);
        const std::string damaged = "answer " + std::to_string(AAnswer.ID) + " is damaged";
        // The queries' client takes no larger answer: a stored size beyond it is damage, and no
        // buffer is ever sized past it from what the file says. The frame keeps the size as
        // well; a size column that disagrees with it is damage too.
        if (AAnswer.Size < 0 || AAnswer.Size > kLargestAnswer ||
            ZSTD_getFrameContentSize(packed.data(), packed.size()) !=
                static_cast<unsigned long long>(AAnswer.Size))
            throw EDamagedAnswer(damaged);
        const ZSTD_DDict* dict = dictID != 0 ? Dictionary(dictID, AAnswer.ID) : nullptr;
        AAnswer.Body.resize(static_cast<size_t>(AAnswer.Size));
        const size_t size =
            dict ? ZSTD_decompress_usingDDict(Context.get(), AAnswer.Body.data(),
                                              AAnswer.Body.size(), packed.data(), packed.size(),
                                              dict)
                 : ZSTD_decompressDCtx(Context.get(), AAnswer.Body.data(), AAnswer.Body.size(),
                                       packed.data(), packed.size());
        if (ZSTD_isError(size) || size != AAnswer.Body.size()) {
            AAnswer.Body.clear();
            throw EDamagedAnswer(damaged);
        }
    }

    const ZSTD_DDict* Dictionary(std::int64_t ADictID, std::int64_t AAnswerID) {
        if (const auto found = Dicts.find(ADictID); found != Dicts.end())
            return found->second.get();
        TSqliteStatement dicts(Database, "SELECT Dict FROM DICTS WHERE ID = ?");
        dicts.Bind(1, ADictID);
        if (!dicts.Step())
            throw EDamagedAnswer("the dictionary of answer " + std::to_string(AAnswerID) +
                                 " is missing");
        const std::string_view bytes = dicts.Blob(0);
        return Dicts
            .emplace(ADictID, TDDict(ZSTD_createDDict(bytes.data(), bytes.size()), &ZSTD_freeDDict))
            .first->second.get();
    }

    TSqliteConnection Database;
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> Context{ZSTD_createDCtx(), &ZSTD_freeDCtx};
    std::map<std::int64_t, TDDict> Dicts;
};

std::optional<TArchivedAnswer> TAnswerArchive::Get(std::int64_t AID) const {
    return NamingTheFile(FFileName, [&]() -> std::optional<TArchivedAnswer> {
        TReader reader(FFileName);
        const std::string sql =
            "SELECT " + Columns(reader.Database) + ", Dict, Body FROM ANSWERS WHERE ID = ?";
        TSqliteStatement select(reader.Database, sql.c_str());
        select.Bind(1, AID);
        if (!select.Step())
            return std::nullopt;
        TArchivedAnswer answer = ReadAnswer(select);
        reader.ReadBody(select, answer);
        return answer;
    });
}

void TAnswerArchive::ForEachLatest(const std::string& ADay,
                                   const std::function<void(TArchivedAnswer&&)>& AEach,
                                   const TDamagedEvent& ADamaged) const {
    return NamingTheFile(FFileName, [&] {
        TReader reader(FFileName);
        // Each result page of a keyword is an answer of its own.
        const bool rank = HasRankColumns(reader.Database);
        const std::string sql = "SELECT " + Columns(reader.Database) +
                                ", Dict, Body FROM ANSWERS WHERE ID IN (SELECT MAX(ID) FROM "
                                "ANSWERS WHERE Day = ? GROUP BY Site, Definition" +
                                (rank ? ", Keyword, Page" : "") + ") ORDER BY ID";
        TSqliteStatement select(reader.Database, sql.c_str());
        select.Bind(1, ADay);
        while (select.Step()) {
            TArchivedAnswer answer = ReadAnswer(select);
            try {
                reader.ReadBody(select, answer);
            } catch (const EDamagedAnswer& e) {
                ADamaged(std::move(answer), FFileName + ": " + e.what());
                continue;
            }
            AEach(std::move(answer));
        }
    });
}

} // namespace vesk
