// A patch as the update server (or anything in its place) sends it, applied to a fixed earlier
// version. Whatever the bytes, applying must not crash nor write past its cap, and a patch that
// is taken must have made exactly the file whose CRC-32 it reports.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "updater/file_crc.hpp"
#include "updater/patch_apply.hpp"

namespace {

namespace fs = std::filesystem;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The earlier version the corpus's patches were made from: 64 KiB of a fixed pattern.
std::string earlier_version() {
    std::string bytes(64 * 1024, '\0');
    std::uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

const fs::path& folder() {
    static const fs::path made = [] {
        fs::path path =
            fs::temp_directory_path() / ("skivora-patch-fuzz-" + std::to_string(getpid()));
        fs::create_directories(path);
        std::ofstream(path / "source", std::ios::binary) << earlier_version();
        return path;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint64_t cap = 1 << 20;
    std::ofstream(folder() / "patch", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const tovik::patch_outcome_t made =
        tovik::apply_patch(folder() / "source", folder() / "patch", folder() / "target", cap);
    if (made.ok) {
        require(fs::file_size(folder() / "target") <= cap);
        require(tovik::file_crc32(folder() / "target") == made.crc);
    } else {
        require(!made.error.empty());
    }
    return 0;
}
