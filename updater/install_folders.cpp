#include "updater/install_folders.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "foundation/exe_dir.hpp"
#include "foundation/known_folders.hpp"

namespace tovik {
namespace {

struct placeholder_t {
    std::wstring_view text;
    std::wstring install_folders_t::*folder;
};

constexpr std::array<placeholder_t, 3> placeholders{{
    {L"%root%", &install_folders_t::root},
    {L"%system%", &install_folders_t::system},
    {L"%program%", &install_folders_t::program},
}};

// Manifests separate with backslashes; this platform's paths use slashes.
std::wstring with_slashes(std::wstring path) {
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
}

// Replaces the first placeholder found; false when the name has none.
bool replace_placeholder(std::wstring& name, const install_folders_t& folders,
                         const std::wstring* fixed_folder) {
    for (const auto& placeholder : placeholders) {
        std::size_t at = name.find(placeholder.text);
        if (at == std::wstring::npos) {
            continue;
        }
        // The character after the placeholder is normally the separator before the rest.
        std::size_t length = std::min(placeholder.text.size() + 1, name.size() - at);
        name.replace(at, length, fixed_folder ? *fixed_folder : folders.*placeholder.folder);
        return true;
    }
    return false;
}

}  // namespace

std::wstring local_path_for(const std::wstring& name, const install_folders_t& folders) {
    std::wstring path = name;
    replace_placeholder(path, folders, nullptr);
    return with_slashes(std::move(path));
}

std::wstring temp_path_for(const std::wstring& name, const install_folders_t& folders) {
    const std::wstring staging = folders.staging();
    std::wstring path = name;
    if (replace_placeholder(path, folders, &staging)) {
        path = with_slashes(std::move(path));
        if (path.rfind(staging, 0) == 0) {
            return path;
        }
    }
    // Staging must never touch files outside the staging directory: a name without a leading
    // placeholder is staged below it, its drive and leading separators dropped.
    path = with_slashes(name);
    if (path.size() >= 2 && path[1] == L':') {
        path.erase(0, 2);
    }
    path.erase(0, path.find_first_not_of(L'/'));
    return staging + path;
}

install_folders_t machine_install_folders() {
    return {exe_dir(), system_folder(), program_files_folder()};
}

}  // namespace tovik
