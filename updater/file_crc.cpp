#include "updater/file_crc.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace tovik {

std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t size) {
    // zlib takes 32-bit lengths, so large buffers go in pieces.
    constexpr std::size_t piece = 1u << 30;
    const auto* bytes = static_cast<const Bytef*>(data);
    uLong value = crc;
    while (size > 0) {
        std::size_t now = std::min(size, piece);
        value = crc32(value, bytes, static_cast<uInt>(now));
        bytes += now;
        size -= now;
    }
    return static_cast<std::uint32_t>(value);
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
