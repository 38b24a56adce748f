#pragma once
// The updater's downloads: a GET that is tried up to three times before its error counts.
#include <string>

#include "net/http_client.hpp"

namespace http {

inline constexpr int fetch_attempts = 3;
inline constexpr int fetch_timeout_ms = 60000;

// The body of the first attempt that succeeds; the third attempt's error otherwise.
bytes_t fetch_with_retry(const std::wstring& url);

}  // namespace http
