#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// A program of the installation: runnable by its mode, or by its content, which starts as an
// executable or a script does (the updater makes exactly these runnable).
bool is_program(int fd, const struct stat& status) {
    if ((status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
        return true;
    }
    char head[4] = {};
    const ssize_t got = ::pread(fd, head, sizeof head, 0);
    const std::string_view start(head, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    return start.starts_with("\177ELF") || start.starts_with("#!");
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
    // A second name for a file (a hard link placed in html/) says nothing of where the file
    // belongs: it may be the settings or another private file, so such files are not served.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink > 1 ||
        !real.starts_with(real_root_) ||
        is_private_path(std::string_view(real).substr(real_root_.size())) ||
        is_program(fd.get(), status)) {
        return {};
    }
    return fd;
}

}  // namespace tovik::server
