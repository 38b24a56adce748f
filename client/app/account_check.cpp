/*
 * Reads the name of the account the process runs under and decides whether start-up may go on.
 * process_user_name looks up the effective user through getpwuid_r and lower-cases the name.
 * check_account gets the name, the sleep and the restart through its callables, so tests can
 * replace them. It refuses a failed lookup, and it refuses the system account or an empty name
 * after asking for a restart as the desktop user.
 */
#include "client/app/account_check.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "foundation/log_format.hpp"

namespace tovik::app {

std::optional<std::string> process_user_name() {
    passwd entry{};
    passwd* found = nullptr;
    // A fixed 16 KiB buffer: an entry too large for it makes getpwuid_r fail, and the function
    // then returns nothing.
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return std::nullopt;
    }
    std::string name = found->pw_name;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

bool check_account(const account_check_t& check, const logger::log_fn_t& log) {
    log_format(log, logger::level_t::warning, "wait for administrator init [state=%d]", 0);
    bool ok = true;
    std::optional<std::string> name = check.user_name();
    if (!name) {
        log_format(log, logger::level_t::warning, "get process username fail,quit");
        check.sleep(std::chrono::seconds(10));
        ok = false;
    } else {
        log_format(log, logger::level_t::warning, "process start with [user=%s]", *name);
        // When user_name is process_user_name, the lower-casing makes "SYSTEM" match here as well.
        if (*name == "system" || name->empty()) {
            check.sleep(std::chrono::seconds(10));
            check.restart_as_desktop_user();
            ok = false;
        }
    }
    if (!ok) {
        log_format(log, logger::level_t::warning, "check process do not start with administrator");
    }
    return ok;
}

}  // namespace tovik::app
