#pragma once
// Removal of the temporary files that an interrupted update leaves behind.
#include <filesystem>

namespace tovik {

// Removes every entry below path (its parent when path is no folder) whose extension is
// exactly ".~tmp", case-sensitive; errors are ignored.
void remove_tmp_files(const std::filesystem::path& path);

}  // namespace tovik
