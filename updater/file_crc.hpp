#pragma once
// CRC-32 as zlib computes it (reflected polynomial 0xEDB88320, initial value all ones, final
// complement), over bytes in memory or a file's content.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tovik {

// Continues a running CRC-32; start from 0.
std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t size);

inline std::uint32_t crc32_of(std::string_view bytes) {
    return crc32_update(0, bytes.data(), bytes.size());
}

// Empty when the file cannot be read to its end.
std::optional<std::uint32_t> file_crc32(const std::filesystem::path& file);

}  // namespace tovik
