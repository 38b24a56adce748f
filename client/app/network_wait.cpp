/*
 * Checks for a usable network and waits for one during start-up. is_network_alive walks the
 * interface list from getifaddrs and stops at the first non-loopback interface that is both up and
 * running; a failed getifaddrs counts as no network. wait_for_network asks the given check up to
 * three times and sleeps only after a negative answer, so it waits at most 30 s.
 */
#include "client/app/network_wait.hpp"

#include <ifaddrs.h>
#include <net/if.h>

#include "foundation/log_format.hpp"

namespace tovik::app {

bool is_network_alive() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return false;
    }
    bool alive = false;
    for (ifaddrs* entry = list; entry != nullptr && !alive; entry = entry->ifa_next) {
        const unsigned flags = entry->ifa_flags;
        alive = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    ::freeifaddrs(list);
    return alive;
}

bool wait_for_network(const std::function<bool()>& alive, const sleep_fn_t& sleep,
                      const logger::log_fn_t& log) {
    bool state = false;
    for (int attempt = 0; attempt < 3 && !state; ++attempt) {
        state = alive();
        if (!state) {
            sleep(std::chrono::seconds(10));
        }
    }
    log_format(log, logger::level_t::warning, "wait for netcard init [state=%d]", state ? 1 : 0);
    return state;
}

}  // namespace tovik::app
