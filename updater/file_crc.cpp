#include "updater/file_crc.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tovik {

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t size) {
    // libdeflate folds with carry-less multiplication where the processor has it: several
    // times zlib's speed, which matters as every downloaded byte passes through here.
    return libdeflate_crc32(crc, data, size);
}

std::optional<std::uint32_t> file_crc32(const std::filesystem::path& file) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::vector<char> buffer(1 << 20);
    std::uint32_t crc = 0;
    for (;;) {
        ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            close(fd);
            return std::nullopt;
        }
        crc = crc32_update(crc, buffer.data(), static_cast<std::size_t>(got));
    }
    close(fd);
    return crc;
}

}  // namespace tovik
