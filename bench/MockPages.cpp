/*
 * Builds each metric page once, split around its figure into an encoded head and tail, so that
 * MockAnswer only derives a figure from the domain and joins the three. Keyword result pages are
 * built whole per request, and the site's place on them comes from MockSitePosition. Text is
 * written in UTF-8 and converted by Encoded for the GBK services.
 */
#include "MockPages.h"

#include "core/app/CodePage.h"

#include <functional>

namespace vesk::bench {

namespace {

// Modulo bounds the raw figure: 11 gives a PageRank of 0 to 10.
struct TPageKind {
    const char* Path;
    bool Gbk;
    // The text that carries the figure; "{}" stands for it.
    const char* Figure;
    bool Grouped;
    long Modulo;
};

// Paths that share one figure text differ only in Modulo; the Alexa text holds other braces, but
// only its "{}" marks the figure.
const TPageKind kPages[] = {
    {"/baidu", true, "<p class=\"op_site_domain_right\">该网站共有 <b>{}</b> 个网页被百度收录</p>",
     true, 90000000},
    {"/baiduf", true, "<span class=\"nums_text\">百度为您找到相关结果约{}个</span>", true,
     50000000},
    {"/baidulast", true, "<span class=\"nums_text\">百度为您找到相关结果约{}个</span>", true,
     90000},
    {"/google", false,
     "<div id=\"result-stats\">About {} results<nobr> (0.31 seconds)</nobr></div>", true, 90000000},
    {"/googlef", false,
     "<div id=\"result-stats\">About {} results<nobr> (0.27 seconds)</nobr></div>", true, 9000000},
    {"/googlepr", false, "<span class=\"toolbar\">PageRank: {}/10</span>", false, 11},
    {"/alexa", false, "<script>var rankData = {\"domain\": \"site\", \"rank\": {}};</script>",
     false, 1000000},
    {"/sogou", true, "<p class=\"num-tips\">找到约{}条结果</p>", true, 90000000},
    {"/sogouf", true, "<p class=\"num-tips\">找到约{}条结果</p>", true, 9000000},
};

std::string Grouped(long Value) {
    const std::string digits = std::to_string(Value);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it: 1234567 has
        // seven digits, so commas come before the second and fifth, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

// One result entry of a search page: Chinese and ASCII text mixed as on search pages, and no
// comma-grouped number, so that the figure is the only one on the page.
std::string Entry(int N) {
    const std::string n = std::to_string(N);
    return "<div class=\"result c-container\" id=\"" + n +
           "\"><h3 class=\"t\"><a href=\"http://www.example" + n + ".com/news/article-" + n +
           ".html\" target=\"_blank\">示例网站第" + n +
           "篇文章 - 新闻资讯频道</a></h3><div class=\"c-abstract\">这是搜索结果的摘要，"
           "介绍网站的内容、更新时间和相关关键词。This abstract mixes English words with "
           "中文描述。</div><div class=\"f13\"><span class=\"c-showurl\">www.example" +
           n + ".com/news/</span></div></div>\r\n";
}

std::string Encoded(const std::string& AText, bool AGbk) {
    // Only GBK pages are converted, through UTF-16 to the code page; UTF-8 text is returned
    // unchanged.
    return AGbk ? Utf16ToAnsi(Utf8ToUtf16(AText)) : AText;
}

} // namespace

std::vector<TMockPage> MakeMockPages(size_t ABytes) {
    std::vector<TMockPage> pages;
    for (const TPageKind& kind : kPages) {
        const std::string charset = kind.Gbk ? "gbk" : "utf-8";
        std::string head = "<!DOCTYPE html>\r\n<html><head><meta http-equiv=\"Content-Type\" "
                           "content=\"text/html; charset=" +
                           charset + "\"><title>搜索结果</title></head><body>\r\n";
        int n = 0;
        // The figure sits at about two fifths of the page, so a matcher scans a good part of it.
        while (head.size() < ABytes * 2 / 5)
            head += Entry(++n);
        const std::string figure = kind.Figure;
        const size_t mark = figure.find("{}");
        // The head ends just before the placeholder and the tail starts after its two characters,
        // so MockAnswer only puts the figure between them.
        head += figure.substr(0, mark);
        std::string tail = figure.substr(mark + 2) + "\r\n";
        // Whole entries are appended until head and tail reach ABytes, so a page may run over by
        // up to one entry. Sizes are counted in UTF-8 before encoding, so a GBK page ends up
        // somewhat smaller.
        while (head.size() + tail.size() < ABytes)
            tail += Entry(++n);
        tail += "</body></html>\r\n";
        pages.push_back({kind.Path, kind.Gbk, Encoded(head, kind.Gbk), Encoded(tail, kind.Gbk),
                         kind.Grouped, kind.Modulo});
    }
    return pages;
}

std::string MockAnswer(const TMockPage& APage, const std::string& ADomain) {
    // Within a run, the same domain and path always give the same figure, and each metric of one
    // domain gets its own; the result lies in 0 to Modulo - 1.
    const long figure = static_cast<long>(std::hash<std::string>{}(ADomain + APage.Path) %
                                          static_cast<size_t>(APage.Modulo));
    // Adding 1000 keeps every grouped figure at four digits or more, so it always carries a comma:
    // a figure of 0 is shown as 1,000.
    return APage.Head + (APage.Grouped ? Grouped(figure + 1000) : std::to_string(figure)) +
           APage.Tail;
}

int MockSitePosition(const std::string& AKeyword) {
    const size_t hash = std::hash<std::string>{}(AKeyword);
    const int page = static_cast<int>(hash % 4);
    // hash % 4 picks the page (3 means not listed) and hash / 4 % 10 the place on it: 1 and 4 give
    // 1*10 + 4 + 1 = 15.
    return page == 3 ? 0 : page * 10 + static_cast<int>(hash / 4 % 10) + 1;
}

std::string MockResultPage(const std::string& AEngine, const std::string& AKeyword, int APage) {
    const int mine = MockSitePosition(AKeyword);
    const bool bing = AEngine == "bing";
    std::string page = bing ? "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" +
                                  AKeyword + " - Search</title></head><body><ol id=\"b_results\">"
                                  "<li class=\"b_ad\"><a href=\"https://ad.example/\">Ad</a></li>\r\n"
                            : "<!DOCTYPE html><html><head><meta http-equiv=\"content-type\" "
                              "content=\"text/html;charset=gbk\"><title>" +
                                  AKeyword +
                                  "_百度搜索</title></head><body><div id=\"content_left\">"
                                  "<div id=\"3001\" class=\"result c-container\" "
                                  "data-tuiguang=\"1\"><h3 class=\"t\"><a "
                                  "href=\"https://www.baidu.com/baidu.php?url=ad\">广告</a></h3>"
                                  "</div>\r\n";
    for (int i = 1; i <= 10; ++i) {
        // Page APage holds positions (APage-1)*10+1 to APage*10, so page 2 holds 11 to 20. The
        // position equal to MockSitePosition gets the site's host; every other host names its
        // position and page.
        const int position = (APage - 1) * 10 + i;
        const std::string host = position == mine ? std::string("www.mine.example")
                                                  : "www.r" + std::to_string(position) + "-" +
                                                        std::to_string(APage) + ".example";
        const std::string abstract = "这是搜索结果的摘要，介绍网站的内容、更新时间和相关关键词。"
                                     "This abstract mixes English words with 中文描述。";
        page += bing ? "<li class=\"b_algo\"><h2><a href=\"https://" + host + "/" +
                           std::to_string(position) + ".html\">" + host +
                           "</a></h2><div class=\"b_caption\"><cite>https://" + host +
                           "</cite><p>" + abstract + "</p></div></li>\r\n"
                     : "<div class=\"result c-container\" id=\"" + std::to_string(position) +
                           "\" mu=\"https://" + host + "/" + std::to_string(position) +
                           ".html\"><h3 class=\"t\"><a href=\"http://www.baidu.com/link?url=" +
                           std::to_string(position) + "\">" + host +
                           "</a></h3><div class=\"c-abstract\">" + abstract +
                           "</div><span class=\"c-showurl\">" + host + "/</span></div>\r\n";
    }
    // The next link carries the offset each handler decodes: after Bing's page 2 comes first=21,
    // read as (21-1)/10+1 = 3; after Baidu's page 2 comes pn=20, read as 20/10+1 = 3.
    page += bing ? "<li class=\"b_pag\"><a href=\"/search?first=" + std::to_string(APage * 10 + 1) +
                       "\">Next</a></li></ol></body></html>"
                 : "</div><div id=\"page\"><a class=\"n\" href=\"/s?pn=" +
                       std::to_string(APage * 10) + "\">下一页</a></div></body></html>";
    return Encoded(page, !bing);
}

} // namespace vesk::bench
