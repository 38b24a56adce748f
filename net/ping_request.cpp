/*
 * Parses the ping command's parameters with jsoncpp, clamping the attempt count and collecting the
 * string addresses into a sorted set.
 */
#include "net/ping_request.hpp"

#include <algorithm>

#include "foundation/json_text.hpp"

namespace net {

std::optional<ping_request_t> parse_ping_request(std::string_view params) {
    Json::Value root;
    if (!tovik::parse_json(params, root) || !root.isObject()) {
        return std::nullopt;
    }
    ping_request_t request;
    try {
        const int tries = root["tryCnts"].asInt();
        // An absent "tryCnts" reads as 0 through asInt and so gives 1 attempt, and 250 gives 100.
        request.tries = tries == 0 ? 1 : std::min(tries, max_ping_tries);
    } catch (const Json::Exception&) {
        request.tries = 2;
    }
    const Json::Value& ips = root["ips"];
    if (ips.isArray()) {
        for (const auto& ip : ips) {
            if (ip.isString()) {
                request.ips.insert(ip.asString());
            }
        }
    }
    return request;
}

}  // namespace net
