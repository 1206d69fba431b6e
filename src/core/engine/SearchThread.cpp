#include "core/engine/SearchThread.h"

#include "core/app/CodePage.h"
#include "core/pool/brDebuger_Unt.h"

#include <charconv>
#include <cstdint>
#include <exception>

namespace vesk {

TSearchThread::TSearchThread(TThreadPool* AOwner) : TWorkThread(AOwner) {}

void TSearchThread::StopJob() {
    TWorkThread::StopJob();
    FHttp.Abort();
}

const TRegExpr& TSearchThread::Compiled(const std::string& APattern) {
    if (const auto found = FExpressions.find(APattern); found != FExpressions.end())
        return *found->second;
    auto compiled = std::make_unique<TRegExpr>(APattern);
    return *FExpressions.emplace(APattern, std::move(compiled)).first->second;
}

int TSearchThread::DoWorking(TWorkTeamItem* tItem) {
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
        const std::string body = values.Values("action") == "post"
                                     ? FHttp.Post(url, {{"url", "http://" + website}})
                                     : FHttp.Get(url);
        if (body.empty())
            return fail("empty answer");
        const std::string page = DecodePage(body, FHttp.ContentType());
        // A redirect may lead to an address with bytes that are not UTF-8.
        const std::string finalUrl = SanitizeUtf8(FHttp.Url());
        if (block && (block->Match(finalUrl) || block->Match(page, nullptr, true)))
            return fail("blocked: " + finalUrl);
        std::string captured;
        if (ex->Match(page, &captured, true)) {
            const std::string digits = CleanNumber(captured);
            if (digits.empty())
                return fail("no figure in the match");
            std::int64_t figure = 0;
            if (std::from_chars(digits.data(), digits.data() + digits.size(), figure).ec !=
                std::errc())
                return fail("figure too large");
            values.Add(name + "=" + std::to_string(figure));
            return 1;
        }
        if (zero && !zero->Match(page, nullptr, true))
            return fail("no figure on the page");
        values.Add(name + "=0");
        return 0;
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("failed");
    }
}

} // namespace vesk
