#pragma once
// Stand-ins until the shared platform header carries these.
#include <string_view>
namespace platform {
inline constexpr std::string_view player_program = "Varnel";
}  // namespace platform
