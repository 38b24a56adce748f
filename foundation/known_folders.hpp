#pragma once
// The user's and the system's well-known folders: the XDG user folders for Desktop and
// Documents, /opt/ for programs, /usr/lib/ as the system folder.
#include <filesystem>
#include <string>
#include <string_view>

namespace tovik {

// The user's desktop folder, without a trailing separator.
std::wstring desktop_folder();

// The user's Documents folder, without a trailing separator; created when create is set and
// it is missing.
std::wstring documents_folder(bool create = false);

// Where programs are installed, with a trailing separator.
std::wstring program_files_folder();

// The system's library folder, with a trailing separator.
std::wstring system_folder();

// The XDG user folder named by key ("XDG_DESKTOP_DIR") in the user-dirs.dirs file below
// config_home, with "$HOME" replaced by home; home/fallback when the file does not name it.
std::filesystem::path xdg_user_folder(std::string_view key, std::string_view fallback,
                                      const std::filesystem::path& config_home,
                                      const std::filesystem::path& home);

}  // namespace tovik
