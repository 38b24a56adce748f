/*
 * Handles processes and leftover temporary files on POSIX. remove_tmp_files deletes ".~tmp" files
 * under a folder. start launches a program with space-split arguments and reaps it on a detached
 * thread. terminate kills a process by id and then pauses.
 */
#pragma once
// Stand-ins until the shared system utilities land.
#include <filesystem>
#include <system_error>
namespace tovik {
inline void remove_tmp_files(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path dir =
        std::filesystem::is_directory(path, error) ? path : path.parent_path();
    // Any iteration error silently ends the walk, so an unreadable subfolder stops the whole scan.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().extension() == ".~tmp") {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}
}  // namespace tovik
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include "foundation/text_conversion.hpp"
extern char** environ;
namespace tovik::pending {
inline std::uint32_t start(const std::wstring& program, const std::wstring& args) {
    std::string p = wide_to_utf8(program), a = wide_to_utf8(args);
    std::vector<std::string> parts{p};
    size_t at = 0;
    // Splits only on single spaces and honours no quotes; runs of spaces give no empty pieces, so
    // "a  b" yields "a" and "b".
    while (at < a.size()) {
        size_t sp = a.find(' ', at);
        if (sp == std::string::npos)
            sp = a.size();
        if (sp > at)
            parts.push_back(a.substr(at, sp - at));
        at = sp + 1;
    }
    std::vector<char*> argv;
    for (auto& s : parts)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The path is used as given, with no PATH search; a failed spawn returns 0.
    if (posix_spawn(&pid, p.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return 0;
    // Waiting reaps the child, so it does not linger as a zombie after it exits.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return static_cast<std::uint32_t>(pid);
}
inline bool terminate(std::uint32_t id) {
    if (kill(static_cast<pid_t>(id), SIGKILL) != 0)
        return false;
    // The fixed pause gives the process time to exit; true only means the signal was sent.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return true;
}
}  // namespace tovik::pending
