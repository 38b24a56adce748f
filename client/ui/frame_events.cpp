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

}  // namespace

frame_events_t::frame_events_t(main_frame_t& frame, ball_flags_t& flags,
                               player_window_control_t& player, logger::log_fn_t log)
    : frame_(frame), flags_(flags), player_(player), log_(std::move(log)) {}

frame_events_t::~frame_events_t() {
    if (main_wait_ != 0) {
        frame_.windows().loop().remove_timer(main_wait_);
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
    auto looks = std::make_shared<int>(0);
    main_wait_ = frame_.windows().loop().add_timer(main_ready_pause, [this, looks, show_main] {
        if (frame_.main_ready() || ++*looks >= main_ready_looks) {
            frame_.windows().loop().remove_timer(main_wait_);
            main_wait_ = 0;
            show_main();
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
    if (!windows.is_minimized(player)) {
        log_format(log_, logger::level_t::debug, "press hot key to minimize varnel 2:%d", argument);
        flags_.ball_enabled = argument == 1;
    }
}

}  // namespace tovik::ui
