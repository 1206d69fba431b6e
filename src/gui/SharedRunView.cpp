#include "gui/SharedRunView.h"

#include "core/frame/VeskFrame.h"
#include "gui/RunStatus.h"

#include <QLabel>

namespace vesk {
namespace {

// How often the window looks at a team database's shared runs.
constexpr int kSharedRunLookMs = 2000;

} // namespace

TSharedRunView::TSharedRunView(const std::string& AAddress,
                               const std::unique_ptr<TVeskFrame>& AVesk, QLabel& ALine)
    : FVesk(AVesk), FLine(ALine), FMonitor(AAddress, kSharedRunLookMs) {
    QObject::connect(&FMonitor, &TSharedRunMonitor::Looked, &FMonitor,
                     [this](const TSharedRunLook& ALook, const std::vector<TRunOutcome>& AEnded) {
                         ShowSharedRun(ALook, AEnded);
                     });
}

void TSharedRunView::ShowSharedRun(const TSharedRunLook& ALook,
                                   const std::vector<TRunOutcome>& AEnded) {
    TSearchDataFrame& search = FVesk->Search();
    // An ended run's outcomes wait while the window's own run has the status bar and the
    // records; they are merged at the first look after it.
    FSharedOutcomes.insert(FSharedOutcomes.end(), AEnded.begin(), AEnded.end());
    if (search.SearchThreadPool() && !search.IsRunFinished())
        return;
    const bool merged = !FSharedOutcomes.empty();
    if (merged) {
        MergeOutcomes(search, FSharedOutcomes);
        FVesk->MergePositionsReadElsewhere(PositionSaves(FSharedOutcomes));
        FSharedOutcomes.clear();
        // A refill: the site list fits its figure columns.
        search.ShowlvItems();
    }
    const bool open = ALook.Open();
    if (!open && !merged)
        return; // no run, or one that ended before the window saw it
    QString text = QStringLiteral("共享运行 · ") +
                   RunProgressText(ALook.Progress, open ? TRunState::Running : TRunState::Finished,
                                   QDateTime::currentDateTime());
    if (open)
        text += QStringLiteral(" · %1台机器").arg(ALook.Machines);
    FLine.setText(text);
    FLine.setToolTip({});
}

} // namespace vesk
