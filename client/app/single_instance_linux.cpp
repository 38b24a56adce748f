#include "client/app/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/log_format.hpp"

namespace tovik::app {
namespace {

// As large as the block other programs expect; only the first four bytes are written.
constexpr off_t mapping_size = 4096;

std::string shm_name(const std::string& mapping) {
    return "/" + mapping;
}

// The window handle published by the running client, if any.
bool published_window(const std::string& mapping, std::uint32_t& window) {
    const unique_fd_t fd(::shm_open(shm_name(mapping).c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!fd) {
        return false;
    }
    void* view = ::mmap(nullptr, sizeof window, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (view == MAP_FAILED) {
        return false;
    }
    std::memcpy(&window, view, sizeof window);
    ::munmap(view, sizeof window);
    return true;
}

}  // namespace

single_instance_t::single_instance_t(std::filesystem::path lock_file, std::string mapping)
    : lock_file_(std::move(lock_file)), mapping_(std::move(mapping)) {}

single_instance_t::~single_instance_t() {
    release();
}

bool single_instance_t::acquire(const activate_window_fn_t& activate, const logger::log_fn_t& log) {
    fd_.reset(::open(lock_file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd_) {
        // Not another copy of us: a file we may not open (another user's, say). Saying so is
        // the only way an operator learns why the client did not start.
        const std::string reason =
            "open lock file[" + lock_file_.string() + "] error[" + std::strerror(errno) + "]";
        log_format(log, logger::level_t::error, "%s", reason);
        std::fprintf(stderr, "skivora: %s\n", reason.c_str());
        return false;
    }
    if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    release();
    std::uint32_t window = 0;
    if (published_window(mapping_, window) && activate && activate(window)) {
        log_format(log, logger::level_t::warning, "main process already exist");
    }
    return false;
}

bool single_instance_t::publish_window(std::uint32_t window) {
    // Readable by every user: a second start under another account still finds the window.
    const unique_fd_t fd(
        ::shm_open(shm_name(mapping_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) {
        return false;
    }
    void* view = MAP_FAILED;
    if (::ftruncate(fd.get(), mapping_size) == 0) {
        view = ::mmap(nullptr, mapping_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    }
    if (view == MAP_FAILED) {
        return false;
    }
    std::memcpy(view, &window, sizeof window);
    ::munmap(view, mapping_size);
    published_ = true;
    return true;
}

void single_instance_t::release() {
    if (published_) {
        ::shm_unlink(shm_name(mapping_).c_str());
        published_ = false;
    }
    fd_.reset();
}

std::filesystem::path lock_folder() {
    const std::filesystem::path run_lock = "/run/lock";
    if (::access(run_lock.c_str(), W_OK) == 0) {
        return run_lock;
    }
    return std::filesystem::temp_directory_path();
}

}  // namespace tovik::app
