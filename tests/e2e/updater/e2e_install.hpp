#pragma once
// A temporary installation for the updater's end-to-end tests: the stand-in client (and the
// real updater where needed) copied in, and helpers to watch the processes they start.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace testing_support {

namespace fs = std::filesystem;

// A stand-in client's file name that no other test running at the same time uses, so that a
// lookup by name finds only this test's process.
inline std::string unique_client_name(const std::string& prefix) {
    return prefix + "_" + std::to_string(getpid());
}

// Generous: these waits end as soon as their condition holds.
inline constexpr std::chrono::seconds e2e_deadline{30};

inline std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A program with bytes appended: still runnable, but with another CRC-32, as a new version.
inline std::string new_version_of(const fs::path& program, const std::string& tag) {
    return read_file(program) + "\n" + tag + "\n";
}

inline std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(file));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Waits until the file holds at least count lines; returns what it holds then.
inline std::vector<std::string> wait_for_lines(const fs::path& file, std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + e2e_deadline;
    std::vector<std::string> lines = lines_of(file);
    while (lines.size() < count && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lines = lines_of(file);
    }
    return lines;
}

// True once the process has ended (a zombie counts as ended).
inline bool process_gone(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) {
        return true;
    }
    std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
}

inline bool wait_gone(pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + e2e_deadline;
    while (!process_gone(pid) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return process_gone(pid);
}

inline pid_t spawn(const fs::path& program, std::vector<std::string> arguments) {
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return 0;
    }
    return pid;
}

// Exit status of a child of this test, -signal when a signal ended it.
inline int wait_exit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return -1000;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace testing_support
