#pragma once
// Profile (INI) file access with the Windows profile semantics: case-insensitive, trimmed
// section and key names, trimmed values with one pair of surrounding quotes removed, ";"
// comments, and writes that keep the rest of the file byte for byte.
#include <cstddef>
#include <filesystem>
#include <string>

namespace tovik {

// The value of [section] key, or def (trailing blanks removed) when the file, section or key
// is missing. The result holds at most buffer_chars - 1 characters.
std::wstring read_profile_string(const std::filesystem::path& file, const std::wstring& section,
                                 const std::wstring& key, const std::wstring& def,
                                 std::size_t buffer_chars);

// Sets [section] key=value, creating the file and the section when missing. The file keeps its
// encoding (UTF-8, or UTF-16LE when it starts with that byte-order mark) and every other line.
bool write_profile_string(const std::filesystem::path& file, const std::wstring& section,
                          const std::wstring& key, const std::wstring& value);

}  // namespace tovik
