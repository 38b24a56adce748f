/*
 * Powers the machine off or restarts it: shutdown_machine first raises the boot capability and
 * only then calls the given action, whose real form syncs and reboots.
 */
#include "foundation/power.hpp"

#include <sys/reboot.h>
#include <unistd.h>

#include "foundation/privileges.hpp"

namespace tovik {

power_fn_t system_power_fn() {
    return [](power_action_t action) {
        sync();
        reboot(action == power_action_t::reboot ? RB_AUTOBOOT : RB_POWER_OFF);
    };
}

bool shutdown_machine(power_action_t action, const power_fn_t& power) {
    if (!enable_privilege(L"SeShutdownPrivilege")) {
        return false;
    }
    power(action);
    return true;
}

}  // namespace tovik
