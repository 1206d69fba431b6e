#include "gui/TrayIcon.h"

#include "gui/MenuItem.h"
#include "gui/MessageBoxes.h"
#include "gui/StateIcons.h"

#include <QMenu>
#include <QWidget>

namespace vesk {

TTrayIcon::TTrayIcon(QWidget& AWindow) : QSystemTrayIcon(&AWindow) {
    setObjectName(QStringLiteral("trayIcon"));
    const QIcon icon = AWindow.windowIcon();
    setIcon(icon.isNull() ? StateIcon(0) : icon);
    // The tray does not own its menu; no widget may be its parent either, or it would open as
    // that widget's child.
    pmTray = new QMenu;
    pmTray->setObjectName(QStringLiteral("pmTray"));
    actOpenWindow = MenuItem(pmTray, "actOpenWindow", QStringLiteral("打开主窗口"));
    actRunNow = MenuItem(pmTray, "actRunNow", QStringLiteral("立即统计"));
    pmTray->addSeparator();
    actQuit = MenuItem(pmTray, "actQuit", QStringLiteral("退出"));
    setContextMenu(pmTray);
    ShowRunText({});
    connect(this, &QSystemTrayIcon::activated, this, [this](ActivationReason AReason) {
        if (AReason == Trigger || AReason == DoubleClick)
            actOpenWindow->trigger();
    });
}

TTrayIcon::~TTrayIcon() {
    delete pmTray;
}

void TTrayIcon::ShowRunText(const QString& ARunText) {
    setToolTip(ARunText.isEmpty() ? ApplicationTitle()
                                  : ApplicationTitle() + QLatin1Char('\n') + ARunText);
}

} // namespace vesk
