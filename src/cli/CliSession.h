#pragma once
// What the vesk-cli commands share: their options, their exit statuses, the program folder
// opened as the desktop program opens it, and the steps several commands take alike.

#include "cli/SiteFigures.h"
#include "cli/TerminalDialogs.h"
#include "core/app/ProgramFolder.h"
#include "core/engine/DataBase.h"
#include "core/engine/SearchDataItem.h"
#include "core/engine/USearchSite.h"
#include "core/frame/VeskFrame.h"
#include "core/history/HistoryData.h"
#include "core/store/HistoryStore.h"
#include "core/ui/MemoryChartView.h"
#include "core/ui/MemoryCheckBox.h"
#include "core/ui/MemoryListView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vesk {
// data/config.xml, built in (ShippedConfig.cpp is generated from it).
extern const std::string_view kShippedConfig;
} // namespace vesk

namespace vesk::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitAlert = 3;

// A problem with the command line or the program folder's files: one line on stderr, exit 2.
struct TUsageError {
    std::string Message;
};

// The engines --engines chooses from.
inline constexpr const char* kEngines[] = {"baidu", "google", "pr", "sogou", "alexa"};

struct TOptions {
    std::string Dir;
    // The folder that init makes (DIR), the same as --dir.
    std::string InitDir;
    // The history's address (--db); empty: VESK_DATABASE, vesk.ini or vesk.db (HistoryAddress).
    std::string Db;
    std::string MigrateFrom;
    std::string MigrateTo;
    std::string Domain;
    std::string File;
    std::string Engines = "baidu,google,pr,sogou,alexa";
    std::string Format = "table";
    bool Save = false;
    bool Missing = false;
    bool Shared = false;
    int LeaseSeconds = 60;
    std::string Live;
    std::string Name;
    // try --rank: the engine and the domain whose position is shown. Keyword: the keyword try
    // --rank asks, or rank-history shows.
    std::string Rank;
    std::string Site;
    std::string Keyword;
    std::string Date;
    std::int64_t AnswerID = 0;
    bool Raw = false;
    int TimeoutSeconds = 30;
    std::string Columns;
    std::string Compare;
    std::vector<std::string> Alerts;
    bool History = false;
    std::string From;
    std::string To;
    bool Bom = false;
    std::vector<std::string> Domains;
    // The keyword commands: the keywords, the engines (empty: every rank definition) and the
    // narrowing to one host or an address prefix; rank-history's engine.
    std::vector<std::string> Keywords;
    std::string RankEngines;
    std::string Host;
    std::string Prefix;
    std::string Engine;
    // export --ranks, run --ranks.
    bool Ranks = false;
    // rank: result pages to read at most; 0: each definition's depth.
    int Depth = 0;
    // report --pdf: the PDF to print the report into.
    std::string Pdf;
    // run, rank: where to mail an alert or a failure. schedule set: the time and days.
    std::string MailTo;
    std::string At;
    std::string Days;
};

// --dir with a trailing '/', else the program folder in use (CurrentProgramFolder), which an
// installed program makes on its first use.
std::string ProgramDir(const TOptions& Options);

// CurrentProgramFolder; a folder that cannot be named is a usage error.
TProgramFolder InUseProgramFolder();

// The faults of config.xml that `check` names, each as "FILE line N: what".
std::vector<std::string> ConfigProblems(const std::string& AFile);

// The program folder opened as the desktop program opens it: database, query definitions,
// sites and their latest stored figures.
class TSession {
public:
    // AQueries: the command queries services, so config.xml must be free of every fault that
    // `check` finds (a scheduled run must not quietly skip a misspelt definition).
    explicit TSession(const TOptions& Options, bool AQueries = false);

    TVeskFrame& Frame() { return *FFrame; }
    const std::string& Dir() const { return FDir; }
    // The history's file or address, as messages name it (MaskPassword).
    std::string Database() const { return MaskPassword(FAddress); }
    // The history's file or address, password and all: only for connecting.
    const std::string& Address() const { return FAddress; }
    // Where the site list is kept, as messages name it: the database when it keeps the list.
    std::string SiteListName() const {
        return FStore->SiteList() ? Database() : FDir + "WebSite.xml";
    }

private:
    std::string FDir;
    std::string FAddress;
    std::unique_ptr<THistoryStore> FStore;
    TMemoryListView FSiteView;
    TMemoryListView FHistoryView;
    TMemoryChartView FChart;
    TTerminalDialogs FDialogs;
    std::vector<TMemoryCheckBox> FBoxes;
    std::optional<TVeskFrame> FFrame;
};

// Serves the workers' hand-overs until every queued item has ended, with a progress bar on
// stderr when it is a terminal; what the user must hear of at once (every proxy of a host
// failed) goes to stderr as it happens, terminal or not. Returns whether every item succeeded.
bool WaitForRun(TSearchData& Search);

// Stores the run's figures after they were printed; a failure exits 2 with the cause, so that
// a scheduled run tells a lost save from a failed query.
void SaveOrFail(const std::string& Database, const std::function<void()>& Save);

// The columns to show: --columns, else the metrics that have a definition and whose engine
// was chosen.
std::vector<const TMetric*> ShownMetrics(TVeskFrame& Frame, const TOptions& Options);

// The day of --compare, empty without it.
std::string CompareDayOption(const TOptions& Options);

// The records' figures; with a compare day, their changes against the figures stored on or
// before it.
std::vector<TSiteFigures> FiguresWithChanges(const std::vector<TSearchDataItem>& Records,
                                             THistoryData& History, const std::string& Day);

// The site list on stdout in the chosen format; the alerts the rules find on stderr (and in
// JSON). With AInto, JSON goes there instead of stdout, for a document of several parts.
// Returns the alerts found.
std::vector<TAlert> PrintSites(const std::vector<TSiteFigures>& Sites,
                               const std::vector<const TMetric*>& Shown, const TOptions& Options,
                               const std::vector<TAlertRule>& Rules,
                               nlohmann::ordered_json* AInto = nullptr);

// The rules of --alert (ParseAlertRule), else those of vesk.ini (StoredAlertRules); a rule that
// cannot be read is a usage error.
std::vector<TAlertRule> AlertRules(const TOptions& Options);

// After the output: the alerts on stderr, under "alerts:", one a line.
void ReportAlerts(const std::vector<TAlert>& Alerts);

// The list's records, copied under its lock.
std::vector<TSearchDataItem> Snapshot(TDataBase& List);

// Why a file could not be written, in words for a user.
std::string WriteProblem(const std::system_error& AError);

// The domain as the site list holds it: typed as listed, or in a form that maps to it
// ("ＥＸＡＭＰＬＥ.com", "xn--fiqs8s.cn").
std::string RequireSite(TSession& Session, const std::string& Domain);

// A database that keeps the site list and holds none yet starts with the list of ASource when
// that keeps one, else with the sites of the program folder's WebSite.xml: a team's first
// machine brings its sites along.
void BringSites(THistoryStore& ATarget, THistoryStore* ASource, const std::string& ADir);

} // namespace vesk::cli
