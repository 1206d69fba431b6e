#pragma once
// One running instance per user session: the running program listens on a local socket named
// after its main window's caption; a second start connects to it and asks it to bring its window
// to the front, then ends.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QWidget>

namespace vesk {

// Asks the running instance listening on ServerName to restore and activate its window. False
// when nothing listens there.
bool ActivateRunningInstance(const QString& ServerName);

// Listens on ServerName for the lifetime of the object; every connection restores the window
// (also from minimized), makes it the active window and raises it.
class TInstanceServer : public QObject {
    Q_OBJECT
public:
    TInstanceServer(const QString& ServerName, QWidget& Window);
    bool Listening() const { return FServer.isListening(); }

private:
    void Activate();

    QLocalServer FServer;
    QWidget& FWindow;
};

} // namespace vesk
