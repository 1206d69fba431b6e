#pragma once
// The runs that machines share through a team database, as the main window shows them: while
// the window runs none of its own, the status bar's run line follows the shared run, and the
// outcomes of a shared run it saw open are merged into the site list and the keywords'
// positions when that run ends.

#include "gui/SharedRunMonitor.h"

#include <memory>
#include <string>
#include <vector>

class QLabel;

namespace vesk {

class TVeskFrame;

class TSharedRunView {
public:
    // AAddress: the team database; AVesk: the window's data controller; ALine: the status bar's
    // run line.
    TSharedRunView(const std::string& AAddress, const std::unique_ptr<TVeskFrame>& AVesk,
                   QLabel& ALine);

private:
    void ShowSharedRun(const TSharedRunLook& ALook, const std::vector<TRunOutcome>& AEnded);

    const std::unique_ptr<TVeskFrame>& FVesk;
    QLabel& FLine;
    // Outcomes of shared runs that ended while the window's own run was going, to merge after.
    std::vector<TRunOutcome> FSharedOutcomes;
    // Last, so that its looks stop before the rest goes.
    TSharedRunMonitor FMonitor;
};

} // namespace vesk
