#pragma once
// Alert rules and what they find in a run: the rule language both front ends share (vesk-cli
// --alert, the alerts= key of vesk.ini) and the alerts as facts, which each front end words
// in its own language.

#include "core/engine/DataBase.h"
#include "core/engine/SearchDataItem.h"
#include "core/frame/Positions.h"
#include "core/store/HistoryStore.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

// One figure of a site with its change when one is known, or the reason of a failed query.
struct TFigure {
    std::int64_t Value = -1; // -1: none
    std::optional<std::int64_t> Change;
    bool Failed = false;
    std::string Reason;
};

// A site's figures as a run or a stored row has them: its ID, domain, date and, per metric,
// the figure.
struct TSiteFigures {
    int ID = 0;
    std::string Site;
    TDateTime Time{};
    int State = 0;
    std::array<TFigure, 9> Figures; // by TMetric::Index
};

// A record's figures with the changes its run found (against the latest stored figures).
TSiteFigures FiguresOf(const TSearchDataItem& ARecord);

// Every change replaced by the change against the baseline's figure (none where either has no
// figure). Without a baseline (the site had no row by the compare day), no change is known.
void CompareWith(TSiteFigures& AFigures, const std::optional<TSearchDataItem>& ABaseline);

// One alert rule: "failed", or a metric key, "<" or ">", a signed number and an optional "%":
// "baidu<-10%" (fell by more than 10 %), "google<-1000", "alexa>+500". A change rule applies to
// figures whose change is known; a percentage to those whose earlier figure was above 0.
// Keyword positions have their own, with the sign of their change (up is better): "rank<-5"
// (fell by more than five places), "rank>+3" (rose by more than three) and "rank-lost" (was
// found, now not in the pages read). "failed" applies to figures and positions alike.
struct TAlertRule {
    std::string Text;
    const TMetric* Metric = nullptr; // null: the rule "failed", or a position's rule
    bool Rank = false;
    bool Lost = false;
    bool Below = true;
    double Limit = 0;
    bool Percent = false;
};

// Raises std::invalid_argument saying what is wrong with the text, which it names.
TAlertRule ParseAlertRule(const std::string& AText);

// The rules of a line that separates them by spaces (as vesk.ini's alerts= keeps them); an
// empty line has none. Raises std::invalid_argument as ParseAlertRule does.
std::vector<TAlertRule> ParseAlertRules(const std::string& ALine);

// The rules of the program folder's vesk.ini (alerts=), which both front ends use when none
// are given; none without the key. Raises std::invalid_argument naming vesk.ini and the rule
// that does not parse.
std::vector<TAlertRule> StoredAlertRules(const std::string& AProgramDir);

// Keeps the rules of ALine (ParseAlertRules) in vesk.ini, one space between them; no rules
// remove the key. Raises std::invalid_argument for a rule that does not parse, before anything
// is written, and std::runtime_error when vesk.ini cannot be written (SetProgramSetting).
void StoreAlertRules(const std::string& AProgramDir, const std::string& ALine);

// What a rule found. A site figure's alert names its Metric; a keyword position's names its
// Keyword and Engine instead (Metric null).
struct TAlert {
    enum TKind {
        akChange, // Before -> After by Change (and Percent, for a figure)
        akFailed, // the query failed: Reason
        akLost,   // a keyword found at Before is not in the top Depth now
    };
    TKind Kind = akChange;
    std::string Site;
    const TMetric* Metric = nullptr;
    std::string Keyword;
    std::string Engine;
    std::string Rule; // the rule's text
    // A figure's values, or a keyword's positions (1 is the top; After is unset when lost).
    std::int64_t Before = 0;
    std::int64_t After = 0;
    // A figure's After - Before; a position's places gained, Before - After (up is better).
    std::int64_t Change = 0;
    // A figure's change in per cent of Before, when Before was above 0.
    std::optional<double> Percent;
    int Depth = 0;
    std::string Reason;
};

// The alerts of the site figures' rules ("failed" and the metric rules), site by site in
// the order of ARules.
std::vector<TAlert> MatchAlerts(const std::vector<TSiteFigures>& ASites,
                                const std::vector<TAlertRule>& ARules);

// The alerts of the keyword positions' rules ("failed" and the rank rules), row by row in the
// order of ARules. rank-lost reads the keywords' earlier rows in AStore: a keyword that stays
// lost is named on the day it was lost, not every day after.
std::vector<TAlert> MatchRankAlerts(const std::vector<TKeywordPosition>& ARows,
                                    const std::vector<TAlertRule>& ARules, THistoryStore& AStore);

} // namespace vesk
