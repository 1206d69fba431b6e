#pragma once
// The private PostgreSQL server the store tests of one test program share: starting one takes
// seconds.

#include "core/sql/PgConnection.h"
#include "support/LocalPostgres.h"

#include <string>

namespace vesk::test {

inline LocalPostgres& Server() {
    static LocalPostgres server;
    return server;
}

// An empty database on the server: every table of an earlier test dropped.
inline std::string FreshPostgres() {
    TPgConnection connection(Server().Url());
    connection.Exec("DROP SCHEMA public CASCADE");
    connection.Exec("CREATE SCHEMA public");
    return Server().Url();
}

} // namespace vesk::test
