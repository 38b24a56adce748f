#pragma once
// The watcher that lays the hover ball over the player while the player is in front and takes
// it away when it is not. Runs every 100 ms on the timed-task thread; the player's window is
// looked for there, everything else happens on the window thread.
#include "client/ui/ball_flags.hpp"
#include "client/ui/hover_ball.hpp"
#include "client/ui/player_window_control.hpp"
#include "client/ui/player_window_state.hpp"
#include "foundation/logger.hpp"

namespace tovik::ui {

class ball_watcher_t {
public:
    ball_watcher_t(main_frame_t& frame, ball_flags_t& flags, hover_ball_t& ball,
                   const player_window_control_t& player, logger::log_fn_t log);

    // One pass; any thread but the window thread's callers. Never throws.
    void run();
    // The pass once the player's window has been looked for. Window thread.
    void judge(window::handle_t player);

private:
    window::rect_t placement_area() const;

    main_frame_t& frame_;
    ball_flags_t& flags_;
    hover_ball_t& ball_;
    const player_window_control_t& player_;
    logger::log_fn_t log_;
};

}  // namespace tovik::ui
