#pragma once
// The trace channel. Texts go out as datagrams to the user's own abstract Unix socket
// "vesk-trace-<uid>" when a listener of the same user has bound it; with nobody listening a
// Print costs an atomic load and a clock read. An abstract name carries no permissions, so the
// channel asks the kernel who bound it and sends nothing to another user's socket.
//
// To listen:   socat -u ABSTRACT-RECV:vesk-trace-$(id -u) -
// (or any program of the same user that binds a SOCK_DGRAM socket to the abstract address
// "\0vesk-trace-<uid>").

#include <string>

namespace vesk {

class TbrDebuger {
public:
    static void Print(const std::string& s);
    // The module-wide switch; on from the start, and nothing in the system turns it off.
    static void SetEnabled(bool Value);
    // The abstract socket name that listeners bind (without the leading NUL):
    // "vesk-trace-<effective user id>".
    static std::string ChannelName();
};

} // namespace vesk
