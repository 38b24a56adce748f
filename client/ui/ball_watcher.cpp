/*
 * Each pass looks for the player's window on the calling thread, then hands the handle to the
 * window thread. There judge reads the window's state and updates the shared flags and the ball.
 * Nothing happens until the ball page is ready. The ball is placed once for each stretch in which
 * it is shown: ball_place_count goes to 1 when it is placed and back to 0 whenever it is hidden,
 * so the next showing places it afresh.
 */
#include "client/ui/ball_watcher.hpp"

#include <exception>
#include <utility>

#include "foundation/log_format.hpp"

namespace tovik::ui {

ball_watcher_t::ball_watcher_t(main_frame_t& frame, ball_flags_t& flags, hover_ball_t& ball,
                               const player_window_control_t& player, logger::log_fn_t log)
    : frame_(frame), flags_(flags), ball_(ball), player_(player), log_(std::move(log)) {}

void ball_watcher_t::run() {
    if (!flags_.ball_page_ready) {
        return;
    }
    try {
        // Looked for here, so that a missing player's 1.5 s never hold up the window thread.
        const window::handle_t player = player_.find_player();
        frame_.windows().call([this, player] { judge(player); });
    } catch (const std::exception& error) {
        // The window loop has ended: the client is going.
        log_format(log_, logger::level_t::debug, "ball watcher: %s", error.what());
    }
}

void ball_watcher_t::judge(window::handle_t player) {
    const player_window_state_t state = read_player_window(frame_.windows(), player);
    log_format(log_, logger::level_t::debug,
               "[GW] style: %b, popup: %b,caption: %b, iconic:%d, visible: %d, foreground: %d",
               state.style, state.style & popup_bit, state.style & caption_bits,
               static_cast<int>(state.minimized), static_cast<int>(state.visible),
               static_cast<int>(state.foreground));
    // Nothing in this class clears player_fullscreen once it is set.
    if (!flags_.player_fullscreen && state.borderless_in_front()) {
        flags_.player_fullscreen = true;
    }
    // A pending resume turns the ball back on only while the player is visible, not minimised and
    // in front. It never does so while the player counts as fullscreen.
    if (!flags_.player_fullscreen && flags_.ball_resume_pending && !state.minimized &&
        state.foreground && state.visible) {
        flags_.ball_resume_pending = false;
        flags_.ball_enabled = true;
    }
    // Without a ball window the flags above are still updated, but nothing is shown or hidden.
    if (ball_.window() == 0) {
        return;
    }
    if (!flags_.ball_enabled || !state.wants_ball()) {
        flags_.ball_place_count = 0;
        ball_.set_visible(false);
        return;
    }
    // Once placed, the ball stays where it is until it has been hidden.
    if (flags_.ball_place_count >= 1) {
        flags_.ball_place_count = 1;
        return;
    }
    ++flags_.ball_place_count;
    ball_.place(placement_area());
    ball_.set_visible(true);
}

// A fullscreen player gets the whole desktop. Otherwise the ball uses the monitor under the
// cursor, or the desktop when that monitor's rect has no area.
window::rect_t ball_watcher_t::placement_area() const {
    const window::window_system_t& windows = frame_.windows();
    if (flags_.player_fullscreen) {
        return windows.desktop_rect();
    }
    const window::rect_t monitor = windows.monitor_from_point(windows.cursor_pos()).rect;
    return monitor.width() > 0 && monitor.height() > 0 ? monitor : windows.desktop_rect();
}

}  // namespace tovik::ui
