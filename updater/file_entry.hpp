#pragma once
// One file of an update manifest, with the places it is installed to and staged at.
#include <cstdint>
#include <string>

namespace tovik {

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
};

}  // namespace tovik
