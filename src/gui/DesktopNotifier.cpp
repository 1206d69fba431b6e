/*
 * Sends desktop notices through the freedesktop notification service, over a session bus
 * connection made lazily by the first Notify, and falls back to the tray balloon or the log.
 * Notify posts an asynchronous call; the id in the service's reply keys the click in FClicks,
 * which ActionInvoked runs on the default action and NotificationClosed drops. A failed reply or a
 * missing bus goes through Fallback instead. The destructor closes the bus connection only when it
 * is the notifier's own named one.
 */
#include "gui/DesktopNotifier.h"

#include "core/pool/Logger_Unt.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVariantMap>
#include <atomic>

namespace vesk {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action a click on the notice's body invokes.
const QString kDefaultAction = QStringLiteral("default");
// How long a balloon stays (ms); the service decides for its own notices.
constexpr int kBalloonMs = 15000;

QString NewConnectionName() {
    // Each notifier gets a distinct name ("vesk-notifier-1", "vesk-notifier-2"), so one notifier's
    // disconnect never closes another's connection; the atomic keeps names distinct across
    // threads.
    static std::atomic<int> count{0};
    return QStringLiteral("vesk-notifier-%1").arg(++count);
}

} // namespace

TDesktopNotifier::TDesktopNotifier(QSystemTrayIcon* ATray, QObject* Parent)
    : QObject(Parent), FTray(ATray), FConnectionName(NewConnectionName()) {
    if (FTray)
        connect(FTray, &QSystemTrayIcon::messageClicked, this, [this] {
            if (FBalloonClick)
                FBalloonClick();
        });
}

TDesktopNotifier::~TDesktopNotifier() {
    // Only a connection opened by connectToBus carries FConnectionName; the shared session bus is
    // left open for the rest of the process.
    if (FBus && FBus->name() == FConnectionName)
        QDBusConnection::disconnectFromBus(FConnectionName);
}

QDBusConnection* TDesktopNotifier::Bus() {
    if (!FBusTried) {
        FBusTried = true;
        // A connection of its own to the bus the environment names now: libdbus keeps the first
        // session address any part of the process read, and Qt's shared connection with it.
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        QDBusConnection bus = address.isEmpty()
                                  ? QDBusConnection::sessionBus()
                                  : QDBusConnection::connectToBus(address, FConnectionName);
        if (bus.isConnected()) {
            bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                        SLOT(ActionInvoked(uint, QString)));
            bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                        SLOT(NotificationClosed(uint, uint)));
            FBus = bus;
        } else {
            WriteLog("没有会话总线，通知改用托盘或日志：" + bus.lastError().message().toStdString(),
                     "Notify", 1);
            // A named connection that failed is still registered under FConnectionName, so it is
            // released; with an empty address the shared bus was tried and needs no release.
            if (!address.isEmpty())
                QDBusConnection::disconnectFromBus(FConnectionName);
        }
    }
    // FBus is set at most once, so the pointer stays valid for the notifier's life.
    return FBus ? &*FBus : nullptr;
}

void TDesktopNotifier::Notify(const QString& ASummary, const QString& ABody,
                              std::function<void()> AOnClick) {
    QDBusConnection* bus = Bus();
    if (!bus) {
        Fallback(ASummary, ABody, std::move(AOnClick));
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Notify's arguments in order: app name, replaces-id 0 (a new notice), no icon, summary, body,
    // action key/label pairs, no hints, timeout -1 (the service's default).
    call << QCoreApplication::applicationName() << uint(0) << QString() << ASummary << ABody
         << QStringList{kDefaultAction, QStringLiteral("打开")} << QVariantMap() << -1;
    // The watcher is a child of this notifier, so a reply that never comes leaks nothing beyond
    // the notifier's life.
    auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, ASummary, ABody, AOnClick = std::move(AOnClick)](QDBusPendingCallWatcher* W) {
                W->deleteLater();
                const QDBusPendingReply<uint> reply = *W;
                if (reply.isError()) {
                    WriteLog("通知服务没有应答：" + reply.error().message().toStdString(), "Notify",
                             1);
                    Fallback(ASummary, ABody, AOnClick);
                    return;
                }
                // Entries stay until the service reports the notice closed.
                FClicks[reply.value()] = AOnClick;
            });
}

void TDesktopNotifier::Fallback(const QString& ASummary, const QString& ABody,
                                std::function<void()> AOnClick) {
    // Without a visible tray that can show messages, the notice only reaches the log.
    if (FTray && FTray->isVisible() && QSystemTrayIcon::supportsMessages()) {
        // Replaces the click of any earlier balloon.
        FBalloonClick = std::move(AOnClick);
        FTray->showMessage(ASummary, ABody, QSystemTrayIcon::Information, kBalloonMs);
        return;
    }
    WriteLog((ASummary + QLatin1Char('\n') + ABody).toStdString(), "Notify", 1);
}

void TDesktopNotifier::ActionInvoked(uint AId, const QString& AAction) {
    const auto click = FClicks.find(AId);
    // The service signals actions for every application's notices; ids not in FClicks and actions
    // other than the default are ignored.
    if (click == FClicks.end() || AAction != kDefaultAction)
        return;
    // The click may close windows, this notifier's owner among them.
    const std::function<void()> run = click->second;
    run();
}

void TDesktopNotifier::NotificationClosed(uint AId, uint) {
    // Whatever the reason for closing, the click can no longer happen.
    FClicks.erase(AId);
}

} // namespace vesk
