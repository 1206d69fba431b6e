#pragma once
// The query worker: a work thread of the query pool that carries out one query per work item.
// It fetches one service page for one site, picks one figure out of it and appends the result
// line "<metric key>=<digits>" to the item. Everything it needs travels in the item's lines:
// "name" (the metric key), "website", "url" (template), "ex" (expression), "action" ("post"
// sends a form post) and, when the definition has them, "block" (an expression that marks a
// service's block or verification page) and "zero" (an expression that marks a page that
// rightly gives no figure). A failed query appends "error=<reason>" instead: one short line
// for the user.
//
// A rank query (RankQuery.h) asks for one result page per item run, reads its organic results
// with its engine's definition and counts them; the item goes back into the queue while another
// page is needed.
//
// With a scheduler that paces hosts or spreads requests over proxies, the worker takes the
// query the scheduler picks, sends it with that host's headers through the chosen proxy, and
// hands a query that is to be tried again back to the queue (see QueryScheduler.h).

#include "core/engine/ArchivedAnswer.h"
#include "core/engine/PageMatch.h"
#include "core/engine/QueryScheduler.h"
#include "core/engine/RankQuery.h"
#include "core/net/HttpClient.h"
#include "core/pool/ThreadPool_Unt.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace vesk {

class TSearchThread : public TWorkThread {
public:
    explicit TSearchThread(TThreadPool* AOwner);

    // The thread's own client, with its cookies, for its whole life. Settings (the read
    // time-out) are made before the thread runs.
    THttpClient& Http() { return FHttp; }
    // The run's scheduler, shared with the other workers; set before the thread runs.
    void SetScheduler(std::shared_ptr<TQueryScheduler> Value) { FScheduler = std::move(Value); }
    // Takes every answer a query receives, with how it was read; set before the thread runs.
    void SetOnAnswer(TAnswerSink Value) { FOnAnswer = std::move(Value); }

protected:
    // Aborts a request in progress at once; the item ends with -1 and no later request is sent.
    // A wait for a paced host ends at once too.
    void StopJob() override;
    bool TakeWorkTask(std::unique_ptr<TWorkTeamItem>& AItem) override;
    void RequeueWork(std::unique_ptr<TWorkTeamItem> AItem) override;
    // 1 the expression matched, 0 it did not (the result line then carries 0), -1 the query
    // failed: a template that does not expand, a request that fails (connection, time-out, HTTP
    // status 400 or more after redirects, abort), a faulty or empty expression, a page or final
    // address that the "block" expression matches, an empty answer, a match that captured no
    // digit or a figure beyond 64 bits, no match on a page that the "zero" expression does not
    // recognise, or an expression too costly for the matcher. On -1 the reason is appended as
    // the line "error=<reason>" and no result line. kWorkAgain when the scheduler has the query
    // tried again later (a transient failure or a block page while the host's retries last).
    // For a rank query: RankPage.
    int DoWorking(TWorkTeamItem* tItem) override;

private:
    // How one request, with the redirects it led to, ended.
    struct TFetch {
        enum TKind {
            fkAnswered, // Body
            fkBlocked,  // a redirect led to Text, a block page's address
            fkAgain,    // the scheduler has it tried again later
            fkFailed    // Text says why
        };
        TKind Kind = fkAnswered;
        std::string Body;
        std::string Text;
    };
    // Sends AUrl's request (a form post of APostSite, when given) and follows its redirects,
    // each through the scheduler when AQuery is paced. ABlocks tells whether a redirect's target
    // is a block page's address; AOnError archives an answer with an error status, given the
    // failure's text (called only with an answer sink).
    TFetch Fetch(TQueryItem* AQuery, const std::string& AUrl, const std::string& APostSite,
                 const std::function<bool(const std::string&)>& ABlocks,
                 const std::function<void(const std::string&)>& AOnError);
    // One result page of a rank query: kWorkAgain when the query needs its next page or the
    // scheduler has this one tried again; otherwise the query has ended, with its outcome in
    // its count: 1 found, 0 not found within the depth, -1 failed.
    int RankPage(TRankQueryItem& AItem, TQueryItem* AQuery);
    // The last request's answer to AUrl as the archive keeps it, without what names its query.
    TArchivedAnswer Answer(const std::string& AUrl, std::string ABody,
                           const std::string& ACharset) const;
    void ArchiveRankPage(const TRankQueryItem& AItem, const std::string& AUrl, std::string ABody,
                         const std::string& ACharset, const TResultList& AList);
    // The compiled expression of APattern. A run's items take turns among the metrics, so each
    // pattern is compiled once in the worker's life and kept (the query definitions hold a
    // handful). Raises ERegExprError as TRegExpr does.
    const TRegExpr& Compiled(const std::string& APattern);
    // Hands the answer of the last request, and how it was read, to OnAnswer.
    void Archive(const TStringList& AValues, const std::string& AUrl, std::string ABody,
                 const std::string& ACharset, const TPageReading& AReading);

    THttpClient FHttp;
    std::shared_ptr<TQueryScheduler> FScheduler;
    TAnswerSink FOnAnswer;
    std::unordered_map<std::string, std::unique_ptr<TRegExpr>> FExpressions;
};

} // namespace vesk
