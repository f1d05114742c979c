// The PostgreSQL backend of Connection (store/connection.h), on libpq.
//
// The URI ("postgresql://user:password@host:port/db?param=value", or
// "postgres://...") goes to libpq as it is; connect_timeout defaults to
// kConnectTimeout and the client encoding is UTF-8. Statements are
// prepared on the server once per text ('?' placeholders become $1, $2,
// ...) and executed with their values sent as text, typed by the server
// from where they stand. Results keep their kinds: integers, reals,
// timestamps and dates as dates, NULL as null, text as text.
//
// A server that goes away breaks the connection: the failure is reported
// as unavailable, and IsUsable notices a server that closed an idle
// connection (and pings one idle for kPoolPingAfterIdle), so that a pool
// reconnects once the server is back.
#pragma once

#include <memory>
#include <string>

#include "store/connection.h"

namespace ostrand::store {

// Connects. Throws DatabaseError (unavailable) naming the URI, its password
// hidden, with libpq's reason when the server cannot be reached, refuses
// the sign-in or has no such database.
std::unique_ptr<Connection> OpenPostgresql(const std::string& uri);

}  // namespace ostrand::store
