#pragma once
// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT") for Date, Last-Modified and If-Modified-Since.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::server {

std::string format_http_date(std::time_t when);

// The preferred form and the two obsolete ones (RFC 850 and asctime); none for anything else.
std::optional<std::time_t> parse_http_date(std::string_view text);

}  // namespace tovik::server
