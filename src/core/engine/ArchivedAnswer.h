#pragma once
// One answer a query received, as the answer archive keeps it, and the hook through which the
// query workers hand answers over. The workers know nothing of where answers go.

#include "core/engine/SearchDataItem.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vesk {

struct TArchivedAnswer {
    // Given by the archive; 0 before.
    std::int64_t ID = 0;
    std::string Site;
    // The metric key of the definition; for a result page of a rank query "rank:<engine>"
    // (RankArchiveName), with the keyword asked for and the page number from 1.
    std::string Definition;
    std::string Keyword;
    int Page = 0;
    std::string Url;
    // After redirects.
    std::string FinalUrl;
    int Status = 0;
    std::string ContentType;
    // Which character set the page was read in, and why (DecodePage's decision).
    std::string Charset;
    // "read", "no figure" or "failed", with the figure read (-1 without) and the reason of a
    // failure; for a result page "read" (Figure: the results it listed), "no results",
    // "blocked" or "failed".
    std::string Outcome;
    std::string Reason;
    std::int64_t Figure = -1;
    TDateTime Time{};
    // The body as received; empty when a listing leaves it out (Size still tells its length).
    std::string Body;
    std::int64_t Size = 0;

    // Whether the answer failed its query whatever a definition would read in it: an error
    // status, or no body (of an answer read in full). Reason says why.
    bool Failed() const { return Status >= 400 || Body.empty(); }
};

// Takes an answer on a worker's thread; must not block for long or raise.
using TAnswerSink = std::function<void(TArchivedAnswer&& AAnswer)>;

} // namespace vesk
