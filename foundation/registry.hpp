#pragma once
// HKEY_LOCAL_MACHINE string values, read from a read-only store in the Windows ".reg" text
// format (UTF-16LE with byte-order mark as regedit writes it, or UTF-8).
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovik {

// Values whose data (terminating NUL included) exceeds this many bytes are not read.
inline constexpr std::size_t registry_value_capacity = 1024;

// The value's text in code page 936, as the narrow registry functions give it, without the
// terminating NUL; empty when the key, the value or the store is missing or the data is too
// long. Key paths and value names compare case-insensitively; "" names the default value.
std::string read_hklm_string(const std::string& sub_key, const std::string& value_name);

// The same, from another store file.
std::string read_hklm_string(const std::filesystem::path& store, const std::string& sub_key,
                             const std::string& value_name);

// The same, from the store's bytes.
std::string find_hklm_string(std::string_view store_bytes, const std::string& sub_key,
                             const std::string& value_name);

}  // namespace tovik
