/*
 * Finds the streaming player's top-level window by its class and title, looking up to three times
 * with a pause after each miss. It reports the player as running only when its process runs and
 * that window exists.
 */
#include "client/player/player_window.hpp"

#include <chrono>
#include <string>

namespace tovik {

namespace {

constexpr int window_looks = 3;
constexpr std::chrono::milliseconds pause_between_looks{500};

}  // namespace

window::handle_t find_player_window(window::window_system_t& windows, const sleep_fn_t& sleep) {
    for (int look = 0; look < window_looks; ++look) {
        // find_window is reached only through windows.call; a result of 0 means no window matched.
        const window::handle_t found = windows.call([&windows] {
            return windows.find_window(std::string(player_window_class),
                                       std::string(player_window_title));
        });
        if (found != 0) {
            return found;
        }
        sleep(pause_between_looks);
    }
    return 0;
}

bool is_player_running(window::window_system_t& windows,
                       const std::function<bool()>& player_process_running,
                       const sleep_fn_t& sleep) {
    // The process check comes first, so a stopped player returns false without spending up to 1.5
    // s on window looks.
    return player_process_running() && find_player_window(windows, sleep) != 0;
}

}  // namespace tovik
