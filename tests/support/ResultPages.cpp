/*
 * Builds inputs for rank-query tests: a Bing-shaped result page from a list of hosts, host lists
 * with one own host at a chosen slot, and config.xml text that keeps the shipped Bing rank
 * definition but points it at a test URL.
 */
#include "support/ResultPages.h"

#include "support/TempDir.h"

namespace vesk::test {

std::string BingPage(const std::vector<std::string>& AHosts) {
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
                       "<ol id=\"b_results\">\n";
    for (const std::string& host : AHosts)
        page += "<li class=\"b_algo\"><h2><a href=\"https://" + host + "/kw\">" + host +
                "</a></h2><div class=\"b_caption\"><cite>https://" + host +
                " › kw</cite><p>About.</p></div></li>\n";
    // Every page built here ends with the same Next link to first=11, whatever page it stands for.
    return page + "<li class=\"b_pag\"><a href=\"/search?first=11\">Next</a></li></ol></body></html>";
}

std::vector<std::string> ResultHosts(int APage, int AMine, int ACount) {
    std::vector<std::string> hosts;
    for (int i = 1; i <= ACount; ++i)
        hosts.push_back(i == AMine ? "www.mine.example"
                                   : "r" + std::to_string(APage) + std::to_string(i) + ".example");
    return hosts;
}

std::string ShippedRankElement(const std::string& AEngine, const std::string& AUrl) {
    const std::string shipped = ReadFile(std::string(VESK_SOURCE_DIR) + "/data/config.xml");
    const size_t start = shipped.find("<rank name=\"" + AEngine + "\"");
    // The element runs from its opening tag to the first "/>" after it, so the shipped element is
    // taken as self-closing.
    std::string element = shipped.substr(start, shipped.find("/>", start) + 2 - start);
    // The 5 skips the characters of url=" so that only the value of the first url attribute is
    // replaced.
    const size_t url = element.find("url=\"") + 5;
    element.replace(url, element.find('"', url) - url, AUrl);
    return element;
}

std::string FigureAndRankConfig(const std::string& ABaiduUrl, const std::string& ABingUrl) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config>\n<item name=\"baidu\" url=\"" +
           ABaiduUrl + "\" ex=\"count=(\\d+)\" action=\"get\"/>\n" +
           ShippedRankElement("bing", ABingUrl) + "\n</config>\n";
}

} // namespace vesk::test
