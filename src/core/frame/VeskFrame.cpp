/*
 * Ties the window's site list to its history store, the answer archive and the keyword positions.
 * LoadData fills the search frame from the config, proxy and site files or from the database's
 * shared site list, then from the stored figures and positions; until it succeeds, FLoadError
 * makes editing calls refuse through RequireLoaded. Site edits go either to the database's site
 * list or to WebSite.xml, through a three-way merge against FSiteBase, the list as last read or
 * written, so changes another program made meanwhile are taken in rather than overwritten. Save
 * writes figures and positions in one store transaction.
 */
#include "core/frame/VeskFrame.h"

#include "core/app/CodePage.h"
#include "core/app/Helpers.h"
#include "core/engine/PageMatch.h"
#include "core/engine/SiteDomain.h"
#include "core/engine/SiteFile.h"
#include "core/sql/Query.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace vesk {

// Builds the history data over a query and delegates to the main constructor.
TVeskFrame::TVeskFrame(TListView& ADatalv, TQuery& AQuery, TListView& ASearchlv,
                       TCheckBox& Achk_Baidu, TCheckBox& Achk_Google, TCheckBox& Achk_GooglePR,
                       TCheckBox& Achk_Alexa, TCheckBox& Achk_Sogou, TChartView& AChart,
                       TDialogs& ADialogs, std::string AProgramDir)
    : TVeskFrame(std::make_unique<THistoryData>(ADatalv, AQuery, AChart), ASearchlv, Achk_Baidu,
                 Achk_Google, Achk_GooglePR, Achk_Alexa, Achk_Sogou, ADialogs,
                 std::move(AProgramDir)) {}

// Builds the history data over a store given directly, then delegates the same way.
TVeskFrame::TVeskFrame(TListView& ADatalv, THistoryStore& AStore, TListView& ASearchlv,
                       TCheckBox& Achk_Baidu, TCheckBox& Achk_Google, TCheckBox& Achk_GooglePR,
                       TCheckBox& Achk_Alexa, TCheckBox& Achk_Sogou, TChartView& AChart,
                       TDialogs& ADialogs, std::string AProgramDir)
    : TVeskFrame(std::make_unique<THistoryData>(ADatalv, AStore, AChart), ASearchlv, Achk_Baidu,
                 Achk_Google, Achk_GooglePR, Achk_Alexa, Achk_Sogou, ADialogs,
                 std::move(AProgramDir)) {}

// FUnsavedResults is built from *FSearch, so FSearch has to be initialised before it.
TVeskFrame::TVeskFrame(std::unique_ptr<THistoryData> AHistory, TListView& ASearchlv,
                       TCheckBox& Achk_Baidu, TCheckBox& Achk_Google, TCheckBox& Achk_GooglePR,
                       TCheckBox& Achk_Alexa, TCheckBox& Achk_Sogou, TDialogs& ADialogs,
                       std::string AProgramDir)
    : FProgramDir(std::move(AProgramDir)), FDialogs(ADialogs), FSearchlv(ASearchlv),
      FSearch(std::make_unique<TSearchDataFrame>(&FSearchlv, &Achk_Baidu, &Achk_Google,
                                                 &Achk_GooglePR, &Achk_Alexa, &Achk_Sogou)),
      FUnsavedResults(*FSearch), FHistory(std::move(AHistory)) {
    FSearch->SetOnItemChange(
        [this](TSearchData* Sender, int AIndex) { SearchItemChange(Sender, AIndex); });
    // A run cut short (a stop, or a new start) keeps what it read waiting for a save, counted
    // once every report of the pool is in.
    FSearch->SetOnRunStopped([this](TSearchData*) { NoteRunResults(); });
    // Each rank query's end is handed to RankEnded.
    FSearch->SetOnRankEnd([this](TSearchData*, const TRankQueryEnd& AEnd) { RankEnded(AEnd); });
}

TVeskFrame::~TVeskFrame() {
    // The workers hand answers to the archive: they end first.
    FSearch.reset();
    FHistory.reset();
    FArchive.reset();
}

TAnswerArchive& TVeskFrame::Archive() {
    // Created on first use under FArchiveLock, because workers reach it through the answer
    // callback. FProgramDir is joined without a separator, so it must end with one.
    std::lock_guard lock(FArchiveLock);
    if (!FArchive)
        FArchive = std::make_unique<TAnswerArchive>(FProgramDir + "answers.db");
    return *FArchive;
}

TVeskFrame::TUnsavedResults& TVeskFrame::TUnsavedResults::operator=(bool AValue) {
    FSet = AValue;
    if (!AValue) {
        // Clearing remembers the run and its read count, so only reads made after this point count
        // as unsaved.
        FClearedRun = FSearch.RunNumber();
        FClearedReads = Reads();
    }
    return *this;
}

bool TVeskFrame::TUnsavedResults::RunReadSinceCleared() const {
    // In the run current at clearing, only reads beyond those counted then are new; in any later
    // run every read is. Cleared in run 3 at 12 reads: run 3 at 15 reads gives true, run 4 at 0
    // reads gives false.
    return Reads() > (FSearch.RunNumber() == FClearedRun ? FClearedReads : 0);
}

void TVeskFrame::NoteRunResults() {
    // Only sets the flag; Save and loading clear it.
    if (FUnsavedResults.RunReadSinceCleared())
        FUnsavedResults = true;
}

std::string TVeskFrame::RunFinished() {
    NoteRunResults();
    TAnswerArchive* archive = nullptr;
    {
        std::lock_guard lock(FArchiveLock);
        // Takes the pointer without creating the archive: with no archive nothing was recorded,
        // and there is nothing to flush.
        archive = FArchive.get();
    }
    if (!archive)
        return {};
    // The run's last answers are written before its errors are read; the pruning goes on
    // behind.
    archive->Flush();
    archive->Prune(FSearch->Config().ArchiveDays(), Now());
    const std::string error = archive->Error();
    // The error is returned once for the frame's lifetime; later calls return empty.
    if (error.empty() || FArchiveErrorShown)
        return {};
    FArchiveErrorShown = true;
    return error + " (the queries are not affected; their answers are not kept)";
}

void TVeskFrame::LoadData() {
    // Set first, so RequireLoaded refuses edits while the load runs, and still refuses if it
    // fails.
    FLoadError = "数据正在载入";
    // The figures of the runs so far go with the list.
    FSearch->Stop();
    FUnsavedResults = false;
    FSearch->Clear();
    FSearch->Config().Clear();
    try {
        LoadFromConfig(FileNoCase(FProgramDir, "config.xml"));
        FSearch->SetProxies(LoadProxyFile(FileNoCase(FProgramDir, "proxies.txt")));
        // WebSite.xml is read only when the store has no shared site list.
        if (!SharedSites())
            LoadFromWebsite(FProgramDir + "WebSite.xml");
        try {
            // The database's site list is read here, where its errors are named after it.
            if (TSiteList* shared = SharedSites())
                WarnOfInvalidSites(FHistory->Store().Name(),
                                   AppendSites(*FSearch, shared->Sites()));
            LoadNewRecord(*FSearch);
            LoadPositions();
        } catch (const EDatabaseError& e) {
            // Database errors are renamed with the store's name; the outer handler then fails the
            // load with that text.
            throw EDatabaseError(FHistory->Store().Name() + ": " + e.what());
        }
    } catch (const std::exception& e) {
        // Rethrown after FailLoad, so the caller still sees the error.
        FailLoad(e.what());
        throw;
    }
    FLoadError.clear();
    FSearch->ShowlvItems();
}

void TVeskFrame::FailLoad(const std::string& AError) {
    // Nothing half-loaded stays: a partial list must never be written over the files.
    FLoadError = AError;
    FSearch->Stop();
    FUnsavedResults = false;
    FSearch->Clear();
    FPositions.Clear();
    FSearch->Config().Clear();
    // The proxies are cleared as well, so nothing from the last config stays in use.
    FSearch->SetProxies({});
    FSearch->ShowlvItems();
}

void TVeskFrame::RequireLoaded() const {
    // An empty FLoadError is the only loaded state.
    if (!FLoadError.empty())
        throw ENotLoaded("数据没有载入，不能执行此操作（改正后请“重新加载”）：\n" + FLoadError);
}

void TVeskFrame::LoadFromConfig(const std::string& AFileName) {
    FSearch->Config().LoadFromFile(AFileName);
    // Workers made from now on hand their answers to the archive, unless it is switched off.
    if (FSearch->Config().ArchiveEnabled())
        FSearch->SetOnAnswer(
            [this](TArchivedAnswer&& AAnswer) { Archive().Record(std::move(AAnswer)); });
    else
        FSearch->SetOnAnswer(nullptr);
}

void TVeskFrame::LoadFromWebsite(const std::string& AFileName) {
    // A missing file leaves the list empty rather than failing the load.
    if (std::filesystem::exists(AFileName))
        WarnOfInvalidSites(AFileName, FSearch->LoadFromXml(AFileName));
    // FSiteBase is the base of the next three-way merge in WriteSites.
    FSiteBase = ListedSites();
}

void TVeskFrame::WarnOfInvalidSites(const std::string& ASource,
                                    const std::vector<std::string>& AInvalid) {
    if (AInvalid.empty())
        return;
    std::string text = ASource + " 中有无效的域名（仍留在列表中，请改正）：";
    for (const std::string& entry : AInvalid)
        text += "\n" + entry;
    FDialogs.ShowWarning(text, kApplicationTitle);
}

TSiteList* TVeskFrame::SharedSites() const {
    // Null when the store has no site list of its own; the sites then live in WebSite.xml.
    return FHistory->Store().SiteList();
}

void TVeskFrame::KeepSites(const std::vector<std::string>& AAdded) {
    if (TSiteList* shared = SharedSites()) {
        // With a shared list only the added sites go to the database; no file is written and no
        // merge is shown.
        shared->AddSites(AAdded);
        return;
    }
    const std::string siteFile = FProgramDir + "WebSite.xml";
    // The write ignores the file as read, since there is no transaction to undo if saving the site
    // file fails.
    TakeMerge(WriteSites(ListedSites(),
                         [&](const std::vector<std::string>& ASites,
                             const std::vector<std::string>&) { SaveSiteFile(ASites, siteFile); }));
}

std::vector<std::string> TVeskFrame::ListedSites() const {
    std::vector<std::string> sites;
    // Read under the list's lock, because workers may change the list.
    auto lock = FSearch->Locked();
    sites.reserve(static_cast<size_t>(FSearch->Count()));
    for (int i = 0; i < FSearch->Count(); ++i)
        sites.push_back(FSearch->GetItem(i)->WebSite());
    return sites;
}

TSiteMerge TVeskFrame::WriteSites(
    const std::vector<std::string>& ASites,
    const std::function<void(const std::vector<std::string>&, const std::vector<std::string>&)>&
        AWrite) {
    const std::string siteFile = FProgramDir + "WebSite.xml";
    const TSiteFileLock lock(siteFile);
    // A missing file counts as unchanged since FSiteBase, so the merge then takes only ASites'
    // changes.
    const std::vector<std::string> file =
        std::filesystem::is_regular_file(siteFile) ? ReadSiteFile(siteFile) : FSiteBase;
    // Changes between FSiteBase and the file came from another program, and those between
    // FSiteBase and ASites from this one; the merge keeps both.
    TSiteMerge merge = MergeSiteLists(FSiteBase, file, ASites);
    // AWrite gets the merged list and the file as read; DeleteSites writes the file back when its
    // commit fails.
    AWrite(merge.Sites, file);
    // Reached only when AWrite returned, so a failed write leaves the base as it was.
    FSiteBase = merge.Sites;
    return merge;
}

namespace {

// What a merge took in, told in the window's language and in English; ten sites of a kind are
// named, and how many there are besides.
std::pair<std::string, std::string> MergeMessage(const TSiteMerge& AMerge) {
    static constexpr size_t kNamed = 10;
    const auto named = [](const std::vector<std::string>& ASites, const std::string& ASeparator) {
        std::string text;
        for (size_t i = 0; i < std::min(ASites.size(), kNamed); ++i)
            text += (i == 0 ? "" : ASeparator) + ASites[i];
        return text;
    };
    const struct {
        const std::vector<std::string>& Sites;
        std::string Text;
        std::string English;
    } kinds[] = {{AMerge.Added, "新增 ", "added "}, {AMerge.Removed, "移除 ", "removed "}};
    std::string text = "WebSite.xml 已被其他程序修改，已合并：";
    std::string english = "WebSite.xml was changed by another program; merged: ";
    bool first = true;
    for (const auto& kind : kinds) {
        if (kind.Sites.empty())
            continue;
        const size_t count = kind.Sites.size();
        // The Chinese text gives the total of each kind, the English only those beyond the ten
        // named: 13 added sites end the English with "and 3 more" and the Chinese with the count
        // 13.
        text += (first ? "" : "；") + kind.Text + named(kind.Sites, "、") +
                (count > kNamed ? " 等 " + std::to_string(count) + " 个" : "");
        english += (first ? "" : "; ") + kind.English + named(kind.Sites, ", ") +
                   (count > kNamed ? " and " + std::to_string(count - kNamed) + " more" : "");
        first = false;
    }
    return {text, english};
}

} // namespace

void TVeskFrame::TakeMerge(const TSiteMerge& AMerge) {
    if (AMerge.Added.empty() && AMerge.Removed.empty())
        return;
    // Their history stays: the other program's removal took care of it.
    for (const std::string& site : AMerge.Removed) {
        // A removed site that is no longer listed here is skipped.
        const int index = FSearch->IndexOf(site);
        if (index < 0)
            continue;
        // The list view row is found by the site's ID as its caption.
        const int row = FSearchlv.FindRow(std::to_string(FSearch->GetItem(index)->ID()));
        if (row >= 0)
            FSearchlv.DeleteRow(row);
        FSearch->Delete(index);
    }
    const int before = FSearch->Count();
    const std::vector<std::string> invalid = AppendSites(*FSearch, AMerge.Added);
    {
        auto lock = FSearch->Locked();
        // The sites appended from index before onwards are the merge's additions; their view rows
        // are added under the lock.
        for (int i = before; i < FSearch->Count(); ++i) {
            const TSearchDataItemPtr site = FSearch->GetItem(i);
            const int row = FSearchlv.AddRow(std::to_string(site->ID()), site->StateIndex(),
                                             SiteRowTexts(*site));
            FSearchlv.SetRowHints(row, SiteRowHints(*site));
        }
    }
    const auto [text, english] = MergeMessage(AMerge);
    FDialogs.ShowInformation(text, english, kApplicationTitle);
    // Invalid domains from the file stay listed and are reported after the merge message.
    WarnOfInvalidSites(FProgramDir + "WebSite.xml", invalid);
}

void TVeskFrame::LoadNewRecord(TSearchData& AItem) {
    std::vector<TSearchDataItemPtr> sites;
    std::vector<std::string> domains;
    {
        // Sites and domains are copied under the lock; the store is asked outside it.
        auto lock = AItem.Locked();
        for (int i = 0; i < AItem.Count(); ++i) {
            sites.push_back(AItem.GetItem(i));
            domains.push_back(sites.back()->WebSite());
        }
    }
    // Every site's at once: a team database answers across the network.
    const std::vector<std::optional<TLatestFigures>> latest = FHistory->Store().LatestOf(domains);
    const std::vector<TStoredFailures> failures = FHistory->Store().FailuresOf(domains);
    auto lock = AItem.Locked();
    for (size_t i = 0; i < sites.size(); ++i) {
        TSearchDataItem& site = *sites[i];
        bool queried = false;
        for (const TMetric& metric : Metrics()) {
            const auto index = static_cast<size_t>(metric.Index);
            TMetricOutcome& outcome = metric.Outcome(site);
            // A metric queried in this session, rather than read from the store, keeps its outcome
            // and value, and marks the site as queried.
            if (outcome.Kind != ocNotQueried && outcome.StoredDay.empty()) {
                queried = true;
                continue;
            }
            // Otherwise the value comes from the latest stored row, and the outcome from a stored
            // failure, or not queried when there is none.
            if (latest[i])
                metric.SetValue(site, latest[i]->Row.Figures[index]);
            const std::optional<TStoredFailure>& failure = failures[i][index];
            outcome.Kind = failure ? ocFailed : ocNotQueried;
            outcome.Reason = failure ? failure->Reason : std::string();
            outcome.StoredDay = failure ? failure->Day : std::string();
        }
        // The site's time comes from the store only when no metric was queried in this session.
        if (!queried && latest[i])
            site.SetTime(latest[i]->Row.Time);
    }
}

void TVeskFrame::AddSite() {
    RequireLoaded();
    std::string text;
    TDomainCheck check;
    // Runs on each entry in the dialog; check keeps the last text checked, which is the accepted
    // one when the dialog returns true.
    const auto refusal = [&](const std::string& AText) -> std::string {
        check = CheckDomain(AText);
        if (!check.Valid)
            return check.Message;
        return FSearch->IndexOf(check.Domain) == -1 ? std::string() : "该域名已经存在！";
    };
    if (!FDialogs.InputQuery("添加站点", "站点域名：(不要加http://)", text, refusal))
        return;
    // A valid domain may still carry a message, which is shown before the site is added.
    if (!check.Message.empty())
        FDialogs.ShowInformation(check.Message, kApplicationTitle);
    FSearch->Add(check.Domain);
    FSearch->ShowlvItems();
    KeepSites({check.Domain});
}

namespace {

// The first field of a CSV record, unquoted, or the whole line of a plain list.
std::string FirstField(const std::string& ALine) {
    if (ALine.empty() || ALine[0] != '"')
        return ALine.substr(0, ALine.find_first_of(",;\t"));
    std::string field;
    // Quoted: a doubled quote gives one quote and the next single quote ends the field, so the
    // line "a""b",x gives a"b; an unclosed quote takes the rest of the line.
    for (size_t i = 1; i < ALine.size(); ++i) {
        if (ALine[i] != '"')
            field += ALine[i];
        else if (i + 1 < ALine.size() && ALine[i + 1] == '"')
            field += ALine[++i];
        else
            break;
    }
    return field;
}

} // namespace

TImportResult TVeskFrame::ImportSites(const std::string& AText) {
    RequireLoaded();
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // A UTF-8 byte order mark at the start is dropped.
    std::string text =
        AText.starts_with(kByteOrderMark) ? AText.substr(kByteOrderMark.size()) : AText;
    // Lists saved by older Windows programs are in the legacy code page.
    if (SanitizeUtf8(text) != text)
        text = AnsiToUtf8(text);
    TImportResult result;
    const int before = FSearch->Count();
    bool first = true;
    int number = 0;
    for (size_t start = 0; start < text.size();) {
        // Counted before the empty-line check, so the numbers in Invalid and Duplicates match the
        // text's lines, blank ones included.
        ++number;
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty())
            continue;
        const std::string field = Trim(FirstField(line));
        // Only the first non-empty line can be skipped as a title: std::exchange clears first
        // after it, whatever that line held.
        const TDomainCheck check = CheckDomain(field);
        // A column title heads the list: no domain, and no dot as a mistyped domain would have.
        if (std::exchange(first, false) && !check.Valid && field.find('.') == std::string::npos)
            continue;
        if (!check.Valid) {
            result.Invalid.push_back({number, field, check.Message});
        } else if (FSearch->IndexOf(check.Domain) != -1) {
            result.Duplicates.push_back({number, field, {}});
        } else {
            // Listed at once, so that a repeat further down is found as a duplicate.
            FSearch->Add(check.Domain);
            result.Added.push_back(check.Domain);
        }
    }
    if (result.Added.empty())
        return result;
    try {
        KeepSites(result.Added);
    } catch (...) {
        // If keeping them fails, the sites this import appended, which are the last in the list,
        // are deleted again before the error goes on.
        while (FSearch->Count() > before)
            FSearch->Delete(FSearch->Count() - 1);
        throw;
    }
    FSearch->ShowlvItems();
    return result;
}

void TVeskFrame::DeleteSite(const std::string& AWebSite) {
    DeleteSites({AWebSite});
}

void TVeskFrame::DeleteSites(const std::vector<std::string>& AWebSites) {
    RequireLoaded();
    // Each domain as given, with its listed site; those not listed are left out, as is a
    // second form of the same domain.
    std::vector<std::pair<std::string, TSearchDataItemPtr>> sites;
    // One flag per listed index; a second domain naming the same site is left out.
    std::vector<bool> gone(static_cast<size_t>(FSearch->Count()));
    for (const std::string& domain : AWebSites)
        if (const int index = FSearch->IndexOf(domain);
            index >= 0 && !gone[static_cast<size_t>(index)]) {
            gone[static_cast<size_t>(index)] = true;
            sites.emplace_back(domain, FSearch->GetItem(index));
        }
    if (sites.empty())
        return;
    const auto deleteRows = [&] {
        // History is deleted under each domain as given.
        for (const auto& [domain, site] : sites)
            FHistory->DeleteWebsite(domain);
    };
    const auto removeListed = [&] {
        for (const auto& [domain, site] : sites) {
            const int row = FSearchlv.FindRow(std::to_string(site->ID()));
            if (row >= 0)
                FSearchlv.DeleteRow(row);
            // Looked up by item rather than by index, because each deletion shifts the indices.
            FSearch->Delete(FSearch->IndexOfItem(site));
            // The site's keyword positions leave the list too.
            FPositions.DropSite(domain);
        }
    };
    if (TSiteList* shared = SharedSites()) {
        // The sites and their rows leave the database in one transaction.
        FHistory->Store().InTransaction([&] {
            deleteRows();
            for (const auto& [domain, site] : sites)
                shared->RemoveSite(domain);
        });
        // The list changes only after the transaction has returned.
        removeListed();
        return;
    }
    const std::vector<std::string> listed = ListedSites();
    std::vector<std::string> after;
    // gone is indexed as the list stood at the start; after is that list without the deleted
    // sites.
    for (size_t i = 0; i < listed.size(); ++i)
        if (!gone[i])
            after.push_back(listed[i]);
    const std::string siteFile = FProgramDir + "WebSite.xml";
    const TSiteMerge merge = WriteSites(
        after, [&](const std::vector<std::string>& ASites, const std::vector<std::string>& AFile) {
            // The rows go in a transaction that only commits once the site file is written: a
            // database or a site file that cannot be written leaves both as they were.
            const auto transaction = FHistory->Store().Begin();
            deleteRows();
            SaveSiteFile(ASites, siteFile);
            try {
                transaction->Commit();
            } catch (...) {
                SaveSiteFile(AFile, siteFile);
                throw;
            }
        });
    // Runs only once the file and database are written; TakeMerge then takes in any changes
    // another program made.
    removeListed();
    TakeMerge(merge);
}

TSavedFigures TVeskFrame::Save() {
    RequireLoaded();
    // Copies taken under the list's lock: workers may be merging into the records meanwhile.
    std::vector<TSearchDataItemPtr> sites;
    std::vector<TSearchDataItem> figures;
    {
        auto lock = FSearch->Locked();
        figures.reserve(static_cast<size_t>(FSearch->Count()));
        for (int i = 0; i < FSearch->Count(); ++i) {
            sites.push_back(FSearch->GetItem(i));
            figures.push_back(*sites.back());
        }
    }
    // Taken before the transaction; rows read again during the save keep waiting, because Saved
    // compares times.
    const std::vector<TPositionSave> positions = FPositions.Saves();
    // A team database that restarts meanwhile gets the whole save again.
    TSavedFigures saved;
    FHistory->Store().InTransaction([&] {
        saved = FHistory->SaveItemsToDB(figures);
        FHistory->Store().Positions().SavePositions(positions);
    });
    // Reached only when the transaction committed; on failure the positions and FUnsavedResults
    // keep waiting.
    FPositions.Saved(positions);
    saved.Positions = static_cast<int>(positions.size());
    TakeStored(sites, figures);
    FUnsavedResults = false;
    return saved;
}

void TVeskFrame::TakeStored(const std::vector<TSearchDataItemPtr>& ASites,
                            const std::vector<TSearchDataItem>& AStored) {
    auto lock = FSearch->Locked();
    // ASites and AStored are parallel: AStored[i] is the copy saved for ASites[i].
    for (size_t i = 0; i < ASites.size(); ++i)
        TakeStoredFigures(*ASites[i], AStored[i]);
}

std::optional<TSavedFigures> TVeskFrame::SaveHistory(int AIndex) {
    RequireLoaded();
    const TSearchDataItemPtr site = FSearch->GetItem(AIndex);
    // An index with no site gives nullopt.
    if (!site)
        return std::nullopt;
    // A copy taken under the list's lock: workers may be merging into the record meanwhile.
    TSearchDataItem figures;
    {
        auto lock = FSearch->Locked();
        figures = *site;
    }
    // The site's rows and failures together.
    TSavedFigures saved;
    FHistory->Store().InTransaction([&] { saved = FHistory->SaveItemsToDB({figures}); });
    // Unlike Save, this leaves FUnsavedResults as it was.
    TakeStored({site}, {figures});
    return saved;
}

std::vector<TExportSite> TVeskFrame::ExportSites(const std::vector<const TMetric*>& AMetrics,
                                                 const std::string& ACompareDay) {
    RequireLoaded();
    std::vector<TSearchDataItem> records;
    {
        auto lock = FSearch->Locked();
        for (int i = 0; i < FSearch->Count(); ++i)
            records.push_back(*FSearch->GetItem(i));
    }
    std::vector<TSiteDay> siteDays;
    for (const TSearchDataItem& record : records)
        siteDays.push_back(
            {record.WebSite(),
             !ACompareDay.empty()
                 ? ACompareDay
                 : DateTimeToSQL(record.Time() - std::chrono::days(1)).substr(0, 10)});
    const std::vector<std::optional<TSearchDataItem>> stored = FHistory->FiguresAsOf(siteDays);
    std::vector<TExportSite> sites;
    for (size_t i = 0; i < records.size(); ++i) {
        const TSearchDataItem& record = records[i];
        TExportSite& site = sites.emplace_back(
            TExportSite{record.ID(), record.WebSite(), DateText(record.Time()), {}});
        for (const TMetric* metric : AMetrics) {
            TExportFigure& figure = site.Figures.emplace_back();
            const std::int64_t value = metric->Value(record);
            // A value of -1 means none; a failed metric also leaves its figure empty, which keeps
            // one figure per metric in the order of AMetrics.
            if (value == -1 || metric->Outcome(record).Kind == ocFailed)
                continue;
            figure.Value = value;
            // A change is given only where the metric has one and the stored figure has a value.
            if (stored[i] && metric->HasChange() && metric->Value(*stored[i]) != -1)
                figure.Change = value - metric->Value(*stored[i]);
        }
    }
    return sites;
}

void TVeskFrame::Start() {
    RequireLoaded();
    FSearch->Start();
}

void TVeskFrame::RetryFailed(const std::string& AWebSite) {
    RequireLoaded();
    // An empty site retries every site, and a site that is not listed retries nothing.
    const int index = AWebSite.empty() ? -1 : FSearch->IndexOf(AWebSite);
    if (!AWebSite.empty() && index < 0)
        return;
    const TSearchDataItemPtr only = index < 0 ? nullptr : FSearch->GetItem(index);
    FSearch->Start([only](const TSearchDataItem& ASite, const TMetric& AMetric) {
        // Only failed metrics are queried again.
        return (!only || &ASite == only.get()) && AMetric.Outcome(ASite).Kind == ocFailed;
    });
}

void TVeskFrame::StartMissing() {
    RequireLoaded();
    const std::vector<std::string> domains = ListedSites();
    // The metrics already stored for each domain on the current day.
    std::vector<std::vector<const TMetric*>> metrics = FHistory->MetricsStoredOn(domains, Now());
    std::unordered_map<std::string, std::vector<const TMetric*>> stored;
    for (size_t i = 0; i < domains.size(); ++i)
        stored[domains[i]] = std::move(metrics[i]);
    FSearch->Start([&stored](const TSearchDataItem& ASite, const TMetric& AMetric) {
        const std::vector<const TMetric*>& metrics = stored[ASite.WebSite()];
        // A domain missing from the map gets an empty list, so all of its metrics run.
        return std::find(metrics.begin(), metrics.end(), &AMetric) == metrics.end();
    });
}

void TVeskFrame::Stop() {
    FSearch->Stop();
}

void TVeskFrame::SearchItemChange(TSearchData* /*Sender*/, int AIndex) {
    const TSearchDataItemPtr site = FSearch->GetItem(AIndex);
    if (!site)
        return;
    std::string caption;
    int state;
    std::vector<std::string> cells;
    std::vector<std::string> hints;
    {
        // Copied under the lock; the view is updated outside it.
        auto lock = FSearch->Locked();
        caption = std::to_string(site->ID());
        state = site->StateIndex();
        cells = SiteRowTexts(*site);
        hints = SiteRowHints(*site);
    }
    const int row = FSearchlv.FindRow(caption);
    // A site without a row in the view is not shown.
    if (row < 0)
        return;
    FSearchlv.SetRow(row, caption, state, cells);
    FSearchlv.SetRowHints(row, hints);
}

} // namespace vesk
