#include "core/pool/brDebuger_Unt.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace vesk {

namespace {

std::atomic<bool> gEnabled{true};

// Whether a listener was found, and when to look again. Looking for a listener is a connect()
// on the abstract socket, done at most once a second so that an unheard Print stays cheap.
std::atomic<bool> gListening{false};
std::atomic<std::int64_t> gNextProbe{0};
std::mutex gSocketLock;
int gSocket = -1;

sockaddr_un ChannelAddress(socklen_t& Length) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const size_t n = std::strlen(TbrDebuger::kChannelName);
    std::memcpy(addr.sun_path + 1, TbrDebuger::kChannelName, n); // sun_path[0] = 0: abstract
    Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
    return addr;
}

// Caller holds gSocketLock.
bool Connect() {
    if (gSocket < 0)
        gSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (gSocket < 0)
        return false;
    socklen_t length = 0;
    const sockaddr_un addr = ChannelAddress(length);
    return ::connect(gSocket, reinterpret_cast<const sockaddr*>(&addr), length) == 0;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void TbrDebuger::SetEnabled(bool Value) {
    gEnabled.store(Value);
}

void TbrDebuger::Print(const std::string& s) {
    if (!gEnabled.load(std::memory_order_relaxed))
        return;
    if (!gListening.load(std::memory_order_relaxed)) {
        const std::int64_t now = NowMs();
        if (now < gNextProbe.load(std::memory_order_relaxed))
            return;
        gNextProbe.store(now + 1000, std::memory_order_relaxed);
        std::lock_guard lock(gSocketLock);
        if (!Connect())
            return;
        gListening.store(true);
    }
    std::lock_guard lock(gSocketLock);
    if (::send(gSocket, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
        errno != EAGAIN && errno != EWOULDBLOCK) {
        // The listener went away: look for one again later.
        gListening.store(false);
    }
}

} // namespace vesk
