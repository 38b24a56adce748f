#pragma once
// The Content-Type of a served file, chosen by its extension.
#include <string_view>

namespace tovik::server {

inline constexpr std::string_view default_content_type = "application/octet-stream";

// The extension includes its dot (".html") and is matched without regard to case.
std::string_view content_type_for(std::string_view extension);

}  // namespace tovik::server
