#pragma once
// The stand-in player's window: a real window with the player's class and title, decorated,
// borderless or full screen, painted with colour bars so that a screenshot shows whose it is.
// Without a display there is no window and the player runs on.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/window_system.hpp"

namespace standin {

enum class window_mode_t { decorated, borderless, full_screen };

// "--window decorated|borderless|fullscreen"; without it, the player's own "--fullscreen 1"
// means full screen and anything else decorated.
window_mode_t window_mode_from_args(const std::vector<std::string>& args);

class player_window_t {
public:
    player_window_t(window_mode_t mode, int width, int height);
    // Closes the window and ends its thread.
    ~player_window_t();
    player_window_t(const player_window_t&) = delete;
    player_window_t& operator=(const player_window_t&) = delete;

    bool shown() const { return windows_ && !windows_->headless(); }

private:
    std::unique_ptr<window::window_system_t> windows_;
    std::thread loop_;
};

}  // namespace standin
