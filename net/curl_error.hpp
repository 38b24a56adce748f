#pragma once
// The transfer library's failures expressed as the client's error codes.
#include <curl/curl.h>

#include <cstdint>

namespace http {

std::int32_t error_code_for(CURLcode failure);

}  // namespace http
