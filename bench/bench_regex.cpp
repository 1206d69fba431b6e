// Regular expressions on a result page of 100 KB: PCRE2 with JIT (as the query worker runs
// them) against PCRE2's interpreter, and an expression compiled once and reused against one
// compiled for every item. Also the page decoding that precedes every match, and the match
// without PCRE2's UTF-8 check of the subject, as the worker runs it on a decoded page. And the
// reading of one answer as a whole, decoding included, on result pages of 120 to 280 KB: one
// figure against the result list read with the engine's rank definition.
//
//   bench_regex [benchmark flags]
#include "MockPages.h"

#include "core/engine/Config.h"
#include "core/engine/PageMatch.h"
#include "core/rank/ResultList.h"
#include "support/TempDir.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <memory>
#include <stdexcept>

using namespace vesk;
using namespace vesk::bench;

namespace {

struct TCase {
    const char* Name;
    size_t Page; // index into MakeMockPages
    const char* Pattern;
};

// The figure expressions of a GBK page (Baidu) and a UTF-8 page (Google), and a block
// expression that matches nowhere, so it scans the whole page.
const TCase kCases[] = {
    {"baidu_gbk", 0,
     "(?|该网站共有\\s*(?:<b[^>]*>)?\\s*([\\d,]+)\\s*(?:</b>)?\\s*个网页被百度收录|"
     "找到相关结果数?约([\\d,]+)个)"},
    {"google_utf8", 3, "id=\"result-stats\">(?:About )?([\\d,]+) results?"},
    {"block_nomatch", 0, "wappass|<title>百度安全验证</title>|网络不给力，请稍后重试|请输入验证码"},
};

const std::string& Page(size_t AIndex) {
    static const std::vector<std::string> pages = [] {
        std::vector<std::string> decoded;
        for (const TMockPage& page : MakeMockPages(100 * 1024))
            decoded.push_back(DecodePage(MockAnswer(page, "site00001.example.com")));
        return decoded;
    }();
    return pages[AIndex];
}

// The same compile options as TRegExpr, without the JIT step.
class TInterpreted {
public:
    explicit TInterpreted(const std::string& APattern) {
        pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
        pcre2_set_newline(context, PCRE2_NEWLINE_ANY);
        int error = 0;
        PCRE2_SIZE offset = 0;
        FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(APattern.data()), APattern.size(),
                              PCRE2_UTF, &error, &offset, context);
        pcre2_compile_context_free(context);
        if (!FCode)
            throw std::runtime_error("pattern does not compile");
    }
    ~TInterpreted() { pcre2_code_free(FCode); }
    bool Match(const std::string& ASubject) const {
        pcre2_match_data* data = pcre2_match_data_create_from_pattern(FCode, nullptr);
        const int rc = pcre2_match(FCode, reinterpret_cast<PCRE2_SPTR>(ASubject.data()),
                                   ASubject.size(), 0, PCRE2_NOTEMPTY, data, nullptr);
        pcre2_match_data_free(data);
        return rc > 0;
    }

private:
    pcre2_code* FCode = nullptr;
};

void BM_MatchJit(benchmark::State& state) {
    const TCase& c = kCases[state.range(0)];
    state.SetLabel(c.Name);
    const TRegExpr ex(c.Pattern);
    std::string figure;
    for (auto _ : state)
        benchmark::DoNotOptimize(ex.Match(Page(c.Page), &figure));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page(c.Page).size()));
}
BENCHMARK(BM_MatchJit)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// As the query worker matches: the decoded page is valid UTF-8, PCRE2's check of it is skipped.
void BM_MatchJitValid(benchmark::State& state) {
    const TCase& c = kCases[state.range(0)];
    state.SetLabel(c.Name);
    const TRegExpr ex(c.Pattern);
    std::string figure;
    for (auto _ : state)
        benchmark::DoNotOptimize(ex.Match(Page(c.Page), &figure, true));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page(c.Page).size()));
}
BENCHMARK(BM_MatchJitValid)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_MatchInterpreted(benchmark::State& state) {
    const TCase& c = kCases[state.range(0)];
    state.SetLabel(c.Name);
    const TInterpreted ex(c.Pattern);
    for (auto _ : state)
        benchmark::DoNotOptimize(ex.Match(Page(c.Page)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Page(c.Page).size()));
}
BENCHMARK(BM_MatchInterpreted)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// One item's expression work when the expression is compiled (with JIT) for every item.
void BM_CompilePerItem(benchmark::State& state) {
    const TCase& c = kCases[state.range(0)];
    state.SetLabel(c.Name);
    std::string figure;
    for (auto _ : state) {
        const TRegExpr ex(c.Pattern);
        benchmark::DoNotOptimize(ex.Match(Page(c.Page), &figure));
    }
}
BENCHMARK(BM_CompilePerItem)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// The compile alone (with JIT), the part that compile-once saves on every item.
void BM_CompileOnly(benchmark::State& state) {
    const TCase& c = kCases[state.range(0)];
    state.SetLabel(c.Name);
    for (auto _ : state) {
        const TRegExpr ex(c.Pattern);
        benchmark::DoNotOptimize(&ex);
    }
}
BENCHMARK(BM_CompileOnly)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// The page text from the bytes a service answered: GBK (Baidu) and UTF-8 (Google).
void BM_DecodePage(benchmark::State& state) {
    const std::vector<TMockPage> pages = MakeMockPages(100 * 1024);
    const TMockPage& page = pages[static_cast<size_t>(state.range(0))];
    state.SetLabel(page.Gbk ? "gbk" : "utf8");
    const std::string body = MockAnswer(page, "site00001.example.com");
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodePage(body));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodePage)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

// A saved result page of the tests with the engine's count line, padded to about Bytes with
// what fills most of a real one: inline styles and scripts, and markup around the list that
// is no result.
struct TAnswerCase {
    const char* Engine;
    const char* File;
    const char* Count;
    size_t Bytes;
};

const TAnswerCase kAnswers[] = {
    {"baidu", "baidu.html",
     "<span class=\"hint_PIwZX c_font_2AD7M\">百度为您找到相关结果约100,000,000个</span>",
     120 * 1024},
    {"google", "google.html",
     "<div id=\"result-stats\">About 1,230,000 results<nobr> (0.40 seconds)&nbsp;</nobr></div>",
     200 * 1024},
    {"sogou", "sogou.html", "<p class=\"num-tips\">搜狗已为您找到约37,020条相关结果</p>",
     280 * 1024},
};

std::string AnswerBody(const TAnswerCase& ACase) {
    std::string page = test::ReadFile(std::string(VESK_SOURCE_DIR) + "/tests/core/rank/pages/" +
                                      ACase.File);
    const size_t body = page.find('>', page.find("<body")) + 1;
    page.insert(body, ACase.Count);
    std::string filler;
    for (int i = 0; page.size() + filler.size() < ACase.Bytes; ++i) {
        const std::string n = std::to_string(i);
        filler += "<style>.c-container .t a.s" + n +
                  "{color:#2440b3;text-decoration:none}.result-op .c-row-" + n +
                  "{margin:4px 0 0 12px}</style>\n<script>var s_" + n +
                  "={\"base\":\"home\",\"url\":\"https://pss.example.com/r/www/" + n +
                  "\"};function f" + n +
                  "(a,b){for(var i=0;i<a.length;i++){if(a[i].className==\"c-title\"&&b>i)"
                  "{b--}}return b}</script>\n<div class=\"s_tab_" + n +
                  "\" data-click=\"{&quot;tab&quot;:" + n +
                  "}\"><span class=\"c-color-gray2\">资讯</span><a href=\"/s?tn=news&amp;w=" + n +
                  "\">视频</a></div>\n";
    }
    page.insert(page.find("</head>"), filler);
    return page;
}

TConfig& ShippedConfig() {
    static TConfig config;
    static const bool loaded =
        (config.LoadFromFile(std::string(VESK_SOURCE_DIR) + "/data/config.xml"), true);
    (void)loaded;
    return config;
}

// One figure read from an answer as the worker reads it: decoded, then the block, figure and
// zero expressions.
void BM_ReadFigure(benchmark::State& state) {
    const TAnswerCase& c = kAnswers[state.range(0)];
    const std::string body = AnswerBody(c);
    state.SetLabel(std::string(c.Engine) + " " + std::to_string(body.size() / 1024) + " KB");
    TConfig& config = ShippedConfig();
    const TConfigParam& definition = *config.GetItem(config.IndexOf(c.Engine));
    const TPageExpressions expressions =
        CompileExpressions(definition.Ex(), definition.Block(), definition.Zero());
    if (expressions.Read(DecodePage(body, "text/html"), "https://search.example/").Kind !=
        TPageReading::prRead)
        state.SkipWithError("the figure does not read");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            expressions.Read(DecodePage(body, "text/html"), "https://search.example/"));
}
BENCHMARK(BM_ReadFigure)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The same answer's result list read with the engine's rank definition, decoding included.
void BM_ReadResultList(benchmark::State& state) {
    const TAnswerCase& c = kAnswers[state.range(0)];
    const std::string body = AnswerBody(c);
    state.SetLabel(std::string(c.Engine) + " " + std::to_string(body.size() / 1024) + " KB");
    const TResultReader reader(*ShippedConfig().FindRank(c.Engine));
    if (reader.Read(DecodePage(body, "text/html"), "https://search.example/").Results.empty())
        state.SkipWithError("the result list does not read");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            reader.Read(DecodePage(body, "text/html"), "https://search.example/"));
}
BENCHMARK(BM_ReadResultList)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
