#pragma once
// A port on 127.0.0.1 whose connections the kernel completes and nobody ever reads: a hung
// server, or a firewall that drops what follows the handshake.

namespace vesk::test {

class TSilentServer {
public:
    // Throws std::runtime_error when no port can be had.
    TSilentServer();
    TSilentServer(const TSilentServer&) = delete;
    TSilentServer& operator=(const TSilentServer&) = delete;
    ~TSilentServer();

    int Port() const { return FPort; }

private:
    int FSocket = -1;
    int FPort = 0;
};

} // namespace vesk::test
