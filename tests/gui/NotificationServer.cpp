/*
 * Starts a private dbus-daemon, points DBUS_SESSION_BUS_ADDRESS at it while the bus lives, and
 * serves org.freedesktop.Notifications on that bus. TNotificationServer records each Notify as a
 * numbered notice. Click and Close emit the signals that a client of a real server would receive.
 */
#include "NotificationServer.h"

namespace vesk::test {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kConnection = QStringLiteral("test-notification-server");
// NotificationClosed's reason when the notice was dismissed by the user.
constexpr uint kDismissed = 2;

} // namespace

TSessionBusAddress::TSessionBusAddress(const QString& AAddress)
    : FBefore(qgetenv("DBUS_SESSION_BUS_ADDRESS")) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", AAddress.toUtf8());
}

TSessionBusAddress::~TSessionBusAddress() {
    // A null FBefore means the variable was unset before, so it is removed rather than set to an
    // empty value.
    if (FBefore.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", FBefore);
}

TPrivateSessionBus::TPrivateSessionBus() {
    FDaemon.setProcessChannelMode(QProcess::SeparateChannels);
    FDaemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--print-address"),
                   QStringLiteral("--nofork")});
    // The address is the daemon's first line, written once it listens.
    while (FDaemon.state() != QProcess::NotRunning && !FDaemon.canReadLine())
        FDaemon.waitForReadyRead(1000);
    // If the daemon exits before printing, no line is read and FAddress ends up empty.
    FAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
    FNamed.emplace(FAddress);
}

TPrivateSessionBus::~TPrivateSessionBus() {
    FNamed.reset();
    FDaemon.terminate();
    FDaemon.waitForFinished();
}

TNotificationServer::TNotificationServer(const QString& AAddress)
    : FBus(QDBusConnection::connectToBus(AAddress, kConnection)) {
    // The service name is requested only if the object was exported. ExportAllSlots puts Notify
    // and GetCapabilities on the bus, while Click and Close, which are not slots, stay local.
    FRegistered =
        FBus.registerObject(kPath, this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
        FBus.registerService(kService);
}

TNotificationServer::~TNotificationServer() {
    FBus.unregisterService(kService);
    FBus.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(kConnection);
}

uint TNotificationServer::Notify(const QString& AApp, uint, const QString&, const QString& ASummary,
                                 const QString& ABody, const QStringList& AActions,
                                 const QVariantMap&, int) {
    // Ids are the count plus one, so they run 1, 2, 3 and are never 0. AReplaces is not consulted,
    // so every call adds a notice.
    FNotices.push_back({static_cast<uint>(FNotices.size() + 1), AApp, ASummary, ABody, AActions});
    return FNotices.back().Id;
}

QStringList TNotificationServer::GetCapabilities() {
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

void TNotificationServer::Click(uint AId, const QString& AAction) {
    emit ActionInvoked(AId, AAction);
}

void TNotificationServer::Close(uint AId) {
    emit NotificationClosed(AId, kDismissed);
}

} // namespace vesk::test
