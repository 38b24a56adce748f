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

namespace platform {

// The update server: the updater's manifests and the client's download of the updater come
// from here. A reserved test domain until a real deployment names its own host.
inline constexpr std::string_view update_server = "https://update.skivora.test";

// The updater program's file name beside the client (plus exe_suffix).
inline constexpr std::string_view updater_program = "update";

}  // namespace platform
