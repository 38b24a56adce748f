#pragma once
// Whole-file reads and writes for small data files such as config/local.data.
#include <filesystem>
#include <string>

namespace tovik {

// The file's bytes unchanged; empty when it cannot be opened.
std::string read_whole_file(const std::filesystem::path& file);

// Replaces the file with exactly these bytes. The old content stays until the new one is
// complete on disk, so a failed write loses nothing.
bool write_whole_file(const std::filesystem::path& file, const std::string& bytes);

}  // namespace tovik
