#pragma once
// What the commands take from the machine, each named once: the program keeps these real
// defaults (adding the power function), tests pass their own.
#include <filesystem>
#include <functional>
#include <string>

#include "client/api/desktop_open.hpp"
#include "client/api/desktop_wallpaper.hpp"
#include "foundation/platform_constants.hpp"
#include "foundation/power.hpp"
#include "foundation/sleep_fn.hpp"
#include "net/ping.hpp"

namespace tovik {

struct api_machine_t {
    // The player's executable file name.
    std::string player_name = platform::program_file_name(platform::player_program);
    // Every pause the commands make: launch waits, the player link, the processor sample.
    sleep_fn_t sleep = real_sleep;
    // Posts WM_FRAME_PLAYER_MODE with this wparam to the main frame; empty: nobody to tell.
    std::function<void(int)> post_player_mode;
    // The desktop's "open" of a URL: 0 when it succeeded, else the error code.
    std::function<int(const std::string&)> shell_open = open_with_desktop;
    // Powers the machine off or restarts it; empty: the power commands do nothing.
    power_fn_t power;
    wallpaper_fn_t set_wallpaper = set_desktop_wallpaper;
    // The registry's stand-in, where netbar systems leave their keys.
    std::filesystem::path registry_store = std::string(platform::registry_file_path);
    std::filesystem::path fallback_launcher_dir = std::string(platform::fallback_launcher_dir);
    std::filesystem::path fallback_browser = std::string(platform::fallback_browser);
    // How the ping commands measure.
    net::measure_options_t ping;
};

}  // namespace tovik
