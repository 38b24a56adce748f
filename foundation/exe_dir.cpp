/*
 * Finds the running program's directory, lets a caller replace it, and maps relative texts below
 * it. exe_dir checks the override first under a mutex, then falls back to the program's own
 * location, which is worked out once. path_in_exe_dir turns backslashes into slashes and strips
 * any root or drive before joining.
 */
#include "foundation/exe_dir.hpp"

#include <unistd.h>

#include <array>
#include <mutex>

#include "foundation/platform_constants.hpp"
#include "foundation/text_conversion.hpp"

namespace tovik {
namespace {

std::mutex override_mutex;
std::wstring override_dir;

std::wstring with_trailing_separator(std::wstring path) {
    if (path.empty() || path.back() != platform::path_separator) {
        path.push_back(platform::path_separator);
    }
    return path;
}

std::wstring program_dir() {
    std::array<char, 4096> buffer{};
    // When the link cannot be read, the directory is empty, and joining onto an empty path leaves
    // path_in_exe_dir relative to the working directory.
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) {
        return {};
    }
    std::filesystem::path exe(std::string(buffer.data(), static_cast<std::size_t>(length)));
    return with_trailing_separator(utf8_to_wide(exe.parent_path().string()));
}

}  // namespace

std::wstring exe_dir() {
    {
        std::lock_guard lock(override_mutex);
        if (!override_dir.empty()) {
            return override_dir;
        }
    }
    // The static is filled on the first call only; a later set_exe_dir still wins because the
    // override is checked before it.
    static const std::wstring dir = program_dir();
    return dir;
}

void set_exe_dir(const std::filesystem::path& directory) {
    std::lock_guard lock(override_mutex);
    override_dir = with_trailing_separator(utf8_to_wide(directory.string()));
}

std::filesystem::path to_path(const std::wstring& wide) {
    return std::filesystem::path(wide_to_utf8(wide));
}

std::filesystem::path path_in_exe_dir(const std::wstring& relative) {
    std::wstring normalised = relative;
    for (auto& c : normalised) {
        if (c == L'\\') {
            c = L'/';
        }
    }
    std::filesystem::path rel = to_path(normalised).relative_path();
    // A Windows drive ("C:") survives relative_path() on Linux; drop it as well.
    std::string text = rel.string();
    if (text.size() >= 2 && text[1] == ':') {
        rel = std::filesystem::path(text.substr(2)).relative_path();
    }
    return to_path(exe_dir()) / rel;
}

}  // namespace tovik
