#pragma once
// The player's window as the ball, the hotkeys and the frame's events judge it. Window thread.
#include <cstdint>

#include "platform/window/window_system.hpp"

namespace tovik::ui {

// The style word's bits the rules look at, as the player's own platform writes them.
inline constexpr std::uint32_t popup_bit = 0x80000000u;
inline constexpr std::uint32_t caption_bits = 0x00C00000u;

struct player_window_state_t {
    window::handle_t window = 0;
    // A full-screen player counts as popup, a decorated one as captioned; an undecorated
    // window that is not full screen has neither: the borderless player the rules single out.
    std::uint32_t style = 0;
    bool minimized = false;
    // Shown or minimised, as the visible style reads: only a hidden window is not visible.
    bool visible = false;
    bool foreground = false;

    bool popup() const { return (style & popup_bit) != 0; }
    bool caption() const { return (style & caption_bits) != 0; }
    // Neither popup nor caption, shown and in front.
    bool borderless_in_front() const {
        return !popup() && !caption() && !minimized && foreground && visible;
    }
    // The ball may lie over the player: it is there and not hidden, and not minimised while
    // still the foreground window. A player minimised behind others keeps its ball, the way
    // back to it.
    bool wants_ball() const { return window != 0 && visible && !(minimized && foreground); }
};

// All false for 0 or a window that is gone.
player_window_state_t read_player_window(const window::window_system_t& windows,
                                         window::handle_t player);

}  // namespace tovik::ui
