/*
 * Answers the well-known folder queries on Linux. The desktop and Documents folders come from the
 * XDG user-dirs.dirs file through xdg_user_folder, which is given the config and home folders read
 * from the environment. The program and system folders are fixed text.
 */
#include "foundation/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "foundation/text_conversion.hpp"
#include "foundation/whole_file.hpp"

namespace tovik {
namespace {

std::filesystem::path home_folder() {
    // An empty HOME counts as unset. The effective user's password entry is asked next, and "/" is
    // the last resort.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    const passwd* entry = getpwuid(geteuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

std::filesystem::path config_home() {
    // Only an absolute XDG_CONFIG_HOME is taken; otherwise home/.config is used.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        return config;
    }
    return home_folder() / ".config";
}

std::filesystem::path user_folder(std::string_view key, std::string_view fallback) {
    return xdg_user_folder(key, fallback, config_home(), home_folder());
}

}  // namespace

std::filesystem::path xdg_user_folder(std::string_view key, std::string_view fallback,
                                      const std::filesystem::path& config_home,
                                      const std::filesystem::path& home) {
    std::istringstream lines(read_whole_file(config_home / "user-dirs.dirs"));
    std::string line;
    std::filesystem::path found;
    // A later valid line for the key overwrites found, so the last one wins.
    while (std::getline(lines, line)) {
        // Lines read XDG_DESKTOP_DIR="$HOME/Desktop" or name an absolute folder.
        if (!line.starts_with(key) || line.size() < key.size() + 3 || line[key.size()] != '=' ||
            line[key.size() + 1] != '"' || !line.ends_with('"')) {
            continue;
        }
        // For XDG_DESKTOP_DIR (15 characters), the line XDG_DESKTOP_DIR="$HOME/Desktop" is 31
        // long, and substr(17, 13) gives $HOME/Desktop.
        std::string value = line.substr(key.size() + 2, line.size() - key.size() - 3);
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            // A backslash keeps the next character literally.
            if (value[i] == '\\' && i + 1 < value.size()) {
                ++i;
            }
            unescaped.push_back(value[i]);
        }
        if (unescaped.starts_with("$HOME")) {
            // relative_path drops the leading separator so the rest joins below home. A bare
            // "$HOME" gives home itself once the trailing separator is trimmed below.
            found = home / std::filesystem::path(unescaped.substr(5)).relative_path();
        } else if (unescaped.starts_with('/')) {
            found = unescaped;
        }
    }
    if (found.empty()) {
        return home / fallback;
    }
    // Without a trailing separator, as the other folder answers are.
    std::string text = found.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::wstring desktop_folder() {
    return utf8_to_wide(user_folder("XDG_DESKTOP_DIR", "Desktop").string());
}

std::wstring documents_folder(bool create) {
    const auto folder = user_folder("XDG_DOCUMENTS_DIR", "Documents");
    if (create) {
        std::error_code ignored;
        // Creation failures are ignored, and the path is returned either way.
        std::filesystem::create_directories(folder, ignored);
    }
    return utf8_to_wide(folder.string());
}

std::wstring program_files_folder() {
    return L"/opt/";
}

std::wstring system_folder() {
    return L"/usr/lib/";
}

}  // namespace tovik
