#pragma once
// The reachability probe over HTTP: OPTIONS /ping answered with 204, timed on a connection
// that the first exchange has set up.
#include <cstdint>
#include <string>

namespace net {

inline constexpr std::uint16_t http_ping_port = 13080;

// elapsed_ms: the time of the second exchange. False on any error or a status other than 204.
bool http_ping(const std::string& ip, int timeout_ms, std::int64_t& elapsed_ms,
               std::uint16_t port = http_ping_port);

}  // namespace net
