#pragma once
// The answer archive: every answer the query workers receive, kept in answers.db (SQLite) next to
// the history, so that a definition fixed after a run can be checked against what the services
// really said. Bodies are compressed with zstd; the answers of one service host are alike, so
// after its first answers a dictionary is trained from them (kept in the file) and every later
// answer of that host is compressed with it, to a small part of its size.
//
// Answers are written on a thread of the archive's own: Record waits only when far more than the
// disk keeps up with is queued (tens of MB). A file
// that cannot be opened or written (a full disk, a broken file, a read-only folder) never fails a
// query: the first error is kept (Error) and later answers are dropped.

#include "core/engine/ArchivedAnswer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vesk {

class TAnswerArchive {
public:
    // Opens or creates AFileName on the writer thread.
    explicit TAnswerArchive(std::string AFileName);
    TAnswerArchive(const TAnswerArchive&) = delete;
    TAnswerArchive& operator=(const TAnswerArchive&) = delete;
    // Writes what is recorded, then ends the writer.
    ~TAnswerArchive();

    const std::string& FileName() const { return FFileName; }

    // From any thread: queues the answer for writing; waits while the queue is full. Never
    // raises.
    void Record(TArchivedAnswer&& AAnswer);
    // Waits until every answer recorded before has been written (or dropped).
    void Flush();
    // Deletes the answers older than the last ADays calendar days (today counts as one), except
    // each site's and definition's latest (for result pages: of each keyword and page), which
    // always stays; 0 keeps only those. Done by the
    // writer after the answers recorded before; Flush waits for it.
    void Prune(int ADays, TDateTime ANow);
    // The first error of opening or writing the file ("answers.db: database or disk is full"),
    // empty when none.
    std::string Error() const;

    // The answers of a site (letter case aside) of the local calendar day ADay ("YYYY-MM-DD";
    // empty: every day), oldest first, without their bodies. Raises std::runtime_error when the
    // file cannot be read.
    std::vector<TArchivedAnswer> List(const std::string& ASite, const std::string& ADay) const;
    // One answer with its body decompressed; nothing when no answer has AID. Raises
    // std::runtime_error when the file cannot be read or the answer is damaged
    // ("answers.db: answer 7 is damaged").
    std::optional<TArchivedAnswer> Get(std::int64_t AID) const;
    // The latest answer of every site and definition (for result pages: of every keyword and
    // page too) of the local calendar day ADay, with its
    // body, one at a time in the order they came (so that a day of large pages never sits in
    // memory at once). A damaged answer goes to ADamaged instead, without its body and with
    // the reason ("answers.db: answer 7 is damaged"), and the rest are read on. Raises
    // std::runtime_error when the file cannot be read.
    using TDamagedEvent = std::function<void(TArchivedAnswer&& AAnswer, const std::string& AWhy)>;
    void ForEachLatest(const std::string& ADay, const std::function<void(TArchivedAnswer&&)>& AEach,
                       const TDamagedEvent& ADamaged) const;

private:
    struct TWriter;
    struct TReader;
    void Run();

    const std::string FFileName;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TArchivedAnswer> FQueue;
    std::int64_t FQueuedBytes = 0;
    // Requests handed to the writer, and how many it has done.
    std::uint64_t FRequested = 0;
    std::uint64_t FDone = 0;
    std::optional<std::pair<int, TDateTime>> FPrune;
    bool FStopping = false;
    std::string FError;
    std::thread FThread; // last: starts once the fields above exist
};

} // namespace vesk
