#pragma once
// The trace channel. Texts go out as datagrams to the abstract Unix socket "vesk-trace" when a
// listener has bound it; with nobody listening a Print costs an atomic load and a clock read.
//
// To listen:   socat -u ABSTRACT-RECV:vesk-trace -
// (or any program that binds a SOCK_DGRAM socket to the abstract address "\0vesk-trace").

#include <string>

namespace vesk {

class TbrDebuger {
public:
    static void Print(const std::string& s);
    // The module-wide switch; on from the start, and nothing in the system turns it off.
    static void SetEnabled(bool Value);
    // The abstract socket name that listeners bind (without the leading NUL).
    static constexpr const char* kChannelName = "vesk-trace";
};

} // namespace vesk
