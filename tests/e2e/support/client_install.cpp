/*
 * Sets up a client program in a temporary folder and runs it as a child process. start() builds
 * the argument and environment arrays, with DISPLAY replaced or removed as display says.
 * wait_exit() polls for the child's end, and log() and wait_for_log() read the day's log file of a
 * channel. published_main_window() reads a window id from a shared-memory object.
 */
#include "tests/e2e/support/client_install.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>

extern char** environ;

namespace e2e {

using namespace std::chrono_literals;

client_install_t::client_install_t(const std::filesystem::path& program) {
    // The copy sits at the folder's root, so home_ stays empty and home() is dir.path() itself.
    std::filesystem::copy_file(program, dir.path() / "skivora");
}

client_install_t::client_install_t(unpacked_t unpacked) : home_(std::move(unpacked.home)) {}

namespace {

// The pointers point into texts, so they stay valid only while texts lives unchanged; the trailing
// null ends the array as argv and envp need.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

pid_t client_install_t::start(const std::vector<std::string>& args) {
    // argv[0] is the full path because posix_spawn, unlike posix_spawnp, does not search PATH.
    std::vector<std::string> all{(home() / "skivora").string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        // With display unset, every variable is kept; with it set, any DISPLAY= entry is dropped
        // and added back only when non-empty, so an empty value leaves the client with no DISPLAY.
        if (!display || std::string_view(*variable).substr(0, 8) != "DISPLAY=") {
            environment.emplace_back(*variable);
        }
    }
    if (display && !display->empty()) {
        environment.push_back("DISPLAY=" + *display);
    }
    auto argv = pointers(all);
    auto envp = pointers(environment);
    pid_t pid = 0;
    // The spawn result is not checked; pid stays 0 on failure, which callers treat as no process.
    posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data());
    return pid;
}

int client_install_t::wait_exit(pid_t pid, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // A death by signal is mapped to 128 plus the signal number, e.g. SIGTERM 15 gives
            // 143; -1 after the limit means the process was neither reaped nor killed.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

std::string client_install_t::log(const std::string& channel) const {
    char date[16];
    std::time_t now = std::time(nullptr);
    // The file name carries the local date as eight digits, year then month then day, after the
    // channel and a dash.
    std::strftime(date, sizeof date, "%Y%m%d", std::localtime(&now));
    return dir.read((home_ / "log" / (channel + "-" + date + ".log")).string());
}

bool client_install_t::wait_for_log(const std::string& channel, const std::string& text,
                                    std::chrono::seconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (log(channel).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

std::uint32_t published_main_window() {
    // A missing shared-memory object gives 0, the same as a published 0.
    const int fd = shm_open("/ostrani_cli_mapfile", O_RDONLY, 0);
    if (fd < 0) {
        return 0;
    }
    std::uint32_t window = 0;
    // Only the first four bytes are mapped. The descriptor can be closed at once because a mapping
    // outlives its descriptor, and a failed map leaves window at 0.
    void* view = mmap(nullptr, sizeof window, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (view != MAP_FAILED) {
        std::memcpy(&window, view, sizeof window);
        munmap(view, sizeof window);
    }
    return window;
}

}  // namespace e2e
