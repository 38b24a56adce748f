#include "client/ui/game_link.hpp"

#include "foundation/log_format.hpp"

namespace tovik::ui {

bool open_game_link(const std::string& url, const std::string& browser_name,
                    const game_link_callables_t& callables) {
    if (url.find("h5game://gid=") == std::string::npos &&
        url.find("cgm://gid=") == std::string::npos) {
        return false;
    }
    // The desktop's opener is the only one there is: when it fails, the link stays unopened.
    if (!callables.open_with_shell(url)) {
        log_format(callables.log, logger::level_t::warning, "open game link fail[url=%s]", url);
    }
    callables.reload(browser_name);
    return true;
}

}  // namespace tovik::ui
