#include "gui/SingleInstance.h"

#include "gui/MessageBoxes.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace vesk {
namespace {

constexpr int kConnectTimeoutMs = 1000;

// What a second start sends. A connection without it (a starting instance looking whether the
// socket still answers) asks for nothing.
constexpr char kActivateRequest[] = "activate";

bool Connect(QLocalSocket& Socket, const TInstanceAddress& Address) {
    if (Address.Abstract)
        Socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    Socket.connectToServer(Address.Name);
    return Socket.waitForConnected(kConnectTimeoutMs);
}

// An abstract name has no permissions: anybody on the machine can bind or connect to it.
bool PeerIsThisUser(const QLocalSocket& Socket) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(static_cast<int>(Socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                        &length) == 0 &&
           peer.uid == ::geteuid();
}

} // namespace

TInstanceAddress InstanceAddress(const QString& Caption) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime.startsWith('/') && ::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return {QFile::decodeName(runtime) + QLatin1Char('/') + Caption, false};
    return {Caption + QLatin1Char('-') + QString::number(::geteuid()), true};
}

std::optional<QString> ActivateRunningInstance(const QString& Caption) {
    QLocalSocket socket;
    if (!Connect(socket, InstanceAddress(Caption)) || !PeerIsThisUser(socket))
        return std::nullopt;
    socket.write(kActivateRequest);
    if (!socket.waitForBytesWritten(kConnectTimeoutMs))
        return std::nullopt;
    // The folder comes as one line, then the running instance hangs up; an older one hangs up
    // without a word.
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(kConnectTimeoutMs))
        answer += socket.readAll();
    answer += socket.readAll();
    socket.disconnectFromServer();
    return answer.endsWith('\n') ? QString::fromUtf8(answer.chopped(1)) : QString();
}

void ShowRunningFolder(const QString& ARunningFolder, const QString& AThisFolder,
                       QWidget* AParent) {
    if (!ARunningFolder.isEmpty() && QDir(ARunningFolder) != QDir(AThisFolder))
        ShowInformation(AParent,
                        QStringLiteral("Vesk 已经在运行，已把它的窗口移到前面。它使用的程序文件夹是"
                                       "：\n%1\n\n这次从 %2 启动的程序没有打开。")
                            .arg(QDir::toNativeSeparators(ARunningFolder),
                                 QDir::toNativeSeparators(AThisFolder)));
}

TInstanceServer::TInstanceServer(const QString& Caption, QWidget& Window, QString AFolder)
    : FWindow(Window), FFolder(std::move(AFolder)) {
    const TInstanceAddress address = InstanceAddress(Caption);
    // No UserAccessOption: with it Qt binds in a folder of its own and renames the socket over
    // the name, replacing the socket of an instance that runs. The runtime folder is closed to
    // other users already, and in the abstract namespace the peer is checked.
    if (address.Abstract)
        FServer.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!FServer.listen(address.Name) && !address.Abstract &&
        FServer.serverError() == QAbstractSocket::AddressInUseError) {
        QLocalSocket probe;
        // A socket file that nothing answers on was left behind by an instance that did not
        // end cleanly.
        if (!Connect(probe, address)) {
            QLocalServer::removeServer(address.Name);
            FServer.listen(address.Name);
        }
    }
    connect(&FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = FServer.nextPendingConnection())
            Serve(client);
    });
}

void TInstanceServer::Serve(QLocalSocket* Client) {
    connect(Client, &QLocalSocket::disconnected, Client, &QObject::deleteLater);
    if (!PeerIsThisUser(*Client)) {
        Client->abort();
        Client->deleteLater();
        return;
    }
    const auto read = [this, Client] {
        if (Client->readAll().isEmpty())
            return;
        Client->write(FFolder.toUtf8() + '\n');
        Client->disconnectFromServer();
        BringToFront(FWindow);
    };
    connect(Client, &QLocalSocket::readyRead, this, read);
    read(); // the request may have come with the connection
}

void BringToFront(QWidget& AWindow) {
    AWindow.setWindowState(AWindow.windowState() & ~Qt::WindowMinimized);
    AWindow.show();
    AWindow.raise();
    AWindow.activateWindow();
}

} // namespace vesk
