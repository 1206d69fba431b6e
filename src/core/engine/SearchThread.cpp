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

void TSearchThread::StopJob() {
    TWorkThread::StopJob();
    FHttp.Abort();
    if (FScheduler)
        FScheduler->Notify();
}

bool TSearchThread::TakeWorkTask(std::unique_ptr<TWorkTeamItem>& AItem) {
    if (!FScheduler)
        return TWorkThread::TakeWorkTask(AItem);
    return FScheduler->Take(Owner()->WorkTeam(), AItem, [this] { return Terminated(); });
}

void TSearchThread::RequeueWork(std::unique_ptr<TWorkTeamItem> AItem) {
    auto* query = dynamic_cast<TQueryItem*>(AItem.get());
    if (!FScheduler || !query) {
        TWorkThread::RequeueWork(std::move(AItem));
        return;
    }
    FScheduler->Requeued(*query);
    TWorkThread::RequeueWork(std::move(AItem));
    FScheduler->Notify();
}

const TRegExpr& TSearchThread::Compiled(const std::string& APattern) {
    if (const auto found = FExpressions.find(APattern); found != FExpressions.end())
        return *found->second;
    auto compiled = std::make_unique<TRegExpr>(APattern);
    return *FExpressions.emplace(APattern, std::move(compiled)).first->second;
}

void TSearchThread::Archive(const TStringList& AValues, const std::string& AUrl, std::string ABody,
                            const std::string& ACharset, const TPageReading& AReading) {
    TArchivedAnswer answer;
    answer.Site = AValues.Values("website");
    answer.Definition = AValues.Values("name");
    answer.Url = AUrl;
    answer.FinalUrl = SanitizeUtf8(FHttp.Url());
    answer.Status = FHttp.ResponseCode();
    answer.ContentType = FHttp.ContentType();
    answer.Charset = ACharset;
    switch (AReading.Kind) {
    case TPageReading::prRead:
        answer.Outcome = "read";
        answer.Figure = AReading.Figure;
        break;
    case TPageReading::prNoFigure:
        answer.Outcome = "no figure";
        answer.Figure = 0;
        break;
    default:
        answer.Outcome = "failed";
        answer.Reason = AReading.Reason;
    }
    answer.Time = Now();
    answer.Size = static_cast<std::int64_t>(ABody.size());
    answer.Body = std::move(ABody);
    FOnAnswer(std::move(answer));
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
        ~TRelease() {
            if (Query)
                Scheduler->Release(*Query);
        }
    } release{FScheduler.get(), query};
    TStringList& values = tItem->Values();
    const std::string website = values.Values("website");
    const std::string name = values.Values("name");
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
        ex = &Compiled(values.Values("ex"));
        if (const std::string text = values.Values("block"); !text.empty())
            block = &Compiled(text);
        if (const std::string text = values.Values("zero"); !text.empty())
            zero = &Compiled(text);
    } catch (const std::exception& e) {
        return fail(std::string("expression: ") + e.what());
    }
    try {
        std::string body;
        // A redirect to a block page is a block, whatever that page would answer.
        std::optional<TPageReading> blockedOnTheWay;
        try {
            const bool post = values.Values("action") == "post";
            if (query)
                FScheduler->BeginRequest(*query, FHttp);
            body = post ? FHttp.Post(url, {{"url", "http://" + website}}) : FHttp.Get(url);
            // Redirects are followed here, each a request of its own: a paced host's spacing
            // holds for them as well.
            for (int hops = 0; !FHttp.RedirectUrl().empty(); ++hops) {
                const std::string target = FHttp.RedirectUrl();
                if (hops == kMostRedirects)
                    throw EHttpError("too many redirects");
                if (block) {
                    const TPageReading reading = ReadPage({}, target, *ex, block, zero);
                    if (reading.Kind == TPageReading::prBlocked) {
                        blockedOnTheWay = reading;
                        break;
                    }
                }
                if (query) {
                    FScheduler->Answered(*query);
                    FScheduler->Release(*query);
                    if (!FScheduler->Follow(*query, target, [this] { return Terminated(); }))
                        throw EHttpError("stopped", 0, hfStopped);
                    FScheduler->BeginRequest(*query, FHttp);
                }
                // Only 307 and 308 ask for the form again; after the others a browser asks for
                // the page they point to.
                const int status = FHttp.ResponseCode();
                body = post && (status == 307 || status == 308)
                           ? FHttp.Post(target, {{"url", "http://" + website}})
                           : FHttp.Get(target);
            }
        } catch (const EHttpError& e) {
            if (FOnAnswer && e.StatusCode() > 0) {
                TPageReading reading;
                reading.Reason = e.what();
                Archive(values, url, FHttp.ErrorBody(), {}, reading);
            }
            // A pause the service asked for, or a failing proxy, is noted before the route is
            // free again (on the way out).
            std::string reason = e.what();
            if (query && FScheduler->RetryAfterFailure(*query, e, reason)) {
                TbrDebuger::Print("query " + name + " of " + website + " tried again: " +
                                  e.what());
                return kWorkAgain;
            }
            return fail(reason);
        }
        // The answer is in: the host's next request may be planned. A block page found below
        // still rests the host before that request is due, unless the host's interval is
        // shorter than reading this page takes.
        if (query) {
            FScheduler->Answered(*query);
            FScheduler->Release(*query);
        }
        if (blockedOnTheWay) {
            if (FOnAnswer)
                Archive(values, url, std::move(body), {}, *blockedOnTheWay);
            if (query && FScheduler->RetryAfterBlock(*query))
                return kWorkAgain;
            return fail(blockedOnTheWay->Reason);
        }
        if (body.empty()) {
            if (FOnAnswer) {
                TPageReading reading;
                reading.Reason = "empty answer";
                Archive(values, url, {}, {}, reading);
            }
            return fail("empty answer");
        }
        std::string charset;
        const std::string page =
            DecodePage(body, FHttp.ContentType(), FOnAnswer ? &charset : nullptr);
        // A redirect may lead to an address with bytes that are not UTF-8.
        const std::string finalUrl = SanitizeUtf8(FHttp.Url());
        const TPageReading reading = ReadPage(page, finalUrl, *ex, block, zero);
        if (FOnAnswer)
            Archive(values, url, std::move(body), charset, reading);
        if (reading.Kind == TPageReading::prBlocked && query &&
            FScheduler->RetryAfterBlock(*query))
            return kWorkAgain;
        if (reading.Kind == TPageReading::prBlocked || reading.Kind == TPageReading::prFailed)
            return fail(reading.Reason);
        return AddReadingResult(values, name, reading);
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("failed");
    }
}

} // namespace vesk
