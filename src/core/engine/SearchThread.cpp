/*
 * Carries out one query per work item: DoWorking expands a plain query's address, compiles its
 * expressions, fetches the page through Fetch and reads one figure from it, and it passes a rank
 * item to RankPage. Fetch follows redirects itself, one request at a time, so that with an active
 * scheduler each hop begins, is answered and frees its route through the scheduler. When an answer
 * sink is set, Answer, Archive and ArchiveRankPage hand it every answer with how it was read.
 * TakeWorkTask, RequeueWork and StopJob go through the shared scheduler when there is one, and
 * notify it so that waiting workers wake up.
 */
#include "core/engine/SearchThread.h"

#include "core/app/CodePage.h"
#include "core/engine/USearchSite.h"
#include "core/pool/brDebuger_Unt.h"

#include <exception>
#include <optional>

namespace vesk {

TSearchThread::TSearchThread(TThreadPool* AOwner) : TWorkThread(AOwner) {
    // Redirects are followed by DoWorking, through the scheduler.
    FHttp.SetFollowRedirects(false);
}

// The base class marks the job stopped before the request is aborted, so a wait that Notify ends
// already sees Terminated() as true.
void TSearchThread::StopJob() {
    TWorkThread::StopJob();
    FHttp.Abort();
    if (FScheduler)
        FScheduler->Notify();
}

bool TSearchThread::TakeWorkTask(std::unique_ptr<TWorkTeamItem>& AItem) {
    if (!FScheduler)
        return TWorkThread::TakeWorkTask(AItem);
    // The scheduler picks the item from the team's queue. The predicate lets a wait inside Take
    // end as soon as this thread terminates.
    return FScheduler->Take(Owner()->WorkTeam(), AItem, [this] { return Terminated(); });
}

// Items that are not query items, and every item when there is no scheduler, go straight back to
// the queue.
void TSearchThread::RequeueWork(std::unique_ptr<TWorkTeamItem> AItem) {
    auto* query = dynamic_cast<TQueryItem*>(AItem.get());
    if (!FScheduler || !query) {
        TWorkThread::RequeueWork(std::move(AItem));
        return;
    }
    // The scheduler hears of the requeue before the item is queued again. It is notified only
    // afterwards, so a worker woken in Take finds the item already there.
    FScheduler->Requeued(*query);
    TWorkThread::RequeueWork(std::move(AItem));
    FScheduler->Notify();
}

// The cache is keyed by pattern text. A pattern that fails to compile throws before emplace, so
// nothing is cached and the next call tries again. References stay valid across rehashing because
// the map owns each expression through a unique_ptr.
const TRegExpr& TSearchThread::Compiled(const std::string& APattern) {
    if (const auto found = FExpressions.find(APattern); found != FExpressions.end())
        return *found->second;
    auto compiled = std::make_unique<TRegExpr>(APattern);
    return *FExpressions.emplace(APattern, std::move(compiled)).first->second;
}

// Final address, status and content type come from FHttp's last request, so this must run before
// the client sends anything else.
TArchivedAnswer TSearchThread::Answer(const std::string& AUrl, std::string ABody,
                                      const std::string& ACharset) const {
    TArchivedAnswer answer;
    answer.Url = AUrl;
    answer.FinalUrl = SanitizeUtf8(FHttp.Url());
    answer.Status = FHttp.ResponseCode();
    answer.ContentType = FHttp.ContentType();
    answer.Charset = ACharset;
    answer.Time = Now();
    // The size is taken before the body is moved out of ABody.
    answer.Size = static_cast<std::int64_t>(ABody.size());
    answer.Body = std::move(ABody);
    return answer;
}

void TSearchThread::Archive(const TStringList& AValues, const std::string& AUrl, std::string ABody,
                            const std::string& ACharset, const TPageReading& AReading) {
    TArchivedAnswer answer = Answer(AUrl, std::move(ABody), ACharset);
    answer.Site = AValues.Values("website");
    answer.Definition = AValues.Values("name");
    switch (AReading.Kind) {
    case TPageReading::prRead:
        answer.Outcome = "read";
        answer.Figure = AReading.Figure;
        break;
    case TPageReading::prNoFigure:
        answer.Outcome = "no figure";
        answer.Figure = 0;
        break;
    // The default case covers blocked as well as failed readings; both are archived as "failed"
    // with their reason.
    default:
        answer.Outcome = "failed";
        answer.Reason = AReading.Reason;
    }
    // This is called without checking FOnAnswer; every caller checks first that a sink is set.
    FOnAnswer(std::move(answer));
}

void TSearchThread::ArchiveRankPage(const TRankQueryItem& AItem, const std::string& AUrl,
                                    std::string ABody, const std::string& ACharset,
                                    const TResultList& AList) {
    TArchivedAnswer answer = Answer(AUrl, std::move(ABody), ACharset);
    answer.Site = AItem.Query.Site.Text;
    answer.Definition = RankArchiveName(AItem.Query.Engine);
    answer.Keyword = AItem.Query.Keyword;
    answer.Page = AItem.Page;
    switch (AList.Kind) {
    case TResultList::rlRead:
        answer.Outcome = "read";
        // For a rank page, Figure is the number of organic results read, not a figure taken from
        // the page.
        answer.Figure = static_cast<std::int64_t>(AList.Results.size());
        break;
    case TResultList::rlNoResults:
        answer.Outcome = "no results";
        answer.Figure = 0;
        break;
    case TResultList::rlBlocked:
        answer.Outcome = "blocked";
        answer.Reason = AList.Reason;
        break;
    case TResultList::rlFailed:
        answer.Outcome = "failed";
        answer.Reason = AList.Reason;
    }
    FOnAnswer(std::move(answer));
}

int TSearchThread::RankPage(TRankQueryItem& AItem, TQueryItem* AQuery) {
    const TRankEngine& engine = *AItem.Engine;
    // Every way a page ends goes through the count, which decides whether another page is
    // needed and what the query's outcome is.
    const auto counted = [&](const TResultList& AList) {
        if (AList.Kind == TResultList::rlRead) {
            AItem.PagesRead->fetch_add(1);
            AItem.ListedAny = AItem.ListedAny || !AList.Results.empty();
        } else if (AList.Kind == TResultList::rlNoResults) {
            AItem.PagesRead->fetch_add(1);
        }
        if (AItem.Count.AddPage(AList)) {
            ++AItem.Page;
            AItem.Retries = 0;
            AItem.HostSlot = AItem.StartSlot;
            return kWorkAgain;
        }
        const TRankOutcome& outcome = AItem.Count.Outcome();
        if (outcome.Kind == TRankOutcome::roFailed)
            TbrDebuger::Print("rank query " + AItem.Query.Engine + " \"" + AItem.Query.Keyword +
                              "\" failed: " + outcome.Reason);
        // Maps the count's outcome to DoWorking's codes: failed is -1, found is 1, and any other
        // outcome is 0.
        return outcome.Kind == TRankOutcome::roFailed ? -1
               : outcome.Kind == TRankOutcome::roFound ? 1
                                                       : 0;
    };
    // Builds a list that carries only the reason, so a failure before any answer still goes
    // through the count like any other end of a page.
    const auto failed = [&](const std::string& AReason) {
        TResultList list;
        list.Reason = AReason;
        return counted(list);
    };
    // An engine whose definition yielded no reader fails every page, and the engine's fault text
    // becomes the reason.
    if (!engine.Reader)
        return failed(engine.Fault);
    std::string url;
    try {
        url = RankUrl(engine.Definition, AItem.Query.Keyword, AItem.Page);
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    try {
        // A redirect to a block page is a block, whatever that page would answer.
        const auto blocks = [&](const std::string& ATarget) {
            // A target is judged by reading an empty page at that address; only a blocked verdict
            // counts.
            return engine.Reader->Read({}, ATarget).Kind == TResultList::rlBlocked;
        };
        const auto archiveError = [&](const std::string& AReason) {
            TResultList list;
            list.Reason = AReason;
            // The error body is archived with no charset, since it was never decoded.
            ArchiveRankPage(AItem, url, FHttp.ErrorBody(), {}, list);
        };
        TFetch fetched = Fetch(AQuery, url, {}, blocks, archiveError);
        TResultList list;
        std::string charset;
        switch (fetched.Kind) {
        // The item comes back with Page unchanged, so the same page is asked for again, and
        // nothing is counted.
        case TFetch::fkAgain:
            return kWorkAgain;
        case TFetch::fkFailed:
            return failed(fetched.Text);
        case TFetch::fkBlocked:
            list.Kind = TResultList::rlBlocked;
            list.Reason = "blocked: " + SanitizeUtf8(fetched.Text);
            break;
        case TFetch::fkAnswered:
            // An empty body leaves the list's default kind and sets only the reason.
            if (fetched.Body.empty()) {
                list.Reason = "empty answer";
                break;
            }
            try {
                list = engine.Reader->Read(
                    DecodePage(fetched.Body, FHttp.ContentType(), FOnAnswer ? &charset : nullptr),
                    SanitizeUtf8(FHttp.Url()));
            } catch (const std::exception& e) {
                list.Kind = TResultList::rlFailed;
                list.Reason = e.what();
            }
        }
        // Archiving comes before the retry decision, so every attempt is archived, including
        // blocked ones that are tried again.
        if (FOnAnswer)
            ArchiveRankPage(AItem, url, std::move(fetched.Body), charset, list);
        // Only a paced query can be retried after a block; otherwise the block is counted as this
        // page's end.
        if (list.Kind == TResultList::rlBlocked && AQuery && FScheduler->RetryAfterBlock(*AQuery))
            return kWorkAgain;
        return counted(list);
    } catch (const std::exception& e) {
        return failed(e.what());
    }
}

// With a paced query, BeginRequest precedes every request. Answered and Release follow every
// answer, whether it ended the chain or was followed.
TSearchThread::TFetch TSearchThread::Fetch(TQueryItem* AQuery, const std::string& AUrl,
                                           const std::string& APostSite,
                                           const std::function<bool(const std::string&)>& ABlocks,
                                           const std::function<void(const std::string&)>& AOnError) {
    TFetch fetched;
    try {
        const bool post = !APostSite.empty();
        if (AQuery)
            FScheduler->BeginRequest(*AQuery, FHttp);
        fetched.Body = post ? FHttp.Post(AUrl, {{"url", "http://" + APostSite}}) : FHttp.Get(AUrl);
        // Redirects are followed here, each a request of its own: a paced host's spacing holds
        // for them as well.
        for (int hops = 0; !FHttp.RedirectUrl().empty(); ++hops) {
            const std::string target = FHttp.RedirectUrl();
            if (hops == kMostRedirects)
                throw EHttpError("too many redirects");
            // On a block, Body keeps the redirect answer's body; the target address goes in Text.
            if (ABlocks(target)) {
                fetched.Kind = TFetch::fkBlocked;
                fetched.Text = target;
                break;
            }
            if (AQuery) {
                FScheduler->Answered(*AQuery);
                FScheduler->Release(*AQuery);
                // Follow waits until the target's route may be used. It returns false when the
                // thread is stopped, and the chain then fails with hfStopped.
                if (!FScheduler->Follow(*AQuery, target, [this] { return Terminated(); }))
                    throw EHttpError("stopped", 0, hfStopped);
                FScheduler->BeginRequest(*AQuery, FHttp);
            }
            // Only 307 and 308 ask for the form again; after the others a browser asks for the
            // page they point to.
            const int status = FHttp.ResponseCode();
            fetched.Body = post && (status == 307 || status == 308)
                               ? FHttp.Post(target, {{"url", "http://" + APostSite}})
                               : FHttp.Get(target);
        }
    } catch (const EHttpError& e) {
        // A status above zero means the server did answer, so its error body is worth archiving.
        if (FOnAnswer && e.StatusCode() > 0)
            AOnError(e.what());
        // A pause the service asked for, or a failing proxy, is noted before the route is free
        // again (on the way out).
        fetched.Text = e.what();
        if (AQuery && FScheduler->RetryAfterFailure(*AQuery, e, fetched.Text)) {
            TbrDebuger::Print(AUrl + " tried again: " + e.what());
            fetched.Kind = TFetch::fkAgain;
        } else {
            fetched.Kind = TFetch::fkFailed;
        }
        return fetched;
    }
    // The answer is in: the host's next request may be planned. A block page found later still
    // rests the host before that request is due, unless the host's interval is shorter than
    // reading the page takes.
    if (AQuery) {
        // Answered comes before Release, so the scheduler can plan the host's next request from
        // the moment this answer arrived.
        FScheduler->Answered(*AQuery);
        FScheduler->Release(*AQuery);
    }
    return fetched;
}

int TSearchThread::DoWorking(TWorkTeamItem* tItem) {
    // Paced only with a scheduler that is active; the item then is a query item.
    TQueryItem* query = FScheduler && FScheduler->Active() ? dynamic_cast<TQueryItem*>(tItem)
                                                           : nullptr;
    // The route held for the query is released once its answer is in, and on every other way
    // out of here.
    struct TRelease {
        TQueryScheduler* Scheduler;
        TQueryItem* Query;
        // Runs on every return and on every exception that leaves DoWorking, including a rank
        // page's.
        ~TRelease() {
            if (Query)
                Scheduler->Release(*Query);
        }
    } release{FScheduler.get(), query};
    // A rank item is handled before any of the plain query's lines are read.
    if (auto* rank = dynamic_cast<TRankQueryItem*>(tItem))
        return RankPage(*rank, query);
    TStringList& values = tItem->Values();
    const std::string website = values.Values("website");
    const std::string name = values.Values("name");
    // fail logs the failure, appends the "error=" line for the user and returns -1.
    const auto fail = [&](const std::string& AReason) {
        TbrDebuger::Print("query " + name + " of " + website + " failed: " + AReason);
        values.Add("error=" + AReason);
        return -1;
    };
    std::string url;
    const TRegExpr* ex = nullptr;
    const TRegExpr* block = nullptr;
    const TRegExpr* zero = nullptr;
    try {
        url = FormatUrl(values.Values("url"), website);
    } catch (const std::exception& e) {
        return fail(std::string("address template: ") + e.what());
    }
    try {
        // "ex" is always compiled; "block" and "zero" are compiled only when given, and otherwise
        // stay null.
        ex = &Compiled(values.Values("ex"));
        if (const std::string text = values.Values("block"); !text.empty())
            block = &Compiled(text);
        if (const std::string text = values.Values("zero"); !text.empty())
            zero = &Compiled(text);
    } catch (const std::exception& e) {
        return fail(std::string("expression: ") + e.what());
    }
    try {
        // A redirect to a block page is a block, whatever that page would answer.
        const auto blocks = [&](const std::string& ATarget) {
            // Without a block expression, no redirect target ever counts as a block.
            return block && ReadPage({}, ATarget, *ex, block, zero).Kind == TPageReading::prBlocked;
        };
        const auto archiveError = [&](const std::string& AReason) {
            TPageReading reading;
            reading.Reason = AReason;
            Archive(values, url, FHttp.ErrorBody(), {}, reading);
        };
        // When "action" is "post", the website goes as the form's "url" field; any other action
        // sends a plain GET.
        TFetch fetched = Fetch(query, url, values.Values("action") == "post" ? website : "",
                               blocks, archiveError);
        switch (fetched.Kind) {
        case TFetch::fkAgain:
            return kWorkAgain;
        case TFetch::fkFailed:
            return fail(fetched.Text);
        case TFetch::fkBlocked: {
            // The blocked address is read as an empty page, only to get the reading's reason for
            // the archive and the error line.
            const TPageReading reading = ReadPage({}, fetched.Text, *ex, block, zero);
            if (FOnAnswer)
                Archive(values, url, std::move(fetched.Body), {}, reading);
            if (query && FScheduler->RetryAfterBlock(*query))
                return kWorkAgain;
            return fail(reading.Reason);
        }
        case TFetch::fkAnswered:
            break;
        }
        if (fetched.Body.empty()) {
            if (FOnAnswer) {
                TPageReading reading;
                reading.Reason = "empty answer";
                // An empty answer is still archived, with no body and no charset.
                Archive(values, url, {}, {}, reading);
            }
            return fail("empty answer");
        }
        std::string charset;
        const std::string page =
            DecodePage(fetched.Body, FHttp.ContentType(), FOnAnswer ? &charset : nullptr);
        // A redirect may lead to an address with bytes that are not UTF-8.
        const std::string finalUrl = SanitizeUtf8(FHttp.Url());
        const TPageReading reading = ReadPage(page, finalUrl, *ex, block, zero);
        if (FOnAnswer)
            Archive(values, url, std::move(fetched.Body), charset, reading);
        // A blocked page is tried again while the scheduler allows retries; after that it fails
        // like a failed reading.
        if (reading.Kind == TPageReading::prBlocked && query &&
            FScheduler->RetryAfterBlock(*query))
            return kWorkAgain;
        if (reading.Kind == TPageReading::prBlocked || reading.Kind == TPageReading::prFailed)
            return fail(reading.Reason);
        // Only readings that found a figure, or found none on a recognised page, reach this point.
        return AddReadingResult(values, name, reading);
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("failed");
    }
}

} // namespace vesk
