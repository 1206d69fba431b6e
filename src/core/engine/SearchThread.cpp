#include "core/engine/SearchThread.h"

#include "core/pool/brDebuger_Unt.h"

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
    try {
        const std::string url = FormatUrl(values.Values("url"), website);
        const std::string body = values.Values("action") == "post"
                                     ? FHttp.Post(url, {{"url", "http://" + website}})
                                     : FHttp.Get(url);
        const std::string page = DecodePage(body);
        const TRegExpr& ex = Compiled(values.Values("ex"));
        const std::string block = values.Values("block");
        if (!block.empty()) {
            const TRegExpr& blockEx = Compiled(block);
            if (blockEx.Match(FHttp.Url()) || blockEx.Match(page, nullptr, true)) {
                TbrDebuger::Print("query " + name + " of " + website + " blocked at " +
                                  FHttp.Url());
                return -1;
            }
        }
        std::string figure;
        if (ex.Match(page, &figure, true)) {
            values.Add(name + "=" + CleanNumber(figure));
            return 1;
        }
        values.Add(name + "=0");
        return 0;
    } catch (const std::exception& e) {
        TbrDebuger::Print("query " + name + " of " + website + " failed: " + e.what());
        return -1;
    } catch (...) {
        return -1;
    }
}

} // namespace vesk
