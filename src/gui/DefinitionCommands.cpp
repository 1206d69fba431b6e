// The window's commands on the query definitions and the answers they read: the latest archived
// answer of a site's metric, and the workbench of a definition beside it.

#include "gui/UMain.h"

#include "core/app/Helpers.h"
#include "core/frame/VeskFrame.h"
#include "gui/AnswerView.h"
#include "gui/DefinitionEditor.h"
#include "gui/QtText.h"
#include "gui/SiteListPanel.h"

#include <QLabel>

namespace vesk {

void TFrmMain::actViewAnswerClick() {
    if (const TMetric* metric = lvSearch->MenuMetric(); metric && lvSearch->SelectedRow() >= 0)
        ViewAnswer(lvSearch->SelectedSite(), std::string(metric->Key));
}

void TFrmMain::actTestDefinitionClick() {
    if (const TMetric* metric = lvSearch->MenuMetric(); metric && lvSearch->SelectedRow() >= 0)
        TestDefinition(lvSearch->SelectedSite(), std::string(metric->Key));
}

void TFrmMain::TestDefinition(const std::string& ASite, const std::string& AKey) {
    if (!FVesk)
        return;
    Guarded(this, [&] {
        // The open workbench's edits are saved (and the definitions loaded again) or dropped
        // first, as the user says.
        if (FWorkbench && !FWorkbench->close())
            return;
        TConfig& config = FVesk->Search().Config();
        const TConfigParam* definition = config.GetItem(config.IndexOf(AKey));
        if (!definition) {
            lblProgress->setText(QStringLiteral("config.xml 中没有 %1 的定义").arg(Text(AKey)));
            return;
        }
        OpenWorkbench(new TDefinitionEditor(this, FileNoCase(FProgramDir, "config.xml"), AKey,
                                            ASite, *definition,
                                            LatestAnswer(FVesk->Archive(), ASite, AKey)));
    });
}

void TFrmMain::OpenWorkbench(TDefinitionWorkbench* AWorkbench) {
    if (FWorkbench)
        FWorkbench->deleteLater();
    FWorkbench = AWorkbench;
    // The next queries use the definition as saved.
    connect(FWorkbench, &TDefinitionWorkbench::Saved, this, [this] {
        Guarded(this, [&] {
            FVesk->Search().Config().Clear();
            FVesk->LoadFromConfig(FileNoCase(FProgramDir, "config.xml"));
        });
    });
    FWorkbench->show();
}

TDefinitionEditor* TFrmMain::DefinitionEditor() const {
    return qobject_cast<TDefinitionEditor*>(FWorkbench);
}

void TFrmMain::ViewAnswer(const std::string& ASite, const std::string& AKey) {
    if (!FVesk)
        return;
    Guarded(this, [&] {
        const std::optional<TArchivedAnswer> answer = LatestAnswer(FVesk->Archive(), ASite, AKey);
        if (!answer) {
            lblProgress->setText(
                QStringLiteral("没有保存 %1 的 %2 原始页面").arg(Text(ASite), Text(AKey)));
            return;
        }
        if (!FAnswerView)
            FAnswerView = new TAnswerView(this);
        FAnswerView->Show(ASite, AKey, *answer, FVesk->Search().Config());
    });
}

} // namespace vesk
