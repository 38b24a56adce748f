#include "client/ui/frame_events.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include "foundation/log_format.hpp"

namespace tovik::ui {
namespace {

// The main page gets this many half-second looks at its readiness before it shows anyway.
constexpr int main_ready_looks = 4;
constexpr std::chrono::milliseconds main_ready_pause{500};
// A window manager minimises a moment after the request: the player gets this long before it
// counts as not minimised.
constexpr int minimize_looks = 40;
constexpr std::chrono::milliseconds minimize_pause{50};

}  // namespace

frame_events_t::frame_events_t(main_frame_t& frame, ball_flags_t& flags,
                               player_window_control_t& player, logger::log_fn_t log)
    : frame_(frame), flags_(flags), player_(player), log_(std::move(log)) {}

frame_events_t::~frame_events_t() {
    for (const timer_id_t timer : {main_wait_, minimize_wait_}) {
        if (timer != 0) {
            frame_.windows().loop().remove_timer(timer);
        }
    }
}

bool frame_events_t::handle(const window::event_t& event) {
    if (event.kind != window::event_kind_t::message) {
        return false;
    }
    if (event.message == frame_event_message) {
        on_frame_event(event.wparam, event.lparam);
        return true;
    }
    if (event.message == player_mode_message) {
        on_player_mode(event.wparam);
        return true;
    }
    return false;
}

void frame_events_t::on_player_mode(std::uint32_t exclusive) {
    flags_.player_fullscreen = exclusive == 1;
}

void frame_events_t::on_frame_event(std::uint32_t event, std::uint32_t argument) {
    switch (event) {
        case main_page_loaded:
            show_main_when_ready();
            break;
        case ball_page_loaded:
            flags_.ball_page_ready = true;
            break;
        case ball_on:
            flags_.ball_enabled = true;
            break;
        case ball_off:
            flags_.ball_enabled = false;
            break;
        case windows_key_pressed:
            if (player_.find_player() != 0) {
                log_format(log_, logger::level_t::debug, "press win key to show ball windows 1:%d",
                           argument);
                log_format(log_, logger::level_t::debug, "press win key to show ball windows 2:%d",
                           argument);
                flags_.ball_enabled = argument == 1;
            }
            break;
        case show_all_windows:
            show_all(argument);
            break;
        case minimize_player:
            minimize(argument);
            break;
        default:
            break;
    }
}

void frame_events_t::show_main_when_ready() {
    if (main_wait_ != 0) {
        return;  // a wait is already running and ends with the same showing
    }
    const auto show_main = [this] { frame_.show_visible(frame_.find_page_window("main")); };
    if (frame_.main_ready()) {
        show_main();
        return;
    }
    // Waits on the loop's timer rather than in a sleep, so the page can paint and report ready.
    look_until(
        main_wait_, main_ready_pause, main_ready_looks, [this] { return frame_.main_ready(); },
        [show_main](bool) { show_main(); });
}

void frame_events_t::look_until(timer_id_t& timer, std::chrono::milliseconds pause, int looks,
                                std::function<bool()> ready, std::function<void(bool)> then) {
    auto looked = std::make_shared<int>(0);
    timer = frame_.windows().loop().add_timer(
        pause, [this, &timer, looked, looks, ready = std::move(ready), then = std::move(then)] {
            const bool done = ready();
            if (done || ++*looked >= looks) {
                frame_.windows().loop().remove_timer(timer);
                timer = 0;
                then(done);
            }
        });
}

void frame_events_t::show_all(std::uint32_t argument) {
    frame_.show_visible(frame_.find_page_window("main"));
    if (const window::handle_t player = player_.find_player()) {
        player_.show(player);
        // Just restored and shown: a window manager that maps it a moment later must not
        // leave the ball off.
        flags_.ball_enabled = !flags_.player_fullscreen;
    }
    log_format(log_, logger::level_t::debug, "press hot key to show all windows 1:%d", argument);
}

void frame_events_t::minimize(std::uint32_t argument) {
    window::window_system_t& windows = frame_.windows();
    const window::handle_t player = player_.find_player();
    if (player == 0) {
        return;
    }
    windows.show(player, window::show_t::minimize);
    frame_.show_visible(frame_.find_page_window("main"));
    log_format(log_, logger::level_t::debug, "press hot key to minimize varnel 1:%d", argument);
    const auto unless_minimized = [this, argument](bool minimized) {
        if (!minimized) {
            log_format(log_, logger::level_t::debug, "press hot key to minimize varnel 2:%d",
                       argument);
            flags_.ball_enabled = argument == 1;
        }
    };
    if (minimize_wait_ != 0) {
        windows.loop().remove_timer(minimize_wait_);
        minimize_wait_ = 0;
    }
    if (windows.is_minimized(player)) {
        return;
    }
    // Judged once the window manager has had its moment, not from the state before it acted.
    look_until(
        minimize_wait_, minimize_pause, minimize_looks,
        [&windows, player] { return windows.is_minimized(player); }, unless_minimized);
}

}  // namespace tovik::ui
