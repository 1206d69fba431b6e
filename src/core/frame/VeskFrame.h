#pragma once
// The data controller: joins the current site list with its query pool and the history store
// for the main window. It loads the query definitions, the sites and each site's latest stored
// figures, rewrites a site's row with arrows and changes when a query reports, adds sites, saves
// the figures as history and starts and stops the queries. Everything runs on the main thread.

#include "core/app/Export.h"
#include "core/archive/AnswerArchive.h"
#include "core/engine/SiteFile.h"
#include "core/engine/USearchSite.h"
#include "core/frame/Positions.h"
#include "core/history/HistoryData.h"
#include "core/ui/ChartView.h"
#include "core/ui/CheckBox.h"
#include "core/ui/Dialogs.h"
#include "core/ui/ListView.h"
#include "core/ui/RowIndexedView.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vesk {

// One archived answer read again with the definitions as they are now.
struct TReread {
    std::string Site;
    std::string Metric;
    // As the run read it, and as it reads now: "read 1234", "no figure: 0", "failed: <reason>";
    // After is "damaged" for an answer that could not be read back.
    std::string Before;
    std::string After;
    // Why the answer could not be read back ("…/answers.db: answer 7 is damaged"); empty when it
    // was. The site list keeps what it had for the metric.
    std::string Damage;
    // Whether the site list's figure of the metric changed: its value, or whether it failed;
    // for the last result page of a keyword, whether the keyword's outcome changed.
    bool FigureChanged = false;
    bool Changed() const { return Damage.empty() && Before != After; }
};

// A line of an imported site list that added no site.
struct TImportLine {
    int Number = 0;     // in the text, from 1
    std::string Text;   // the domain field as written (trimmed)
    std::string Reason; // why it is no domain; empty for a duplicate
};

// What an import of a site list did.
struct TImportResult {
    // The domains added, in the text's order.
    std::vector<std::string> Added;
    // Domains already listed, or earlier in the text (letter case aside).
    std::vector<TImportLine> Duplicates;
    // Lines that hold no domain (CheckDomain).
    std::vector<TImportLine> Invalid;
};

// A keyword's row of TVeskFrame::Positions has changed: its index there.
using TPositionChangeEvent = std::function<void(int ARow)>;

// A command that needs the program folder's data, refused because the last load failed.
class ENotLoaded : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TVeskFrame {
public:
    // ADatalv: the history list view; AQuery: the query on the open history database;
    // ASearchlv: the site list view; the five engine check boxes; AChart: the history chart;
    // ADialogs: the input box and message box; AProgramDir: the folder of config.xml,
    // WebSite.xml and the database, ending with '/'. None of them is owned.
    TVeskFrame(TListView& ADatalv, TQuery& AQuery, TListView& ASearchlv, TCheckBox& Achk_Baidu,
               TCheckBox& Achk_Google, TCheckBox& Achk_GooglePR, TCheckBox& Achk_Alexa,
               TCheckBox& Achk_Sogou, TChartView& AChart, TDialogs& ADialogs,
               std::string AProgramDir);
    // The same with the history in AStore (HistoryStore.h), which is not owned either.
    TVeskFrame(TListView& ADatalv, THistoryStore& AStore, TListView& ASearchlv,
               TCheckBox& Achk_Baidu, TCheckBox& Achk_Google, TCheckBox& Achk_GooglePR,
               TCheckBox& Achk_Alexa, TCheckBox& Achk_Sogou, TChartView& AChart, TDialogs& ADialogs,
               std::string AProgramDir);
    TVeskFrame(const TVeskFrame&) = delete;
    TVeskFrame& operator=(const TVeskFrame&) = delete;
    // Frees the site list (stopping its pool), then the history list (closing the query).
    ~TVeskFrame();

    TSearchDataFrame& Search() const { return *FSearch; }
    THistoryData& History() const { return *FHistory; }

    // The query definitions (config.xml), the proxies (proxies.txt, when present), the sites
    // (WebSite.xml, when present; the database's site list when it keeps one), each site's
    // latest stored figures; then the site list view is refilled. May run again (a reload):
    // the run in progress is stopped and everything is read afresh. Sites of WebSite.xml that
    // are no valid domain stay listed and are named in a warning. When a step fails, the lists
    // stay empty, the error (naming the file) is raised and kept in LoadError, and every command
    // that writes data or queries refuses with ENotLoaded until a load succeeds.
    void LoadData();
    // Empty after a successful load; otherwise why the data are not loaded.
    const std::string& LoadError() const { return FLoadError; }
    // Raises ENotLoaded, with the load's error, unless the last load succeeded.
    void RequireLoaded() const;
    // A load that failed before LoadData could run (the database did not open): the lists are
    // emptied and the commands refuse with AError, as after a failed LoadData.
    void FailLoad(const std::string& AError);
    // Reads the query definitions; errors of the file reach the caller.
    void LoadFromConfig(const std::string& AFileName);
    // Reads the site list from the file when it exists; a missing file leaves it as it is.
    void LoadFromWebsite(const std::string& AFileName);
    // Every site of AItem that has stored rows takes, for each metric not queried since
    // start-up, its latest known stored figure (the latest that is not -1), and the time of its
    // latest row when no metric of it was queried; such a metric whose query of an earlier run
    // failed, and was not superseded by a later figure, is failed on the day kept
    // (TMetricOutcome::StoredDay). Metrics queried since start-up keep their figures and
    // outcomes, so that sorting before a save loses no results.
    void LoadNewRecord(TSearchData& AItem);
    // Asks for a domain and appends it to the list, the view and WebSite.xml (or the database's
    // site list, wherever this says WebSite.xml). The entry is
    // checked by CheckDomain (SiteDomain.h): a pasted address gives its host, with a note
    // saying so; anything else that is no domain is refused, as is a domain already listed
    // (letter case aside): the question stays open with the entry and says why.
    // WebSite.xml may have been changed since it was read, by vesk-cli or another window on the
    // same folder: each write of it first takes in the sites the other program added or removed
    // (MergeSiteLists, under the file's lock), which join or leave the list and the view as well
    // (their history stays), and then tells the user what it took in.
    void AddSite();
    // Adds every new domain of a site list file's text to the list, the view and WebSite.xml
    // (written once; when that fails, the error is raised and nothing is added). The text is a
    // list of one domain a line, or a CSV whose first column holds the domains (quoted or not,
    // separated by a comma, semicolon or tab). UTF-8, with or without a byte-order mark, or else
    // the legacy code page. Blank lines are skipped, and so is a first line that is a column
    // title: no domain and without a dot ("domain", "网站域名"). Each domain is checked as
    // AddSite checks it; a pasted address gives its host.
    TImportResult ImportSites(const std::string& AText);
    // Removes the site from the list, its row from the view, and the site from WebSite.xml and
    // the history: all of them or, when a write fails, none (the error is raised). With the
    // database's site list, the site and its rows leave it in one transaction. A domain that is
    // not listed changes nothing.
    void DeleteSite(const std::string& AWebSite);
    // The same for several sites at once: all of them or none.
    void DeleteSites(const std::vector<std::string>& AWebSites);
    // Stores every site's observations since start-up, one row per site and calendar day, in
    // one transaction (THistoryData::SaveItemToDB), with the positions read since (SavePositions).
    // Later queries of the sites measure their
    // changes against the figures stored. Returns what it stored.
    TSavedFigures Save();
    // Stores the observations of the site at AIndex, as Save; nothing when there is no site
    // there.
    std::optional<TSavedFigures> SaveHistory(int AIndex);
    // The site list for a spreadsheet (SiteExportGrid), in list order: each site's figures of
    // AMetrics as the list holds them (none for a failed query), and their changes against the
    // figures stored on or before ACompareDay ("YYYY-MM-DD"), without one on or before the day
    // before the site's date.
    std::vector<TExportSite> ExportSites(const std::vector<const TMetric*>& AMetrics,
                                         const std::string& ACompareDay = {});
    // The listed sites' keywords on each of their engines, loaded with the sites (one Standings
    // call for all of them) and updated as rank queries end.
    const TPositionList& Positions() const { return FPositions; }
    // Fired for each keyword row a rank query's end changed.
    void SetOnPositionChange(TPositionChangeEvent Value) { FOnPositionChange = std::move(Value); }
    // Queues the rank queries of the keywords of ASites (every listed site when empty) on
    // their engines that AEngines names (empty: every one), ADepth pages deep (0: each
    // definition's depth), joining the run in progress; their ends are merged into Positions.
    // Returns how many were queued. Raises std::invalid_argument, queueing nothing, for an
    // engine without a rank definition.
    int QueueRanks(const std::vector<std::string>& ASites = {},
                   const std::vector<std::string>& AEngines = {}, int ADepth = 0);
    // The same for every listed site's keywords that have no row of today (the store's day)
    // on an engine: queried afresh in this program or stored.
    int QueueMissingRanks();
    // Outcomes other machines read (a shared run's) join Positions where TakeReadElsewhere
    // lets them; the position change event fires for each row that took one.
    void MergePositionsReadElsewhere(const std::vector<TPositionSave>& AOutcomes);
    // Removes the site's keyword from the store (its positions with it) and from Positions;
    // false when the site has no such keyword.
    bool RemoveKeyword(const std::string& ASite, const std::string& AKeyword);
    // Adds the keywords of ATexts to the site (TPositionStore::AddKeywords: each trimmed, one
    // refused or repeating a kept or earlier one skipped with a message naming it), ranked on
    // every engine, and their rows to Positions.
    TKeywordAdding AddKeywords(const std::string& ASite, const std::vector<std::string>& ATexts);
    // Ranks the site's keyword on AEngines (empty: every engine with a rank definition) from now
    // on, its rows in Positions following; false when the site has no such keyword.
    bool ChangeKeywordEngines(const std::string& ASite, const std::string& AKeyword,
                              const std::vector<std::string>& AEngines);
    // Queues the rank queries of the rows of Positions that AChosen chooses, as QueueRanks.
    int QueueChosenRanks(const std::function<bool(const TKeywordPosition&)>& AChosen);
    // The engines that have a rank definition, in config.xml's order.
    std::vector<std::string> RankEngines() const;
    // True while figures or positions read since the last Save (or load) are not stored: those of a run that
    // read any (while it goes, and after it ends or is cut short), and those Reparse read.
    // Cleared by Save and by loading the data again; a Save while a run goes clears it for the
    // figures read so far, and the run's later figures count again.
    bool UnsavedResults() const { return FUnsavedResults.Waiting() || FPositions.Unsaved(); }
    // Reads the latest archived answer of each listed site and defined metric of the local
    // calendar day ADay ("YYYY-MM-DD") again with the query definitions as loaded, and merges
    // what they give into the site list as a run would (dated at each answer's time, rows
    // refreshed), so that Save stores them under that day. An answer that came with an error
    // status stays the failure it was; a damaged answer is listed with its Damage and the rest
    // are read on. Then the day's result pages are read again with the rank definitions
    // (ReparseResultPages) and each listed keyword's outcome counted from them (CountAgain)
    // is merged into Positions, dated at its latest page, for Save. Returns the answers read,
    // figures first, each kind in the order they came.
    std::vector<TReread> Reparse(const std::string& ADay);
    // After a run has finished: its figures wait for Save (UnsavedResults), and the answer
    // archive prunes what it no longer keeps. Returns the archive's error once (the first call
    // after it failed), empty otherwise.
    std::string RunFinished();
    // The answer archive (answers.db next to the history), opened on first use; every answer of
    // every run goes there.
    TAnswerArchive& Archive();
    // Starts a query run over every site; stops it (returns when the pool has finished).
    void Start();
    // A run of only the metrics whose last query failed (of the ticked engines); with
    // AWebSite, of that site alone (one not listed: nothing).
    void RetryFailed(const std::string& AWebSite = {});
    // A run of only the metrics (of the ticked engines) that have no figure stored for today.
    void StartMissing();
    void Stop();
    // Rewrites the site list view's row of the site at AIndex (the uppermost row whose caption is
    // the site's ID): state picture, ID, domain, date and the nine metrics with their changes or
    // failures (SiteRowTexts, SiteRowHints). Nothing happens when no row carries the ID. Costs
    // the same however long the list is.
    void SearchItemChange(TSearchData* Sender, int AIndex);

private:
    TVeskFrame(std::unique_ptr<THistoryData> AHistory, TListView& ASearchlv, TCheckBox& Achk_Baidu,
               TCheckBox& Achk_Google, TCheckBox& Achk_GooglePR, TCheckBox& Achk_Alexa,
               TCheckBox& Achk_Sogou, TDialogs& ADialogs, std::string AProgramDir);

    // Whether results wait for Save. Cleared (by a save, or a load that drops them), it counts
    // what the current run has read so far as settled, so that only what the run reads
    // afterwards waits again; another run counts from nothing.
    class TUnsavedResults {
    public:
        explicit TUnsavedResults(const TSearchData& ASearch) : FSearch(ASearch) {}
        TUnsavedResults& operator=(bool AValue);
        // Set, or the current run has read figures since it began or since the last clearing.
        bool Waiting() const { return FSet || RunReadSinceCleared(); }
        bool RunReadSinceCleared() const;

    private:
        int Reads() const { return FSearch.EndedItems() - FSearch.FailedItems(); }

        const TSearchData& FSearch;
        bool FSet = false;
        unsigned FClearedRun = 0;
        int FClearedReads = 0;
    };

    // A run ends, or a new start or a stop cuts it short: what it read since the last Save
    // waits for the next.
    void NoteRunResults();
    // After AStored (copies of ASites) went into the history (TakeStoredFigures).
    void TakeStored(const std::vector<TSearchDataItemPtr>& ASites,
                    const std::vector<TSearchDataItem>& AStored);
    // The positions of the listed sites' keywords as stored; part of LoadData.
    void LoadPositions();
    // A rank query's end, merged into Positions.
    void RankEnded(const TRankQueryEnd& AEnd);
    // The result pages part of Reparse.
    std::vector<TReread> ReparseRanks(const std::string& ADay);
    int QueueRows(const std::vector<std::string>& ASites, const std::vector<std::string>& AEngines,
                  int ADepth, const std::function<bool(const TKeywordPosition&)>& AChosen);
    // The domains of the list, in list order.
    std::vector<std::string> ListedSites() const;
    // Under WebSite.xml's lock, from reading it again to writing it: ASites (the list with this
    // program's change) merged with what another program changed in the file since FSiteBase
    // (MergeSiteLists) goes to AWrite, which writes it, together with the file's entries as they
    // were, for undoing the write. Returns the merge once AWrite has succeeded, for TakeMerge. A
    // missing file (or something else in its place, which the write then fails on) counts as
    // unchanged.
    TSiteMerge WriteSites(const std::vector<std::string>& ASites,
                          const std::function<void(const std::vector<std::string>&,
                                                   const std::vector<std::string>&)>& AWrite);
    // The other program's changes join the list and the view, and the user is told of them.
    void TakeMerge(const TSiteMerge& AMerge);
    // A warning that names the entries of the site list from ASource that are no valid domain.
    void WarnOfInvalidSites(const std::string& ASource, const std::vector<std::string>& AInvalid);
    // The database's site list; nullptr when the sites are kept in WebSite.xml.
    TSiteList* SharedSites() const;
    // Writes the sites just added to the list where the list is kept.
    void KeepSites(const std::vector<std::string>& AAdded);

    std::string FProgramDir;
    std::string FLoadError = "数据尚未载入";
    TDialogs& FDialogs;
    // The site list view as the site list sees it, indexed by row caption.
    TRowIndexedView FSearchlv;
    std::mutex FArchiveLock;
    std::unique_ptr<TAnswerArchive> FArchive;
    bool FArchiveErrorShown = false;
    std::unique_ptr<TSearchDataFrame> FSearch;
    TUnsavedResults FUnsavedResults;
    // The sites as WebSite.xml held them when this program last read or wrote it.
    std::vector<std::string> FSiteBase;
    std::unique_ptr<THistoryData> FHistory;
    TPositionList FPositions;
    TPositionChangeEvent FOnPositionChange;
};

} // namespace vesk
