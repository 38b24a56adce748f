#pragma once
// Chromium's network error codes from the names the DevTools protocol reports.
#include <string_view>

namespace engine {

inline constexpr int net_error_aborted = -3;

// "net::ERR_CONNECTION_REFUSED" (or without the prefix) to -102; names not known here give
// ERR_FAILED (-2), and an empty text gives 0.
int net_error_code(std::string_view error_text);

}  // namespace engine
