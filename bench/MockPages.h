#pragma once
// The result pages of the mock search service, shared by the service and the benchmarks that
// work on a page without the network: about 100 KB each, in the encoding of the service they
// stand for (GBK for Baidu and Sogou, UTF-8 for the others), with one figure that depends on
// the domain and the metric.

#include <string>
#include <vector>

namespace vesk::bench {

struct TMockPage {
    std::string Path;    // "/baidu", … one per metric key
    bool Gbk = false;    // else UTF-8
    std::string Head;    // the page up to the figure, in its encoding
    std::string Tail;    // the page after the figure
    bool Grouped = true; // the figure has thousands separated by commas
    long Modulo = 1;     // figures lie below this
};

// The nine pages, one per metric, of about ABytes each.
std::vector<TMockPage> MakeMockPages(size_t ABytes);

// The answer of a page for a domain.
std::string MockAnswer(const TMockPage& APage, const std::string& ADomain);

// Result pages of the keyword-position benchmark, in the structure the shipped rank definitions
// read: "bing" (UTF-8) and "baidu" (GBK), ten organic results a page with an ad before them.
// Where "www.mine.example" stands depends on the keyword alone (MockSitePosition).
std::string MockResultPage(const std::string& AEngine, const std::string& AKeyword, int APage);

// The position of the site for AKeyword: on page 1, 2 or 3 (1 … 30), or 0 for a keyword whose
// results never list it; a quarter of the keywords each.
int MockSitePosition(const std::string& AKeyword);

} // namespace vesk::bench
