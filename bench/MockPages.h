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

} // namespace vesk::bench
