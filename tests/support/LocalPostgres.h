#pragma once
// A private PostgreSQL server for the tests: a fresh cluster in a temporary folder, on a free
// port of 127.0.0.1, with one database "vesk" that the user "vesk" reaches without a password;
// stopped and removed with the object. The server refuses to run as root, so under root it runs
// as the user nobody. Without the server binaries (Debian's postgresql package) nothing starts:
// Available() is false and Why() says so, for a test to skip with that message.

#include "support/TempDir.h"

#include <string>

namespace vesk::test {

class LocalPostgres {
public:
    LocalPostgres();
    LocalPostgres(const LocalPostgres&) = delete;
    LocalPostgres& operator=(const LocalPostgres&) = delete;
    ~LocalPostgres();

    bool Available() const { return FStarted; }
    const std::string& Why() const { return FWhy; }
    // "postgresql://vesk@127.0.0.1:PORT/vesk" (or another database of the server).
    std::string Url(const std::string& ADatabase = "vesk") const;
    int Port() const { return FPort; }
    // Stops the server as an administrator's restart does ("pg_ctl stop -m fast": every
    // connection is ended), and starts it again on the same port; false, with the reason in
    // Why(), when that fails.
    bool Stop();
    bool Start();

private:
    // Runs a server program with its arguments as the server's user; false, with the output
    // in Why(), when it fails.
    bool Run(const std::string& AProgram, const std::string& AArguments);

    TempDir FDir;
    std::string FBin;  // the folder of initdb, pg_ctl, psql
    std::string FData; // the cluster
    std::string FAs;   // "setpriv ..." under root, else empty
    int FPort = 0;
    bool FStarted = false;
    std::string FWhy;
};

} // namespace vesk::test
