#pragma once
// Starting programs: the quoted path, a blank and the argument text form the command line,
// split by the Windows rules; the program starts in its own folder.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/unique_fd.hpp"

namespace tovik {

// Owns a process file descriptor; closed when the last holder lets go.
class pidfd_t {
public:
    explicit pidfd_t(unique_fd_t fd) : fd_(std::move(fd)) {}
    // -1 on kernels without process file descriptors.
    int fd() const { return fd_.get(); }

private:
    unique_fd_t fd_;
};

// Both members are empty when the start failed.
struct started_process_t {
    std::shared_ptr<pidfd_t> handle;
    pid_t id = 0;
    explicit operator bool() const { return handle != nullptr; }
};

// Command-line capacities in characters, terminating NUL included; longer lines are refused.
inline constexpr std::size_t start_process_line_capacity = 4160;
inline constexpr std::size_t shell_user_line_capacity = 260;

// Starts program with the caller's identity and environment; it inherits no descriptors
// beyond standard input, output and error. Started children are reaped in the background.
started_process_t start_process(const std::wstring& program, const std::wstring& arguments);

// Starts program as the desktop user: the owner of the active graphical session in logind's
// records, with that user's ids and groups and the session's environment; empty when no
// graphical session is active or its owner is unknown.
started_process_t start_process_as_shell_user(const std::wstring& program,
                                              const std::wstring& arguments);
started_process_t start_process_as_shell_user(const std::wstring& program,
                                              const std::wstring& arguments,
                                              const std::filesystem::path& login_records);

}  // namespace tovik
