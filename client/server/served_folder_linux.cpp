#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string_view>

#include "client/server/served_folder.hpp"
#include "client/server/target_path.hpp"

namespace tovik::server {

namespace {

// Where the open descriptor's file really is, as the kernel resolved it.
std::string real_path_of(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t size = ::readlink(link, path.data(), path.size());
    if (size <= 0 || static_cast<std::size_t>(size) >= path.size()) {
        return {};
    }
    path.resize(static_cast<std::size_t>(size));
    return path;
}

}  // namespace

served_folder_t::served_folder_t(const std::string& root) : root_(root) {
    if (root_.empty() || root_.back() != '/') {
        root_.push_back('/');
    }
    const std::unique_ptr<char, decltype(&::free)> real(::realpath(root_.c_str(), nullptr),
                                                        &::free);
    if (real) {
        real_root_ = real.get();
        if (real_root_.back() != '/') {
            real_root_.push_back('/');
        }
    }
}

unique_fd_t served_folder_t::open(const std::string& relative) const {
    if (real_root_.empty()) {
        return {};
    }
    // Opened first, checked after: the descriptor is what gets served, whatever a link
    // swapped in meanwhile would point to. O_NONBLOCK: opening a FIFO must not wait.
    const std::string path = root_ + relative;
    unique_fd_t fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        return {};
    }
    struct stat status {};
    const std::string real = real_path_of(fd.get());
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        !real.starts_with(real_root_) ||
        is_private_path(std::string_view(real).substr(real_root_.size()))) {
        return {};
    }
    return fd;
}

}  // namespace tovik::server
