// The main window's unattended side: the tray, the notices of a run's alerts, and the
// scheduled runs.

#include "gui/UMain.h"

#include "gui/DesktopNotifier.h"
#include "gui/SingleInstance.h"
#include "gui/TrayIcon.h"

#include <QAction>
#include <QCoreApplication>

namespace vesk {

void TFrmMain::CreateTray() {
    FTray = new TTrayIcon(*this);
    FNotifier = new TDesktopNotifier(FTray, this);
    connect(lblProgress, &TRunStatus::RunShown, FTray, &TTrayIcon::ShowRunText);
    connect(FTray->actOpenWindow, &QAction::triggered, this, [this] { BringToFront(*this); });
    connect(FTray->actRunNow, &QAction::triggered, this, [this] { rzbtbtn1Click(); });
    connect(FTray->actQuit, &QAction::triggered, this, [this] {
        FQuitting = true;
        close();
    });
}

void TFrmMain::StartInTray() {
    if (!FTray->isVisible())
        showMinimized();
}

} // namespace vesk
