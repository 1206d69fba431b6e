#pragma once
// Result pages in an engine's own structure, for tests of rank queries.

#include <string>
#include <vector>

namespace vesk::test {

// A Bing result page listing AHosts in order, each as "https://<host>/kw" with its cite line,
// and a pager after the results.
std::string BingPage(const std::vector<std::string>& AHosts);

// ACount hosts "r<APage><n>.example", with "www.mine.example" at AMine (from 1; 0: absent).
std::vector<std::string> ResultHosts(int APage, int AMine = 0, int ACount = 10);

// The <rank> element of AEngine in the shipped config.xml, asking AUrl instead of the engine.
std::string ShippedRankElement(const std::string& AEngine, const std::string& AUrl);

// A config.xml with Baidu's figure (the count in "count=N") asked at ABaiduUrl ("%s": the
// domain) and the shipped Bing rank definition asking ABingUrl.
std::string FigureAndRankConfig(const std::string& ABaiduUrl, const std::string& ABingUrl);

} // namespace vesk::test
