#pragma once
// The last step of the updater's own update: end the instance that replaced itself and start
// a fresh one from the new executable.
#include <string>

#include "foundation/logger.hpp"
#include "updater/update_system.hpp"

namespace tovik {

// The argument that selects this mode, followed by the old instance's process id.
inline constexpr const char* executor_argument = "auto_update";

// Ends the process with the given decimal id (none for "0") and starts the updater's own
// executable without arguments. Starts nothing when the id is no number, when the process
// runs anything but this installation's updater (its executable or that file moved to its
// backup name) or cannot be ended. True when the fresh instance started.
bool run_executor(const logger::log_fn_t& log, const update_system_t& system,
                  const std::wstring& process_id);

}  // namespace tovik
