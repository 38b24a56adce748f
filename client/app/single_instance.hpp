#pragma once
// One client per machine: a lock file held for the process's life (the kernel releases it
// when the process dies), and the running client's main page window published in POSIX shared
// memory (/dev/shm/<mapping>, 4096 bytes, the handle in its first four).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "foundation/logger.hpp"
#include "foundation/unique_fd.hpp"

namespace tovik::app {

// Brings the running client's window forward; false when there is no such window.
using activate_window_fn_t = std::function<bool(std::uint32_t window)>;

class single_instance_t {
public:
    // lock_file: e.g. /run/lock/skivora_mutex; mapping: the shared-memory name that holds the
    // main page window's handle in its first four bytes.
    single_instance_t(std::filesystem::path lock_file, std::string mapping);
    ~single_instance_t();
    single_instance_t(const single_instance_t&) = delete;
    single_instance_t& operator=(const single_instance_t&) = delete;

    // True when this process is the only client. Otherwise tries to bring the running one's
    // window forward, logging "main process already exist" when that worked.
    bool acquire(const activate_window_fn_t& activate, const logger::log_fn_t& log);
    // Publishes the main page window for a later start to bring forward; release() withdraws
    // it. False when the shared memory cannot be made.
    bool publish_window(std::uint32_t window);
    void release();

private:
    std::filesystem::path lock_file_;
    std::string mapping_;
    unique_fd_t fd_;
    bool published_ = false;
};

// The lock file's folder: /run/lock when it can be written, else the temporary folder.
std::filesystem::path lock_folder();

}  // namespace tovik::app
