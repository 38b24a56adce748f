#pragma once
// Makes a file's new version from its installed one and a patch (patch_format.hpp), streaming:
// the result goes to disk as it is made, and neither version is held in memory as a whole, so
// patching a large file needs little more than the decoder's own few hundred KiB.
#include <cstdint>
#include <filesystem>
#include <string>

namespace tovik {

struct patch_outcome_t {
    bool ok = false;
    std::string error;      // why the patch could not be applied
    std::uint32_t crc = 0;  // CRC-32 of the file written
};

// Writes target (created, or emptied when it exists) from source and patch. A patch that is
// damaged, made from another source, or makes more than cap bytes fails; target may then hold
// part of a result and must not be used.
patch_outcome_t apply_patch(const std::filesystem::path& source, const std::filesystem::path& patch,
                            const std::filesystem::path& target, std::uint64_t cap);

}  // namespace tovik
