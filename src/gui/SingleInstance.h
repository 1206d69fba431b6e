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
#include <optional>

namespace vesk {

// Where the instance of this user listens for Caption: $XDG_RUNTIME_DIR/<Caption> when that
// folder is the user's own and closed to others, else the abstract name "<Caption>-<uid>".
struct TInstanceAddress {
    QString Name;
    bool Abstract = false;
};
TInstanceAddress InstanceAddress(const QString& Caption);

// Asks the running instance of this user that listens for Caption to bring its window to the
// front. Its program folder, as it answers; "" from a running copy too old to answer; nothing
// when none listens.
std::optional<QString> ActivateRunningInstance(const QString& Caption);

// Out of the task bar or the tray into the state AWindow had, maximised or not, at the size the
// user gave it, in front and active.
void BringToFront(QWidget& AWindow);

// After a second start brought the running window forward: when the running instance uses
// another program folder (ARunningFolder, as it answered) than this start's, AThisFolder, says
// so in a box with AParent; an unknown folder ("") says nothing.
void ShowRunningFolder(const QString& ARunningFolder, const QString& AThisFolder,
                       QWidget* AParent = nullptr);

// Listens for Caption for the lifetime of the object; every request of the same user brings the
// window to the front (from minimized to the normal or maximised state it had, its size kept),
// makes it the active window and answers with AFolder, the program folder. A socket that answers
// is never taken over: when another instance listens there already, this one does not listen.
class TInstanceServer : public QObject {
    Q_OBJECT
public:
    TInstanceServer(const QString& Caption, QWidget& Window, QString AFolder = {});
    bool Listening() const { return FServer.isListening(); }

private:
    void Serve(QLocalSocket* Client);

    QLocalServer FServer;
    QWidget& FWindow;
    const QString FFolder;
};

} // namespace vesk
