/*
 * Reads and replaces small files through raw descriptors. A read opens the file non-blocking,
 * refuses anything but a regular file, restores blocking mode and reads in 64 KiB chunks. A write
 * goes to a unique .part file beside the target, which is synced, closed and renamed over the
 * target, so the file holds either the old content or the new.
 */
#include "foundation/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "foundation/write_all.hpp"

namespace tovik {

unique_fd_t open_regular_file(const std::filesystem::path& file) {
    // Non-blocking, so that opening a FIFO without a writer returns instead of waiting forever.
    unique_fd_t fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        return fd;
    }
    struct stat status {};
    // fstat on the open descriptor checks the file that was actually opened, not whatever the path
    // names later.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return {};
    }
    // Blocking mode is restored for the reads that follow.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::optional<std::string> read_regular_file(const std::filesystem::path& file) {
    const unique_fd_t fd = open_regular_file(file);
    if (!fd) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        // A read interrupted by a signal is retried.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        // Zero bytes means end of file.
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string read_whole_file(const std::filesystem::path& file) {
    return read_regular_file(file).value_or(std::string());
}

std::filesystem::path unique_temporary_beside(const std::filesystem::path& file) {
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temporary = file;
    // The process id and a process-wide counter keep names apart: in process 1234 the first call
    // turns data.json into data.json.1234-1.part.
    temporary += "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".part";
    return temporary;
}

bool write_whole_file(const std::filesystem::path& file, const std::string& bytes) {
    const std::filesystem::path temporary = unique_temporary_beside(file);
    // O_EXCL fails rather than reuse a file that already exists at the temporary name.
    unique_fd_t fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) {
        return false;
    }
    bool ok = write_all(fd.get(), bytes.data(), bytes.size());
    ok = ok && ::fsync(fd.get()) == 0;
    // close runs even after a failed write or sync, and a failed close also counts as failure.
    ok = ::close(fd.release()) == 0 && ok;
    std::error_code ec;
    if (ok) {
        // On the same file system, rename replaces the target in one step.
        std::filesystem::rename(temporary, file, ec);
        ok = !ec;
    }
    if (!ok) {
        // A failed attempt removes its temporary file.
        std::filesystem::remove(temporary, ec);
    }
    return ok;
}

}  // namespace tovik
