// The hand-over to a running instance on real local sockets: where the running instance
// listens, that a socket which answers is never taken over while a stale one is, and that only
// the same user is heard.

#include "GuiTest.h"

#include "gui/SingleInstance.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QWidget>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>

namespace vesk::test {
namespace {

enum TRuntimeFolder { rfNone, rfPrivate, rfOpenToOthers, rfRelative };

class SingleInstanceTest : public QObject {
    Q_OBJECT

private:
    const QString FCaption =
        QStringLiteral("vesk-instance-test-") + QString::number(QCoreApplication::applicationPid());
    bool FHadRuntime = false;
    QByteArray FRuntime;
    TempDir FDir;

    // Points XDG_RUNTIME_DIR at a folder of the given kind; returns it (empty for rfNone).
    QString UseRuntimeFolder(TRuntimeFolder Kind) {
        QString folder = QString::fromStdString(FDir.Path()) + QStringLiteral("runtime");
        std::filesystem::create_directory(folder.toStdString());
        std::filesystem::permissions(folder.toStdString(), Kind == rfOpenToOthers
                                                               ? std::filesystem::perms(0755)
                                                               : std::filesystem::perms(0700));
        if (Kind == rfNone) {
            qunsetenv("XDG_RUNTIME_DIR");
            return {};
        }
        if (Kind == rfRelative)
            folder = QDir::current().relativeFilePath(folder);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
        return folder;
    }

    static bool Minimize(QWidget& Window) {
        Window.show();
        Window.showMinimized();
        return QTest::qWaitFor([&Window] { return Window.isMinimized(); });
    }

private slots:
    void init() {
        FHadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        FRuntime = qgetenv("XDG_RUNTIME_DIR");
    }

    void cleanup() {
        if (FHadRuntime)
            qputenv("XDG_RUNTIME_DIR", FRuntime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(FDir.Path() + "runtime");
    }

    // The socket is a file in the user's own runtime folder, not in the shared /tmp.
    void socketFileInTheRuntimeFolder() {
        const QString folder = UseRuntimeFolder(rfPrivate);
        QWidget window;
        QVERIFY(Minimize(window));
        TInstanceServer server(FCaption, window);
        QVERIFY(server.Listening());
        const QString path = folder + QLatin1Char('/') + FCaption;
        QCOMPARE(InstanceAddress(FCaption).Name, path);
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode));
        QVERIFY(!QFile::exists(QDir::tempPath() + QLatin1Char('/') + FCaption));
        QVERIFY(ActivateRunningInstance(FCaption));
        QVERIFY(QTest::qWaitFor([&window] { return !window.isMinimized(); }));
    }

    // Without a runtime folder that is the user's alone, the name goes to the abstract namespace
    // with the user id in it, and no file is made anywhere.
    void abstractNameWithoutAPrivateRuntimeFolder_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("no runtime folder") << int(rfNone);
        QTest::newRow("open to others") << int(rfOpenToOthers);
        QTest::newRow("relative path") << int(rfRelative);
    }
    void abstractNameWithoutAPrivateRuntimeFolder() {
        QFETCH(int, kind);
        UseRuntimeFolder(TRuntimeFolder(kind));
        QWidget window;
        QVERIFY(Minimize(window));
        TInstanceServer server(FCaption, window);
        QVERIFY(server.Listening());
        const TInstanceAddress address = InstanceAddress(FCaption);
        QVERIFY(address.Abstract);
        QCOMPARE(address.Name, FCaption + QLatin1Char('-') + QString::number(::geteuid()));
        QFile sockets(QStringLiteral("/proc/net/unix"));
        QVERIFY(sockets.open(QIODevice::ReadOnly));
        QVERIFY(sockets.readAll().contains(" @" + address.Name.toUtf8() + "\n"));
        QVERIFY(std::filesystem::is_empty(FDir.Path() + "runtime"));
        QVERIFY(!QFile::exists(QDir::tempPath() + QLatin1Char('/') + FCaption));
        QVERIFY(ActivateRunningInstance(FCaption));
        QVERIFY(QTest::qWaitFor([&window] { return !window.isMinimized(); }));
    }

    // A second server for the same caption while the first runs (a copy started under another
    // file name passes the process count) leaves the first one's socket alone.
    void answeringSocketIsNeverTakenOver_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("runtime folder") << int(rfPrivate);
        QTest::newRow("abstract namespace") << int(rfNone);
    }
    void answeringSocketIsNeverTakenOver() {
        QFETCH(int, kind);
        UseRuntimeFolder(TRuntimeFolder(kind));
        QWidget running;
        QWidget late;
        QVERIFY(Minimize(running));
        QVERIFY(Minimize(late));
        TInstanceServer first(FCaption, running);
        QVERIFY(first.Listening());
        TInstanceServer second(FCaption, late);
        QVERIFY(!second.Listening());
        QVERIFY(ActivateRunningInstance(FCaption));
        QVERIFY(QTest::qWaitFor([&running] { return !running.isMinimized(); }));
        QVERIFY(late.isMinimized());
    }

    // A socket file that nothing answers on is what an instance that did not end cleanly leaves.
    void staleSocketFileIsReplaced() {
        const QString folder = UseRuntimeFolder(rfPrivate);
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + FCaption);
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
        QVERIFY(::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
        ::close(stale);
        QVERIFY(QFile::exists(QFile::decodeName(path)));

        QWidget window;
        QVERIFY(Minimize(window));
        TInstanceServer server(FCaption, window);
        QVERIFY(server.Listening());
        QVERIFY(ActivateRunningInstance(FCaption));
        QVERIFY(QTest::qWaitFor([&window] { return !window.isMinimized(); }));
    }

    // Anybody can connect to an abstract name: a request from another user's process is not
    // served, the same request from the user's own process is.
    void onlyTheSameUserIsHeard_data() {
        QTest::addColumn<bool>("otherUser");
        QTest::newRow("same user") << false;
        QTest::newRow("other user") << true;
    }
    void onlyTheSameUserIsHeard() {
        QFETCH(bool, otherUser);
        if (otherUser && ::geteuid() != 0)
            QSKIP("a process of another user needs root");
        UseRuntimeFolder(rfNone);
        QWidget window;
        QVERIFY(Minimize(window));
        TInstanceServer server(FCaption, window);
        QVERIFY(server.Listening());

        const QByteArray name = InstanceAddress(FCaption).Name.toUtf8();
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path + 1, name.constData(), static_cast<size_t>(name.size()));
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        constexpr uid_t kOtherUser = 61002;
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (otherUser && (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 ||
                              ::setuid(kOtherUser) != 0))
                ::_exit(2);
            const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(client, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
                ::send(client, "activate", 8, MSG_NOSIGNAL) != 8)
                ::_exit(3);
            // Ends when the instance has dealt with the request and closed the connection.
            char byte = 0;
            while (::read(client, &byte, 1) > 0) {
            }
            ::_exit(0);
        }
        int status = -1;
        QVERIFY(QTest::qWaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QCOMPARE(window.isMinimized(), otherUser);
    }
};

} // namespace

VESK_GUI_TEST(SingleInstanceTest);

} // namespace vesk::test

#include "SingleInstanceTest.moc"
