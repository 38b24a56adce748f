/*
 * Reads the player's window into a player_window_state_t and writes its style word from the
 * platform's flags.
 */
#include "client/ui/player_window_state.hpp"

namespace tovik::ui {

player_window_state_t read_player_window(const window::window_system_t& windows,
                                         window::handle_t player) {
    player_window_state_t state;
    state.window = player;
    if (player == 0 || !windows.exists(player)) {
        return state;
    }
    const window::style_t style = windows.style(player);
    // Full screen wins: a full-screen window that also has a caption reads as popup only.
    if (style.full_screen) {
        state.style |= popup_bit;
    } else if (style.caption) {
        state.style |= caption_bits;
    }
    state.minimized = windows.is_minimized(player);
    state.visible = windows.is_shown_or_minimized(player);
    state.foreground = windows.foreground_window() == player;
    return state;
}

}  // namespace tovik::ui
