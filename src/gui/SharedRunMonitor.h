#pragma once
// Follows the shared runs of a team database for the window, which takes no part in them: a
// thread of its own looks every few seconds (the database may be across a slow network, and
// the window must not wait for it) and hands each look to the main thread.

#include "core/team/SharedRun.h"

#include <QObject>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vesk {

class TSharedRunMonitor : public QObject {
    Q_OBJECT
public:
    // AAddress: the team database; AIntervalMs: the time between two looks.
    TSharedRunMonitor(std::string AAddress, int AIntervalMs, QObject* AParent = nullptr);
    // Ends the thread; a look under way is waited for.
    ~TSharedRunMonitor() override;

signals:
    // On the main thread, after every look. AEnded holds the outcomes of a run that ended
    // after this monitor had seen it open (once), else nothing.
    // A look that fails (the database cannot be reached) gives nothing; the next one tries again
    // on a new connection.
    void Looked(const vesk::TSharedRunLook& ALook, const std::vector<vesk::TRunOutcome>& AEnded);

private:
    void Run();

    const std::string FAddress;
    const int FIntervalMs;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStopping = false;
    std::thread FThread;
};

} // namespace vesk
