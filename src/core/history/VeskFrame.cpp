#include "core/history/VeskFrame.h"

#include "core/app/Helpers.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vesk {

TVeskFrame::TVeskFrame(TListView& ADatalv, TQuery& AQuery, TListView& ASearchlv,
                       TCheckBox& Achk_Baidu, TCheckBox& Achk_Google, TCheckBox& Achk_GooglePR,
                       TCheckBox& Achk_Alexa, TCheckBox& Achk_Sogou, TChartView& AChart,
                       TDialogs& ADialogs, std::string AProgramDir)
    : FProgramDir(std::move(AProgramDir)), FDialogs(ADialogs), FSearchlv(ASearchlv) {
    FSearch = std::make_unique<TSearchDataFrame>(&FSearchlv, &Achk_Baidu, &Achk_Google,
                                                 &Achk_GooglePR, &Achk_Alexa, &Achk_Sogou);
    FSearch->SetOnItemChange(
        [this](TSearchData* Sender, int AIndex) { SearchItemChange(Sender, AIndex); });
    FHistory = std::make_unique<THistoryData>(ADatalv, AQuery, AChart);
}

TVeskFrame::~TVeskFrame() {
    FSearch.reset();
    FHistory.reset();
}

void TVeskFrame::LoadData() {
    LoadFromConfig(FileNoCase(FProgramDir, "config.xml"));
    LoadFromWebsite(FProgramDir + "WebSite.xml");
    LoadNewRecord(*FSearch);
    FSearch->ShowlvItems();
}

void TVeskFrame::LoadFromConfig(const std::string& AFileName) {
    FSearch->Config().LoadFromFile(AFileName);
}

void TVeskFrame::LoadFromWebsite(const std::string& AFileName) {
    if (std::filesystem::exists(AFileName))
        FSearch->LoadFromXml(AFileName);
}

void TVeskFrame::LoadNewRecord(TSearchData& AItem) {
    for (int i = 0; i < AItem.Count(); ++i) {
        const TSearchDataItemPtr site = AItem.GetItem(i);
        std::string domain;
        {
            auto lock = AItem.Locked();
            domain = site->WebSite();
        }
        FHistory->LoadNewRecord(domain);
        if (FHistory->Count() == 0)
            continue;
        const TSearchDataItemPtr stored = FHistory->GetItem(0);
        auto lock = AItem.Locked();
        bool queried = false;
        for (const TMetric& metric : Metrics()) {
            if (metric.Outcome(*site).Kind != ocNotQueried)
                queried = true;
            else
                metric.SetValue(*site, metric.Value(*stored));
        }
        if (!queried)
            site->SetTime(stored->Time());
    }
}

void TVeskFrame::AddSite() {
    std::string domain;
    if (!FDialogs.InputQuery("添加站点", "站点域名：(不要加http://)", domain))
        return;
    if (FSearch->IndexOf(domain) != -1) {
        FDialogs.ShowError("该域名已经存在！", kApplicationTitle);
        return;
    }
    FSearch->Add(domain);
    FSearch->ShowlvItems();
    FSearch->SaveToXml(FProgramDir + "WebSite.xml");
}

void TVeskFrame::Save() {
    TTransaction transaction(FHistory->Query().Connection());
    for (int i = 0; i < FSearch->Count(); ++i)
        SaveHistory(i);
    transaction.Commit();
}

bool TVeskFrame::SaveHistory(int AIndex) {
    const TSearchDataItemPtr site = FSearch->GetItem(AIndex);
    if (!site)
        return false;
    // A copy taken under the list's lock: workers may be merging into the record meanwhile.
    TSearchDataItem figures;
    {
        auto lock = FSearch->Locked();
        figures = *site;
    }
    FHistory->SaveItemToDB(figures);
    return true;
}

void TVeskFrame::Start() {
    FSearch->Start();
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
        auto lock = FSearch->Locked();
        caption = std::to_string(site->ID());
        state = site->StateIndex();
        cells = SiteRowTexts(*site);
        hints = SiteRowHints(*site);
    }
    const int row = FSearchlv.FindRow(caption);
    if (row < 0)
        return;
    FSearchlv.SetRow(row, caption, state, cells);
    FSearchlv.SetRowHints(row, hints);
}

} // namespace vesk
