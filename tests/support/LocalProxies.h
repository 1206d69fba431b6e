#pragma once
// Real proxy servers on 127.0.0.1, on a free port, serving each client connection on a thread of
// its own: a forwarding HTTP proxy (also tunnelling CONNECT) and a SOCKS5 proxy. Each records
// what passed through it, so a test can check how a client spread its requests over several
// proxies and which credentials arrived. UnusedPort() gives the address of a dead proxy.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vesk::test {

// What both proxies share: the listening socket, the threads, the records.
class LocalProxy {
public:
    LocalProxy(const LocalProxy&) = delete;
    LocalProxy& operator=(const LocalProxy&) = delete;
    virtual ~LocalProxy();

    int Port() const { return FPort; }
    // "http://127.0.0.1:<port>" or "socks5://127.0.0.1:<port>".
    virtual std::string Url() const = 0;

    // Requests (HTTP) or connections (SOCKS5) passed on to their target after authentication,
    // whether or not the target answered.
    int Requests();
    // Their targets in order: the absolute URL of a forwarded request, "host:port" of a tunnel.
    std::vector<std::string> Targets();
    // Every "user:password" received, decoded, also the rejected ones.
    std::vector<std::string> AuthSeen();

    // Closes every connection and waits for the threads; the port refuses connections after.
    void Stop();

    // A port of 127.0.0.1 with nothing listening on it.
    static int UnusedPort();

protected:
    // Listening when the constructor returns; an empty User means no authentication.
    LocalProxy(std::string User, std::string Password);
    // Serves one client connection (non-blocking) until it ends or the proxy stops.
    virtual void Serve(int Client) = 0;
    // Called last by each derived constructor: Serve must not run before the object is complete.
    void Start();

    // Adds a target passed on.
    void Record(const std::string& Target);
    // Adds credentials received; true when they match the configured ones.
    bool CheckAuth(const std::string& User, const std::string& Password);
    bool AuthRequired() const { return !FUser.empty(); }
    // Set by Stop: every wait of Serve gives up soon after.
    const std::atomic<bool>& StopFlag() const { return FStopping; }

private:
    void AcceptLoop();

    const std::string FUser;
    const std::string FPassword;
    int FListener = -1;
    int FPort = 0;
    std::atomic<bool> FStopping = false;
    std::thread FAcceptThread;
    std::mutex FLock;
    std::vector<std::thread> FClients;
    std::vector<std::string> FTargets;
    std::vector<std::string> FAuth;
};

// Forwards requests for plain http:// URLs (absolute-form request line), one at a time per
// client connection, keeping that connection alive; every request gets an upstream connection
// of its own and its answer is sent on with a Content-Length. CONNECT opens a tunnel. With a
// user, requests without the matching Basic Proxy-Authorization get 407, or with ARefuseWith401
// a 401 and a WWW-Authenticate header, as some proxies (tinyproxy) answer.
class LocalHttpProxy : public LocalProxy {
public:
    LocalHttpProxy() : LocalHttpProxy({}, {}) {}
    LocalHttpProxy(std::string User, std::string Password, bool ARefuseWith401 = false);
    ~LocalHttpProxy() override;

    std::string Url() const override;

protected:
    void Serve(int Client) override;

private:
    const bool FRefuseWith401;
};

// SOCKS5 CONNECT to IPv4 addresses and domain names; with a user, only username/password
// authentication is offered, otherwise no authentication.
class LocalSocks5Proxy : public LocalProxy {
public:
    LocalSocks5Proxy() : LocalSocks5Proxy({}, {}) {}
    LocalSocks5Proxy(std::string User, std::string Password);
    ~LocalSocks5Proxy() override;

    std::string Url() const override;

protected:
    void Serve(int Client) override;
};

} // namespace vesk::test
