#include "core/pool/brDebuger_Unt.h"

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

namespace vesk {

namespace {

std::atomic<bool> gEnabled{true};

// Whether a listener was found, and when to look again. Looking for a listener is a connect()
// on the abstract socket (and, when that succeeds, asking the kernel who bound it), done at most
// once a second so that an unheard Print stays cheap.
std::atomic<bool> gListening{false};
std::atomic<std::int64_t> gNextProbe{0};
std::mutex gSocketLock;
int gSocket = -1;

// The channel's abstract address: a NUL, then the name.
const std::string& AbstractName() {
    static const std::string name = '\0' + TbrDebuger::ChannelName();
    return name;
}

sockaddr_un ChannelAddress(socklen_t& Length) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& name = AbstractName();
    std::memcpy(addr.sun_path, name.data(), name.size());
    Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    return addr;
}

// One unix_diag answer: the socket's user when its name is Name.
std::optional<uid_t> OwnerIfNamed(const char* Message, size_t Length, std::string_view Name) {
    std::optional<uid_t> uid;
    bool named = false;
    for (size_t at = NLMSG_ALIGN(sizeof(unix_diag_msg)); at + sizeof(nlattr) <= Length;) {
        nlattr attr{};
        std::memcpy(&attr, Message + at, sizeof attr);
        if (attr.nla_len < sizeof attr || attr.nla_len > Length - at)
            break;
        const std::string_view value(Message + at + sizeof attr, attr.nla_len - sizeof attr);
        if (attr.nla_type == UNIX_DIAG_NAME) {
            named = value == Name;
        } else if (attr.nla_type == UNIX_DIAG_UID && value.size() == sizeof(std::uint32_t)) {
            std::uint32_t id = 0;
            std::memcpy(&id, value.data(), sizeof id);
            uid = id;
        }
        at += NLA_ALIGN(attr.nla_len);
    }
    return named ? uid : std::nullopt;
}

// The user who bound the abstract address Name, as the kernel's socket diagnostics tell;
// nothing when no socket holds the name or the kernel does not answer.
std::optional<uid_t> AbstractSocketOwner(std::string_view Name) {
    const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0)
        return std::nullopt;
    struct {
        nlmsghdr Header;
        unix_diag_req Request;
    } query{};
    query.Header.nlmsg_len = sizeof query;
    query.Header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    query.Request.sdiag_family = AF_UNIX;
    query.Request.udiag_states = ~0U;
    query.Request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;
    std::optional<uid_t> owner;
    bool done = ::send(diag, &query, sizeof query, 0) != static_cast<ssize_t>(sizeof query);
    alignas(nlmsghdr) char buffer[32768];
    while (!done && !owner) {
        const ssize_t got = ::recv(diag, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        const auto size = static_cast<size_t>(got);
        for (size_t at = 0; !done && !owner && at + sizeof(nlmsghdr) <= size;) {
            nlmsghdr header{};
            std::memcpy(&header, buffer + at, sizeof header);
            if (header.nlmsg_len < sizeof header || header.nlmsg_len > size - at ||
                header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
                done = true;
            } else {
                owner =
                    OwnerIfNamed(buffer + at + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN, Name);
            }
            at += NLMSG_ALIGN(header.nlmsg_len);
        }
    }
    ::close(diag);
    return owner;
}

// Caller holds gSocketLock.
bool Connect() {
    if (gSocket < 0)
        gSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (gSocket < 0)
        return false;
    socklen_t length = 0;
    const sockaddr_un addr = ChannelAddress(length);
    // Any local user can bind an abstract name first; only a listener of this user may read
    // this user's traces.
    return ::connect(gSocket, reinterpret_cast<const sockaddr*>(&addr), length) == 0 &&
           AbstractSocketOwner(AbstractName()) == ::geteuid();
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::string TbrDebuger::ChannelName() {
    return "vesk-trace-" + std::to_string(::geteuid());
}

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
