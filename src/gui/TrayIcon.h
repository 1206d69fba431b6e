#pragma once
// The window's place in the system tray while a schedule is on: its icon, the run's state and
// progress in the tip, and a menu to open the window, run now and quit.

#include <QString>
#include <QSystemTrayIcon>

class QAction;
class QMenu;
class QWidget;

namespace vesk {

class TTrayIcon : public QSystemTrayIcon {
    Q_OBJECT
public:
    // AWindow: whose icon it shows (a state picture while the window has none).
    explicit TTrayIcon(QWidget& AWindow);
    ~TTrayIcon() override;

    // The tip: the program's title over ARunText, the status bar's line about the run.
    void ShowRunText(const QString& ARunText);

    QMenu* pmTray;
    QAction* actOpenWindow;
    QAction* actRunNow;
    QAction* actQuit;
};

} // namespace vesk
