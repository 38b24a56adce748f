#pragma once
// A Chromium process with a fresh profile that speaks the DevTools protocol over its pipe
// (descriptors 3 and 4, NUL-terminated JSON); its own output is drained into the log.
// Chromium makes its profile anew at every start and syncs each file it writes there (a few
// hundred syncs before the first page shows); the profile goes when the browser ends, so it is
// kept in memory where the machine has room for it.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/logger.hpp"
#include "platform/engine/message_pipe.hpp"

namespace engine {

// Debian's /usr/bin/chromium is a shell script that adds a few switches (browser_switches
// gives those that matter) and runs /usr/lib/chromium/chromium. That program is started
// directly: the script's own start (a dozen small processes) would come before the browser's,
// which is the longest step of the client's start-up.
inline constexpr const char* debian_launcher = "/usr/bin/chromium";
std::string program_behind_launcher(const std::string& executable,
                                    const std::string& program = "/usr/lib/chromium/chromium");

// Where a browser's profile is made: the folder in memory when it has room to spare, else the
// temporary folder.
std::filesystem::path profile_parent(const std::filesystem::path& memory = "/dev/shm");

class chromium_process_t {
public:
    // Called with each message, in order, on the reader thread or on a thread that reads in
    // read_while_idle; with an empty text once, on the reader thread, when the browser has
    // closed its end.
    using message_fn_t = message_pipe_t::message_fn_t;

    chromium_process_t() = default;
    ~chromium_process_t();
    chromium_process_t(const chromium_process_t&) = delete;
    chromium_process_t& operator=(const chromium_process_t&) = delete;

    // Starts the program with the pipe switch, the profile switch and the given switches.
    bool start(const std::string& executable, const std::vector<std::string>& switches,
               logger::log_fn_t log, message_fn_t on_message);
    // Thread-safe; false once the pipe is closed.
    bool send(const std::string& message);
    // Waits up to grace for the browser to leave (after it was asked to), then kills its
    // process group, joins the threads and removes the profile and the download folder.
    void stop(std::chrono::milliseconds grace);
    // For the engine's UI thread while idle: see message_pipe_t::read_while_idle.
    void read_while_idle(int wake_fd) { messages_.read_while_idle(wake_fd); }
    bool running() const { return pid_ > 0; }
    const std::filesystem::path& profile() const { return profile_; }
    // Where downloads are staged until they are complete, on disk.
    const std::filesystem::path& download_folder() const { return downloads_; }

private:
    void drain_output(int fd);
    void remove_folders();

    logger::log_fn_t log_;
    std::filesystem::path profile_;
    std::filesystem::path downloads_;
    pid_t pid_ = -1;
    int to_browser_ = -1;
    std::mutex write_mutex_;
    message_pipe_t messages_;
    std::thread drainer_;
};

}  // namespace engine
