#include "gui/HandOver.h"

#include "core/pool/Synchronize.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

namespace vesk {

void InstallEventLoopHandOver() {
    SetWakeMainThread([] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] { CheckSynchronize(); }, Qt::QueuedConnection);
    });
    // While the main thread waits for the workers (stopping a run), the windows repaint and
    // follow their timers; clicks and keys wait until the wait is over, so no command starts
    // in the middle of another.
    SetProcessMessages(
        [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20); });
}

void RemoveEventLoopHandOver() {
    SetWakeMainThread({});
    SetProcessMessages({});
}

} // namespace vesk
