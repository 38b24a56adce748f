#pragma once
// A Chromium process with a fresh profile that speaks the DevTools protocol over its pipe
// (descriptors 3 and 4, NUL-terminated JSON); its own output is drained into the log.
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

namespace engine {

class chromium_process_t {
public:
    // Called on the reader thread with each message, in order, and with an empty text once
    // the browser has closed its end.
    using message_fn_t = std::function<void(std::string message)>;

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
    // process group, joins the threads and removes the profile.
    void stop(std::chrono::milliseconds grace);
    bool running() const { return pid_ > 0; }
    const std::filesystem::path& profile() const { return profile_; }

private:
    void read_messages(int fd);
    void drain_output(int fd);

    logger::log_fn_t log_;
    message_fn_t on_message_;
    std::filesystem::path profile_;
    pid_t pid_ = -1;
    int to_browser_ = -1;
    std::mutex write_mutex_;
    std::thread reader_;
    std::thread drainer_;
};

}  // namespace engine
