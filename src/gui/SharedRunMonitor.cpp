#include "SharedRunMonitor.h"

#include "core/store/Database.h"

#include <QMetaObject>

#include <chrono>
#include <memory>

namespace vesk {

TSharedRunMonitor::TSharedRunMonitor(std::string AAddress, int AIntervalMs, QObject* AParent)
    : QObject(AParent), FAddress(std::move(AAddress)), FIntervalMs(AIntervalMs),
      FThread([this] { Run(); }) {}

TSharedRunMonitor::~TSharedRunMonitor() {
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FWake.notify_all();
    FThread.join();
}

void TSharedRunMonitor::Run() {
    std::unique_ptr<TSharedRunWatch> watch;
    // The run seen open, whose outcomes are handed over once it has ended.
    std::int64_t open = 0;
    for (;;) {
        TSharedRunLook look;
        std::vector<TRunOutcome> ended;
        bool looked = true;
        try {
            if (!watch)
                watch = std::make_unique<TSharedRunWatch>(FAddress);
            look = watch->Look();
            const bool running = look.Open();
            // The run seen open has ended, or has given way to a newer one between two looks
            // (it ended and the next started): its outcomes are handed over either way.
            if (open != 0 && (look.Run != open || !running)) {
                ended = watch->Outcomes(open);
                open = 0;
            }
            if (running)
                open = look.Run;
        } catch (const EDatabaseError&) {
            // A new connection at the next look.
            watch.reset();
            looked = false;
        }
        // Queued to this object: nothing arrives once it is gone.
        if (looked)
            QMetaObject::invokeMethod(
                this, [this, look, ended] { emit Looked(look, ended); }, Qt::QueuedConnection);
        std::unique_lock lock(FMutex);
        if (FWake.wait_for(lock, std::chrono::milliseconds(FIntervalMs),
                           [this] { return FStopping; }))
            return;
    }
}

} // namespace vesk
