#pragma once
// One running instance per user: the running program listens on a local socket named after its
// main window's caption; a second start of the same user connects to it and asks it to bring its
// window to the front, then ends. The socket lives in the user's private runtime folder
// ($XDG_RUNTIME_DIR) or, without one, in the abstract namespace under a name that carries the
// user id; both ends talk only to a peer of the same user.

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QWidget>

namespace vesk {

// Where the instance of this user listens for Caption: $XDG_RUNTIME_DIR/<Caption> when that
// folder is the user's own and closed to others, else the abstract name "<Caption>-<uid>".
struct TInstanceAddress {
    QString Name;
    bool Abstract = false;
};
TInstanceAddress InstanceAddress(const QString& Caption);

// Asks the running instance of this user that listens for Caption to restore and activate its
// window. False when none answers.
bool ActivateRunningInstance(const QString& Caption);

// Listens for Caption for the lifetime of the object; every request of the same user restores
// the window (also from minimized), makes it the active window and raises it. A socket that
// answers is never taken over: when another instance listens there already, this one does not
// listen.
class TInstanceServer : public QObject {
    Q_OBJECT
public:
    TInstanceServer(const QString& Caption, QWidget& Window);
    bool Listening() const { return FServer.isListening(); }

private:
    void Serve(QLocalSocket* Client);
    void Activate();

    QLocalServer FServer;
    QWidget& FWindow;
};

} // namespace vesk
