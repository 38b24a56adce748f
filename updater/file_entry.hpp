#pragma once
// One file of an update manifest, with the places it is installed to and staged at.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovik {

// A patch that makes the entry's file from the earlier version with this CRC-32 and size.
struct patch_entry_t {
    std::uint32_t from_crc = 0;
    std::uint64_t from_size = 0;
    std::wstring url;
};

struct file_entry_t {
    std::wstring name;
    std::wstring local_path;
    std::wstring temp_path;
    std::wstring url;
    std::wstring ver;
    std::uint32_t crc = 0;
    std::uint32_t time = 0;
    bool del = false;
    // Lower-case hexadecimal SHA-256 the staged file must have; set for signed manifests only.
    std::string sha256;
    std::vector<patch_entry_t> patches;
    // The installed file's CRC-32 and size when it exists, to choose a patch by.
    std::optional<std::uint32_t> installed_crc;
    std::uint64_t installed_size = 0;
};

}  // namespace tovik
