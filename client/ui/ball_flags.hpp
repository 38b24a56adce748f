#pragma once
// What the hover ball, the hotkeys, the tray and the frame's events share with the watcher,
// which runs on the timed-task thread while the rest runs on the window thread.
#include <atomic>

namespace tovik::ui {

struct ball_flags_t {
    // The hover-ball page has loaded; nothing about the ball is done before.
    std::atomic<bool> ball_page_ready{false};
    // The user wants the ball.
    std::atomic<bool> ball_enabled{true};
    // A command hid or minimised the player: the ball comes back once the player is in front.
    std::atomic<bool> ball_resume_pending{false};
    // The player was started exclusive, or has been seen borderless in front.
    std::atomic<bool> player_fullscreen{false};
    // Watcher passes since the ball was last hidden.
    std::atomic<int> ball_place_count{0};
    // The visibility the hover-ball page last heard of.
    std::atomic<bool> ball_last_shown{false};
};

}  // namespace tovik::ui
