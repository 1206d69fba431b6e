#include "gui/SingleInstance.h"

#include <QLocalSocket>

namespace vesk {
namespace {

constexpr int kConnectTimeoutMs = 1000;

} // namespace

bool ActivateRunningInstance(const QString& ServerName) {
    QLocalSocket socket;
    socket.connectToServer(ServerName);
    if (!socket.waitForConnected(kConnectTimeoutMs))
        return false;
    // The connection itself is the request; nothing is sent.
    socket.disconnectFromServer();
    return true;
}

TInstanceServer::TInstanceServer(const QString& ServerName, QWidget& Window) : FWindow(Window) {
    // Only the user may connect: nobody else can pull this window to the front.
    FServer.setSocketOptions(QLocalServer::UserAccessOption);
    if (!FServer.listen(ServerName)) {
        // A socket file left behind by an instance that did not end cleanly: the caller has
        // already found that nothing answers on it.
        QLocalServer::removeServer(ServerName);
        FServer.listen(ServerName);
    }
    connect(&FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = FServer.nextPendingConnection()) {
            client->disconnectFromServer();
            client->deleteLater();
            Activate();
        }
    });
}

void TInstanceServer::Activate() {
    FWindow.showNormal();
    FWindow.raise();
    FWindow.activateWindow();
}

} // namespace vesk
