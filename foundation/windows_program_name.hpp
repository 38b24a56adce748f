#pragma once
// Pages written for Windows name programs with ".exe"; the programs here carry no suffix.
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// The name without a trailing ".exe" (any case); nothing when the name does not end so or is
// nothing but the suffix.
std::optional<std::wstring> without_exe_suffix(std::wstring_view name);

}  // namespace tovik
