#pragma once
// Starting and ending programs and games, and powering the machine, on behalf of the pages.
#include <filesystem>
#include <functional>
#include <string>

#include "client/api/player_commands.hpp"
#include "client/api/started_params.hpp"
#include "foundation/logger.hpp"
#include "foundation/power.hpp"
#include "foundation/sleep_fn.hpp"

namespace tovik {

class launch_commands_t {
public:
    struct setup_t {
        logger::log_fn_t log;
        sleep_fn_t sleep;
        // The desktop's "open" of a URL: 0 when it succeeded, else the error code.
        std::function<int(const std::string&)> shell_open;
        // Powers the machine off or restarts it; empty: the power commands do nothing.
        power_fn_t power;
        // Where the netbar client recorded its installation folder.
        std::filesystem::path registry_store;
        // The game launcher started when the netbar client's is missing.
        std::filesystem::path fallback_launcher_dir;
        // Opens a URL the desktop could not open.
        std::filesystem::path fallback_browser;
        // The player is started, asked after and ended through its own group.
        player_commands_t& player;
        started_params_t& started;
    };

    explicit launch_commands_t(setup_t setup);

    std::string open_default_browser(const std::string& params);
    std::string run_process(const std::string& params);
    std::string run_game(const std::string& params);
    std::string kill_progress(const std::string& params);
    std::string pc_shutdown(const std::string& params);
    std::string pc_reboot(const std::string& params);
    std::string is_process_exist(const std::string& params);
    std::string query_process_params(const std::string& params);

private:
    setup_t setup_;
};

}  // namespace tovik
