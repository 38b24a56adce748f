/*
 * Lists running processes from /proc and answers name lookups on that list. list_processes
 * collects the numeric entries of /proc in ascending id order. For each one, entry_of takes the
 * name from the executable link, falls back to the command name in stat, and drops zombies and
 * processes already gone. Every lookup reads a fresh list, so an answer reflects only the moment
 * of the call.
 */
#include "foundation/process_list.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>

#include "foundation/text_conversion.hpp"
#include "foundation/whole_file.hpp"

namespace tovik {
namespace {

std::string read_link(const std::string& path) {
    std::array<char, 4096> buffer{};
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    // readlink adds no NUL and truncates silently, so a result that fills the buffer may be cut
    // short and is dropped along with failures. A link we may not follow also gives an empty
    // string.
    if (length <= 0 || static_cast<std::size_t>(length) == buffer.size()) {
        return {};
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// The kernel marks a replaced or removed executable; the process still carries its old name,
// as an updated program does until it is restarted.
std::string without_deleted_mark(std::string path) {
    constexpr std::string_view mark = " (deleted)";
    // Example: "/opt/app/game (deleted)" becomes "/opt/app/game", while a path that is only the
    // mark stays as it is.
    if (path.size() > mark.size() && path.ends_with(mark)) {
        path.resize(path.size() - mark.size());
    }
    return path;
}

bool entry_of(pid_t id, process_entry_t& entry) {
    const std::string dir = "/proc/" + std::to_string(id);
    // "pid (comm) state ...": comm may hold blanks and parentheses, so take the last ')'.
    const std::string stat = read_whole_file(dir + "/stat");
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    // The state character sits two places after the last ')', so close + 2 must be inside stat. An
    // empty stat from a vanished process fails here.
    if (open == std::string::npos || close == std::string::npos || close < open ||
        close + 2 >= stat.size()) {
        return false;
    }
    const char state = stat[close + 2];
    // Zombies and dead processes have already exited and only await reaping, so they are left out.
    if (state == 'Z' || state == 'X') {
        return false;
    }
    const std::string executable = without_deleted_mark(read_link(dir + "/exe"));
    std::string name = executable;
    const std::size_t slash = name.rfind('/');
    // Example: /usr/bin/chromium gives chromium. An empty link gives an empty name, and then the
    // stat command name, which the kernel cuts to 15 characters, is used instead.
    name = slash == std::string::npos ? std::string() : name.substr(slash + 1);
    if (name.empty()) {
        name = stat.substr(open + 1, close - open - 1);
    }
    entry.id = id;
    entry.name = utf8_to_wide(name);
    entry.executable = executable;
    // An entry whose name converts to empty text is dropped.
    return !entry.name.empty();
}

std::wstring lower_ascii(std::wstring_view text) {
    std::wstring lower(text);
    for (auto& c : lower) {
        // Only A to Z are folded; every other character compares exactly.
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
    return lower;
}

bool lies_inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    if (file.empty()) {
        return false;
    }
    // Works on the text alone. Against /opt/app, /opt/app/bin/game gives bin/game and counts as
    // inside; /opt/other/game gives ../other/game and is outside; /opt/app itself gives "." and is
    // not inside.
    const auto relative = file.lexically_relative(folder);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace

std::vector<process_entry_t> list_processes() {
    std::vector<pid_t> ids;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
    if (!dir) {
        return {};
    }
    while (const dirent* item = readdir(dir.get())) {
        const std::string_view name = item->d_name;
        pid_t id = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
        // Only names made entirely of digits with a positive value count; entries such as self or
        // sys fail here.
        if (error == std::errc() && end == name.data() + name.size() && id > 0) {
            ids.push_back(id);
        }
    }
    // Sorted so that lookups that take the first match return the lowest id.
    std::sort(ids.begin(), ids.end());
    std::vector<process_entry_t> processes;
    processes.reserve(ids.size());
    for (const pid_t id : ids) {
        process_entry_t entry;
        if (entry_of(id, entry)) {
            processes.push_back(std::move(entry));
        }
    }
    return processes;
}

bool is_process_running(std::wstring_view name) {
    return find_process_id(name) != 0;
}

pid_t find_process_id(std::wstring_view name) {
    for (const auto& process : list_processes()) {
        // The match is exact and case-sensitive.
        if (process.name == name) {
            return process.id;
        }
    }
    return 0;
}

std::vector<pid_t> process_ids_in(std::wstring_view name, const std::filesystem::path& folder) {
    std::error_code error;
    // Resolves symlinks in the part of the folder that exists, so it matches the kernel's resolved
    // executable paths. Any missing tail is kept as written.
    auto real_folder = std::filesystem::weakly_canonical(folder, error);
    if (error) {
        return {};
    }
    // Example: a path ending in a separator, such as /opt/app/, has an empty file name, and
    // parent_path gives /opt/app.
    if (!real_folder.has_filename()) {
        real_folder = real_folder.parent_path();  // a trailing separator
    }
    std::vector<pid_t> ids;
    for (const auto& process : list_processes()) {
        if (process.name == name && lies_inside(process.executable, real_folder)) {
            ids.push_back(process.id);
        }
    }
    return ids;
}

pid_t find_process_id_in(std::wstring_view name, const std::filesystem::path& folder) {
    const auto ids = process_ids_in(name, folder);
    // Thanks to the sort in list_processes, this is the lowest matching id.
    return ids.empty() ? 0 : ids.front();
}

std::vector<pid_t> process_ids_by_name(std::wstring_view name) {
    const std::wstring wanted = lower_ascii(name);
    std::vector<pid_t> ids;
    for (const auto& process : list_processes()) {
        // Case is ignored for ASCII letters only: "Game" matches "game".
        if (lower_ascii(process.name) == wanted) {
            ids.push_back(process.id);
        }
    }
    return ids;
}

std::set<std::wstring> process_names() {
    std::set<std::wstring> names;
    for (auto& process : list_processes()) {
        // The set keeps each name once, however many processes share it.
        names.insert(std::move(process.name));
    }
    return names;
}

}  // namespace tovik
