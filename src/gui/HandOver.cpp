#include "gui/HandOver.h"

#include "core/pool/Synchronize.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vesk {

void InstallEventLoopHandOver() {
    SetWakeMainThread([] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] { CheckSynchronize(); }, Qt::QueuedConnection);
    });
}

void RemoveEventLoopHandOver() {
    SetWakeMainThread({});
}

} // namespace vesk
