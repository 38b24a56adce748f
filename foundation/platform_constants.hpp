#pragma once
// Facts that only make sense on this platform, kept in one place so that another platform
// changes one file.
#include <string>
#include <string_view>

namespace platform {

// Executables carry no suffix on Linux.
inline constexpr std::string_view exe_suffix = "";

// A program's file name on this platform: its base name and the executable suffix.
inline std::string program_file_name(std::string_view base) {
    std::string name(base);
    name += exe_suffix;
    return name;
}

// Directory separator used when joining paths below the executable's directory.
inline constexpr wchar_t path_separator = L'/';

// Read-only store of HKEY_LOCAL_MACHINE values, in the Windows ".reg" text format.
inline constexpr std::string_view registry_file_path = "/etc/skivora/hklm.reg";

// systemd-logind's records of the login sessions: the desktop user owns the active graphical one.
inline constexpr std::string_view login_records_folder = "/run/systemd/sessions";

// ELF section that carries the build's version stamp ("1, 0, 1, 0").
inline constexpr std::string_view version_section = ".skivora_version";

}  // namespace platform

namespace platform {

// The updater program's file name beside the client (plus exe_suffix).
inline constexpr std::string_view updater_program = "update";

// The streaming player's program file name, plus exe_suffix ("Varnel.exe" on Windows).
inline constexpr std::string_view player_program = "Varnel";

// The netbar client's game pre-launcher, found in the install directory the registry names.
inline constexpr std::string_view netbar_prerun_program = "prerun";

// The fixed fallback game launcher, used when the netbar client is not installed.
inline constexpr std::string_view fallback_launcher_dir = "/opt/brenclient64";
inline constexpr std::string_view fallback_launcher_program = "brenmenu64";

// The browser started when the desktop cannot open a URL ("Internet Explorer\iexplore.exe"
// under Program Files on Windows); Debian's alternative for the system's web browser.
inline constexpr std::string_view fallback_browser = "/usr/bin/x-www-browser";

// The client shell's program file name ("skivora.exe" on Windows), which the updater restarts.
inline constexpr std::string_view client_program = "skivora";

// The desktop's "open" of a URL (ShellExecuteW with "open" on Windows).
inline constexpr std::string_view desktop_opener = "/usr/bin/xdg-open";

}  // namespace platform

namespace platform {

// The browser the client's pages run in (Debian's package "chromium").
inline constexpr std::string_view chromium_executable = "/usr/bin/chromium";

// Shared memory holding the main page window's handle in its first four bytes: the main frame
// publishes it and a second client start reads it to bring the running client forward.
inline constexpr std::string_view main_window_mapping = "ostrani_cli_mapfile";

}  // namespace platform
