#pragma once
// The file version that our build stamps into an ELF section of each program.
#include <string>

namespace tovik {

// The stamp "1, 0, 1, 0" read back as "1.0.1.0" (commas become full stops, blanks go);
// "0.0.0.0" for a file without a stamp or that cannot be read.
std::wstring file_version_text(const std::wstring& path);

}  // namespace tovik
