#pragma once
// Whole-file reads and writes for small data and configuration files such as
// config/local.data.
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/unique_fd.hpp"

namespace tovik {

// Opens a regular file for reading, close-on-exec. A FIFO, device or folder at the path is
// refused at once (an empty descriptor, errno EINVAL) instead of blocking the caller.
unique_fd_t open_regular_file(const std::filesystem::path& file);

// The bytes of a regular file; nothing when it cannot be opened or is not a regular file.
std::optional<std::string> read_regular_file(const std::filesystem::path& file);

// The file's bytes unchanged; empty when it cannot be read (see read_regular_file).
std::string read_whole_file(const std::filesystem::path& file);

// A temporary name beside the file that no other writer, thread or process, uses at the same
// time.
std::filesystem::path unique_temporary_beside(const std::filesystem::path& file);

// Replaces the file with exactly these bytes. The old content stays until the new one is
// complete on disk, so a failed write loses nothing.
bool write_whole_file(const std::filesystem::path& file, const std::string& bytes);

}  // namespace tovik
