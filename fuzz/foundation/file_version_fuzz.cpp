// Any file may be asked for its version: broken ELF headers must give "0.0.0.0", not a crash.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/file_version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One in-memory file, rewritten for every input.
    static const int fd = memfd_create("file_version_fuzz", 0);
    static const std::wstring path = L"/proc/self/fd/" + std::to_wstring(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0 ||
        pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        return 0;
    }
    const std::wstring version = tovik::file_version_text(path);
    if (version.size() > 256) {
        __builtin_trap();
    }
    return 0;
}
