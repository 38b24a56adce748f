#pragma once
// SHA-256 of a file's content, which binds a signed manifest's entry to exactly one content:
// unlike a CRC-32, no other content with the same value can be made.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// Lower-case hexadecimal, 64 digits; empty when the file cannot be read to its end.
std::string file_sha256_hex(const std::filesystem::path& file);

// The value as a manifest writes it (64 hexadecimal digits, either case), lower-cased; empty
// when it is no SHA-256.
std::string sha256_attribute_value(std::wstring_view text);

}  // namespace tovik
