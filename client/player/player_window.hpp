#pragma once
// The streaming player's own top-level window, found by its class and title, and whether the
// player runs with it.
#include <functional>
#include <string_view>

#include "foundation/sleep_fn.hpp"
#include "platform/window/window_system.hpp"

namespace tovik {

inline constexpr std::string_view player_window_class = "SDL_app";
inline constexpr std::string_view player_window_title = "Talomir";

// Three looks, each failed one followed by a 500 ms pause (a missing window costs 1.5 s);
// 0 when the player has no window. Any thread but the window thread.
window::handle_t find_player_window(window::window_system_t& windows, const sleep_fn_t& sleep);

// The player's process runs and its window was found.
bool is_player_running(window::window_system_t& windows,
                       const std::function<bool()>& player_process_running,
                       const sleep_fn_t& sleep);

}  // namespace tovik
