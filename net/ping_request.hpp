#pragma once
// The parameters of the ping commands: {"ips": [addresses], "tryCnts": attempts}.
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace net {

// A page cannot hold the ping queue for longer than this many attempts per address.
inline constexpr int max_ping_tries = 100;

struct ping_request_t {
    std::set<std::string> ips;  // duplicates gone, ascending byte order
    int tries = 1;
};

// Nothing when the text is not JSON. "tryCnts" 0 or absent gives 1 attempt, a value that
// is not an integer gives 2; non-string entries of "ips" are skipped.
std::optional<ping_request_t> parse_ping_request(std::string_view params);

}  // namespace net
