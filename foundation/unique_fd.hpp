#pragma once
// Sole owner of a file descriptor: closes it when it goes, so no path forgets a close().
#include <unistd.h>

#include <utility>

namespace tovik {

class unique_fd_t {
public:
    unique_fd_t() = default;
    explicit unique_fd_t(int fd) : fd_(fd) {}
    ~unique_fd_t() { reset(); }
    unique_fd_t(unique_fd_t&& other) noexcept : fd_(other.release()) {}
    unique_fd_t& operator=(unique_fd_t&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    unique_fd_t(const unique_fd_t&) = delete;
    unique_fd_t& operator=(const unique_fd_t&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }

    void reset(int fd = -1) {
        const int old = std::exchange(fd_, fd);
        if (old >= 0) {
            ::close(old);
        }
    }

private:
    int fd_ = -1;
};

}  // namespace tovik
