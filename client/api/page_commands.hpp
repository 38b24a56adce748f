#pragma once
// The commands that concern the pages themselves: their log lines and options.
#include <functional>
#include <string>

#include "foundation/logger.hpp"

namespace tovik {

class page_commands_t {
public:
    struct setup_t {
        // The web channel, which holds the pages' own lines.
        logger::log_fn_t web_log;
        // Queues the player's log for the main page (cmd_opt "varnel_get_log").
        std::function<void()> queue_player_log;
    };

    explicit page_commands_t(setup_t setup);

    std::string write_log(const std::string& params);
    std::string cmd_opt(const std::string& params);

private:
    setup_t setup_;
};

}  // namespace tovik
