#pragma once
// Makes the patch (patch_format.hpp) that turns one version of a file into the next: used by
// the tool that publishes releases.
#include <string>
#include <string_view>

namespace tovik {

// zstd's level that "zstd --patch-from" uses by default; higher levels are slower and, on large
// files, not always smaller.
inline constexpr int default_patch_level = 3;

// The patch from previous to next; throws std::runtime_error when zstd fails.
std::string make_patch(std::string_view previous, std::string_view next,
                       int level = default_patch_level);

}  // namespace tovik
