#pragma once
// Puts the player's window aside or brings it back, together with the main page window: the
// command varnel_window, and the same moves for the hotkeys.
#include <string>

#include "client/ui/ball_flags.hpp"
#include "client/ui/main_frame.hpp"
#include "foundation/sleep_fn.hpp"

namespace tovik::ui {

class player_window_control_t {
public:
    player_window_control_t(main_frame_t& frame, ball_flags_t& flags, sleep_fn_t sleep);

    // The command (parameters {"type": "show" | "hide" | "minisize"}), on the command thread:
    // looks for the player (1.5 s when it is missing), then acts on the window thread.
    std::string varnel_window(const std::string& params);

    // Window thread, with the player's window found.
    void show(window::handle_t player);
    // The ball goes off, the player and the main page window hide.
    void hide(window::handle_t player);
    // The player minimised, the main page window in front.
    void minimize(window::handle_t player);

    // Window thread too: 0 when the player has no window (after 1.5 s of looking).
    window::handle_t find_player() const;

private:
    main_frame_t& frame_;
    ball_flags_t& flags_;
    sleep_fn_t sleep_;
};

}  // namespace tovik::ui
