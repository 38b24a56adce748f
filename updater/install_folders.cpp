#include "updater/install_folders.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "foundation/exe_dir.hpp"
#include "foundation/known_folders.hpp"
#include "foundation/text_conversion.hpp"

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

// Manifests separate with backslashes; this platform's paths use slashes. "." and ".." are
// resolved so that containment is judged on the path the file system will see.
std::wstring normalised(std::wstring path) {
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return utf8_to_wide(std::filesystem::path(wide_to_utf8(path)).lexically_normal().string());
}

// A file strictly below folder: not the folder itself, not a directory name.
bool names_file_inside(const std::wstring& path, const std::wstring& folder) {
    return path.size() > folder.size() && path.rfind(folder, 0) == 0 && path.back() != L'/';
}

// The path (absolute and normalised) with the symbolic links of its existing part followed,
// without a trailing separator; empty when it cannot be resolved. One realpath call where the
// path exists, as it mostly does: a whole manifest's names are resolved at every run.
std::string resolved(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    std::string missing;  // the part below the deepest folder that exists
    for (;;) {
        if (char* real = realpath(path.c_str(), nullptr)) {
            std::string found(real);
            std::free(real);
            if (found == "/") {
                return missing.empty() ? found : missing;
            }
            return found + missing;
        }
        std::size_t slash = path.rfind('/');
        if (errno != ENOENT || slash == std::string::npos) {
            return {};
        }
        missing = path.substr(slash) + missing;
        path.resize(slash == 0 ? 1 : slash);
    }
}

// The file's folder, its links followed, lies inside folder, its links followed too: a link
// inside the installation must not carry a write outside it. The file itself is replaced by
// a rename, which takes the place of a link instead of writing where it points.
bool resolves_inside(const std::wstring& file, const std::wstring& folder,
                     resolved_folders_t& known) {
    auto real = [&known](const std::string& path) -> const std::string& {
        auto found = known.find(path);
        return found != known.end() ? found->second
                                    : known.emplace(path, resolved(path)).first->second;
    };
    const std::string real_folder = real(wide_to_utf8(folder));
    const std::string real_parent =
        real(std::filesystem::path(wide_to_utf8(file)).parent_path().string());
    if (real_folder.empty() || real_parent.empty()) {
        return false;
    }
    return real_parent.rfind(real_folder, 0) == 0 &&
           (real_parent.size() == real_folder.size() || real_folder == "/" ||
            real_parent[real_folder.size()] == '/');
}

}  // namespace

std::optional<entry_paths_t> entry_paths_for(const std::wstring& name,
                                             const install_folders_t& folders) {
    resolved_folders_t resolved;
    return entry_paths_for(name, folders, resolved);
}

std::optional<entry_paths_t> entry_paths_for(const std::wstring& name,
                                             const install_folders_t& folders,
                                             resolved_folders_t& resolved) {
    const std::wstring staging = normalised(folders.staging());
    entry_paths_t paths;
    std::wstring folder;
    const placeholder_t* found = nullptr;
    std::size_t at = std::wstring::npos;
    for (const auto& placeholder : placeholders) {
        at = name.find(placeholder.text);
        if (at != std::wstring::npos) {
            found = &placeholder;
            break;
        }
    }
    if (found != nullptr) {
        // The character after the placeholder is normally the separator before the rest.
        std::size_t length = std::min(found->text.size() + 1, name.size() - at);
        folder = normalised(folders.*found->folder);
        paths.local = normalised(std::wstring(name).replace(at, length, folder));
        paths.temp = normalised(std::wstring(name).replace(at, length, staging));
    } else {
        // Installed where it names, when that is a place at all; staged apart, its drive and
        // leading separators dropped, so that staging never touches an installed file.
        folder = L"/";
        paths.local = normalised(name);
        std::wstring rest = normalised(name);
        if (rest.size() >= 2 && rest[1] == L':') {
            rest.erase(0, 2);
        }
        rest.erase(0, rest.find_first_not_of(L'/'));
        paths.temp = normalised(staging + rest);
    }
    if (!names_file_inside(paths.local, folder) || !names_file_inside(paths.temp, staging) ||
        paths.local.rfind(staging, 0) == 0 || !resolves_inside(paths.local, folder, resolved) ||
        !resolves_inside(paths.temp, normalised(folders.root), resolved)) {
        return std::nullopt;
    }
    return paths;
}

install_folders_t machine_install_folders() {
    return {exe_dir(), system_folder(), program_files_folder()};
}

}  // namespace tovik
