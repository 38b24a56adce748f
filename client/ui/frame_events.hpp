#pragma once
// The frame's window events (message 2025, events 1-7) and the player-mode message (2125):
// how page loads, the player's launch, the hotkeys and other programs move the ball and the
// windows. Window thread.
#include <chrono>
#include <cstdint>
#include <functional>

#include "client/ui/ball_flags.hpp"
#include "client/ui/hover_ball.hpp"
#include "client/ui/player_window_control.hpp"
#include "foundation/logger.hpp"

namespace tovik::ui {

inline constexpr std::uint32_t player_mode_message = 2125;

enum frame_event_t : std::uint32_t {
    main_page_loaded = 1,
    ball_page_loaded = 2,
    ball_on = 3,
    ball_off = 4,
    windows_key_pressed = 5,
    show_all_windows = 6,
    minimize_player = 7,
};

class frame_events_t {
public:
    frame_events_t(main_frame_t& frame, ball_flags_t& flags, player_window_control_t& player,
                   logger::log_fn_t log);
    ~frame_events_t();
    frame_events_t(const frame_events_t&) = delete;
    frame_events_t& operator=(const frame_events_t&) = delete;

    // True when the event is one of these messages.
    bool handle(const window::event_t& event);

    void on_frame_event(std::uint32_t event, std::uint32_t argument);
    void on_player_mode(std::uint32_t exclusive);

private:
    using timer_id_t = window::event_loop_t::timer_id_t;

    void show_main_when_ready();
    void show_all(std::uint32_t argument);
    void minimize(std::uint32_t argument);
    // Looks at ready every pause on the loop's timer, at most looks times, then hands its last
    // answer to then. timer holds the wait while it runs, 0 otherwise.
    void look_until(timer_id_t& timer, std::chrono::milliseconds pause, int looks,
                    std::function<bool()> ready, std::function<void(bool)> then);

    main_frame_t& frame_;
    ball_flags_t& flags_;
    player_window_control_t& player_;
    logger::log_fn_t log_;
    // The pending wait for the main page's readiness, 0 when none.
    timer_id_t main_wait_ = 0;
    // The pending wait for the player to be minimised, 0 when none.
    timer_id_t minimize_wait_ = 0;
};

}  // namespace tovik::ui
