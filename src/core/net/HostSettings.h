#pragma once
// How politely one service host is asked: the least spacing between two requests to it, how
// often a query that failed for a passing reason is tried again, how long it rests after
// refusing the client, and the request headers it gets. A host without settings is asked as
// fast as the workers go, once, with the built-in headers.

#include "core/net/HttpClient.h"

#include <string>

namespace vesk {

struct THostSettings {
    // The host name, in small letters ("www.baidu.com").
    std::string Name;
    // Least spacing between two requests to the host (through one proxy), ms.
    int Interval = 0;
    // A random extra of up to this many ms is added to each spacing.
    int Jitter = 0;
    // How often a query that failed for a transient reason (EHttpError::Transient) or was
    // blocked is tried again.
    int Retries = 0;
    // After a block page, the host rests this many seconds (through that proxy).
    int Cooldown = 0;
    TRequestHeaders Headers;
};

} // namespace vesk
