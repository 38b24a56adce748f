#pragma once
// The running executable's directory, with a trailing separator; everything the programs
// read and write lies below it.
#include <filesystem>
#include <string>

namespace tovik {

std::wstring exe_dir();

// Tests and tools point the programs' files at another folder.
void set_exe_dir(const std::filesystem::path& directory);

// A path below exe_dir() for the given relative text; "\" and "/" both separate, and any
// root or drive of the text is dropped.
std::filesystem::path path_in_exe_dir(const std::wstring& relative);

// Wide paths are UTF-8 on disk.
std::filesystem::path to_path(const std::wstring& wide);

}  // namespace tovik
