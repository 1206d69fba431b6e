#pragma once
// A private session bus (dbus-daemon started for the test) and a stand-in freedesktop
// notification service on it, which records each Notify and lets the test click a notice.

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace vesk::test {

// DBUS_SESSION_BUS_ADDRESS set to AAddress while the object lives.
class TSessionBusAddress {
public:
    explicit TSessionBusAddress(const QString& AAddress);
    ~TSessionBusAddress();
    TSessionBusAddress(const TSessionBusAddress&) = delete;
    TSessionBusAddress& operator=(const TSessionBusAddress&) = delete;

private:
    const QByteArray FBefore;
};

// dbus-daemon --session on its own socket, named by DBUS_SESSION_BUS_ADDRESS while the object
// lives.
class TPrivateSessionBus {
public:
    TPrivateSessionBus();
    ~TPrivateSessionBus();
    TPrivateSessionBus(const TPrivateSessionBus&) = delete;
    TPrivateSessionBus& operator=(const TPrivateSessionBus&) = delete;

    const QString& Address() const { return FAddress; }

private:
    QProcess FDaemon;
    QString FAddress;
    std::optional<TSessionBusAddress> FNamed;
};

class TNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct TNotice {
        uint Id = 0;
        QString App;
        QString Summary;
        QString Body;
        QStringList Actions;
    };

    // Owns the service's name on the bus at AAddress until it goes.
    explicit TNotificationServer(const QString& AAddress);
    ~TNotificationServer() override;

    bool Registered() const { return FRegistered; }
    const std::vector<TNotice>& Notices() const { return FNotices; }
    // The user clicks the notice AId (its default action), or AAction of it.
    void Click(uint AId, const QString& AAction = QStringLiteral("default"));
    // The notice AId goes away unclicked.
    void Close(uint AId);

public slots:
    uint Notify(const QString& AApp, uint AReplaces, const QString& AIcon, const QString& ASummary,
                const QString& ABody, const QStringList& AActions, const QVariantMap& AHints,
                int ATimeout);
    QStringList GetCapabilities();

signals:
    void ActionInvoked(uint AId, const QString& AAction);
    void NotificationClosed(uint AId, uint AReason);

private:
    QDBusConnection FBus;
    bool FRegistered = false;
    std::vector<TNotice> FNotices;
};

} // namespace vesk::test
