#pragma once
// Links that start a game outside the browser ("h5game://gid=...", "cgm://gid=..."): the page
// cannot load them, so after the failed load the desktop opens them and the page that tried is
// loaded again.
#include <functional>
#include <string>

#include "foundation/logger.hpp"

namespace tovik::ui {

struct game_link_callables_t {
    // The desktop's opener for the URL; true when it started.
    std::function<bool(const std::string& url)> open_with_shell;
    // Loads the named browser's page again.
    std::function<void(const std::string& browser_name)> reload;
    logger::log_fn_t log;  // the app channel
};

// True when the URL was a game link and has been dealt with: nobody should load it again.
bool open_game_link(const std::string& url, const std::string& browser_name,
                    const game_link_callables_t& callables);

}  // namespace tovik::ui
