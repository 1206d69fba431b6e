/*
 * Makes a throwaway PostgreSQL cluster. It finds the newest installed server binaries, runs initdb
 * in a temporary folder, starts the server with pg_ctl on a loopback port and creates the database
 * vesk with psql. Each program runs through Run, which puts FAs in front and keeps the output of a
 * failure in FWhy. Any failed step leaves FStarted false.
 */
#include "support/LocalPostgres.h"

#include "support/LocalProxies.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vesk::test {

namespace {

// The newest installed server's programs, or empty.
std::string ServerBin() {
    namespace fs = std::filesystem;
    // With the error_code, a missing /usr/lib/postgresql gives an empty result instead of an
    // exception.
    std::error_code ec;
    std::string newest;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const fs::path bin = entry.path() / "bin";
        // Versions are compared as numbers: with folders 15 and 16, 16's bin is kept.
        if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") &&
            (newest.empty() || std::stoi(entry.path().filename().string()) >
                                   std::stoi(fs::path(newest).parent_path().filename().string())))
            newest = bin.string();
    }
    return newest;
}

} // namespace

LocalPostgres::LocalPostgres() : FBin(ServerBin()) {
    namespace fs = std::filesystem;
    if (FBin.empty()) {
        FWhy = "no PostgreSQL server is installed (apt-get install postgresql)";
        return;
    }
    FData = FDir.File("cluster");
    fs::create_directory(FData);
    if (::geteuid() == 0) {
        // The cluster belongs to nobody, who must also reach it through the temporary folder.
        fs::permissions(FDir.Path(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        if (::chown(FData.c_str(), 65534, 65534) != 0) {
            FWhy = "cannot hand " + FData + " to the user nobody";
            return;
        }
        FAs = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    // Trust authentication is why psql here and the URL from Url need no password.
    if (!Run("initdb", "-D '" + FData + "' -U vesk --auth=trust -E UTF8 --no-locale"))
        return;
    // Chosen before Start because the pg_ctl options contain the port.
    FPort = LocalProxy::UnusedPort();
    if (!Start())
        return;
    FStarted = true;
    if (!Run("psql", "-h 127.0.0.1 -p " + std::to_string(FPort) +
                         " -U vesk -d postgres -q -c 'CREATE DATABASE vesk'"))
        FStarted = false;
}

bool LocalPostgres::Start() {
    // -w -t 60 waits up to 60 seconds for the server to accept connections. -k puts its socket in
    // the cluster folder.
    return Run("pg_ctl", "-D '" + FData + "' -l '" + FData + "/server.log' -w -t 60 -o \"-p " +
                             std::to_string(FPort) + " -k '" + FData +
                             "' -c listen_addresses=127.0.0.1 -c fsync=off\" start");
}

bool LocalPostgres::Stop() {
    return Run("pg_ctl", "-D '" + FData + "' -m fast -w -t 60 stop");
}

LocalPostgres::~LocalPostgres() {
    // A remaining postmaster.pid means the server still runs; immediate mode ends it without
    // waiting for clients.
    if (!FData.empty() && std::filesystem::exists(FData + "/postmaster.pid"))
        Run("pg_ctl", "-D '" + FData + "' -m immediate -w stop");
}

std::string LocalPostgres::Url(const std::string& ADatabase) const {
    return "postgresql://vesk@127.0.0.1:" + std::to_string(FPort) + "/" + ADatabase;
}

bool LocalPostgres::Run(const std::string& AProgram, const std::string& AArguments) {
    const std::string output = FDir.File(AProgram + ".out");
    const std::string command =
        FAs + "'" + FBin + "/" + AProgram + "' " + AArguments + " > '" + output + "' 2>&1";
    // Nonzero on any failure, including a shell that could not start the program.
    if (std::system(command.c_str()) == 0)
        return true;
    std::error_code ec;
    // Without an output file, FWhy says "no output" instead of failing to read the file.
    FWhy = AProgram + " failed: " +
           (std::filesystem::exists(output, ec) ? ReadFile(output) : std::string("no output"));
    return false;
}

} // namespace vesk::test
