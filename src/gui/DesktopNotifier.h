#pragma once
// Desktop notifications: through the freedesktop notification service on the session bus, with
// a "default" action that the service reports when the user clicks the notice; without a bus or
// a service, through the tray icon's balloon; without a tray either, only into the log. Nothing
// here waits for the service: a notice that goes wrong never holds up or ends the window.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>

class QSystemTrayIcon;

namespace vesk {

class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    // ATray: shows the notices when no notification service answers; null or hidden: none.
    explicit TDesktopNotifier(QSystemTrayIcon* ATray, QObject* Parent = nullptr);
    ~TDesktopNotifier() override;

    // Shows ASummary with ABody (lines of plain text); AOnClick runs when the user clicks the
    // notice (a balloon's click, or the service's default action).
    void Notify(const QString& ASummary, const QString& ABody, std::function<void()> AOnClick);

private slots:
    void ActionInvoked(uint AId, const QString& AAction);
    void NotificationClosed(uint AId, uint AReason);

private:
    // The session bus, connected at the first notice; null when it cannot be reached.
    QDBusConnection* Bus();
    // The notice through the tray's balloon, or the log.
    void Fallback(const QString& ASummary, const QString& ABody, std::function<void()> AOnClick);

    QSystemTrayIcon* FTray;
    const QString FConnectionName;
    // Tried once: a bus that is not there now will not come within this session.
    bool FBusTried = false;
    std::optional<QDBusConnection> FBus;
    // The click of each notice the service still shows, by its id.
    std::map<uint, std::function<void()>> FClicks;
    // The click of the balloon shown last: a tray shows one at a time.
    std::function<void()> FBalloonClick;
};

} // namespace vesk
