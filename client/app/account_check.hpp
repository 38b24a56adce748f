#pragma once
// The client refuses to run under the system account; it restarts itself as the desktop user.
#include <functional>
#include <optional>
#include <string>

#include "client/app/network_wait.hpp"

namespace tovik::app {

// The lower-cased name of the account the process runs under; nothing when it has none.
std::optional<std::string> process_user_name();

struct account_check_t {
    std::function<std::optional<std::string>()> user_name;
    sleep_fn_t sleep;
    // Starts the client again as the desktop session's user.
    std::function<void()> restart_as_desktop_user;
};

// True when start-up may go on.
bool check_account(const account_check_t& check, const logger::log_fn_t& log);

}  // namespace tovik::app
