#pragma once
// Shutting the machine down or restarting it, through a callable that tests replace.
#include <functional>

namespace tovik {

enum class power_action_t { shutdown, reboot };

// Carries out the action on the whole machine; only the program wires in the real one.
using power_fn_t = std::function<void(power_action_t)>;

// The real action: flushes the file systems, then powers off or restarts at once.
power_fn_t system_power_fn();

// Raises the shutdown privilege and, when that worked, hands the action to power; true then.
bool shutdown_machine(power_action_t action, const power_fn_t& power);

}  // namespace tovik
