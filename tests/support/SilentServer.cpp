/*
 * Opens a TCP socket listening on the loopback address at a port the kernel picks, and never
 * accepts on it, so connections finish the handshake but nothing sent is ever read.
 */
#include "support/SilentServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vesk::test {

TSilentServer::TSilentServer() : FSocket(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FSocket < 0 ||
        ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FSocket, 8) != 0 ||
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (FSocket >= 0)
            ::close(FSocket);
        throw std::runtime_error("no port on 127.0.0.1 for a silent server");
    }
    // The address left port 0 for bind, so the kernel chose the port and getsockname reads it
    // back.
    FPort = ntohs(address.sin_port);
}

TSilentServer::~TSilentServer() {
    ::close(FSocket);
}

} // namespace vesk::test
