#include "updater/durable_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "foundation/write_all.hpp"
#include "updater/file_crc.hpp"

namespace tovik {
namespace {

// Closes after flushing to disk; the first error wins, and the descriptor is closed in any
// case.
int finish(int fd, int error) {
    if (error == 0 && fdatasync(fd) != 0) {
        error = errno;
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

}  // namespace

int flush_file_system(const std::filesystem::path& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int error = syncfs(fd) == 0 ? 0 : errno;
    close(fd);
    return error;
}

copy_result_t copy_durable_file(const std::filesystem::path& source,
                                const std::filesystem::path& target, mode_t mode) {
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return {errno, 0};
    }
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (out < 0) {
        int error = errno;
        close(in);
        return {error, 0};
    }
    // The mode given to open is masked by the umask; installed programs need theirs whole.
    int error = fchmod(out, mode) == 0 ? 0 : errno;
    std::vector<char> buffer(1 << 20);
    std::uint32_t crc = 0;
    while (error == 0) {
        ssize_t got = read(in, buffer.data(), buffer.size());
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno != EINTR) {
                error = errno;
            }
            continue;
        }
        crc = crc32_update(crc, buffer.data(), static_cast<std::size_t>(got));
        error = write_all(out, buffer.data(), static_cast<std::size_t>(got)) ? 0 : errno;
    }
    close(in);
    return {finish(out, error), crc};
}

}  // namespace tovik
