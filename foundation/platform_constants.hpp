#pragma once
// Facts that only make sense on this platform, kept in one place so that another platform
// changes one file.
#include <string_view>

namespace platform {

// Executables carry no suffix on Linux.
inline constexpr std::string_view exe_suffix = "";

// Directory separator used when joining paths below the executable's directory.
inline constexpr wchar_t path_separator = L'/';

}  // namespace platform
