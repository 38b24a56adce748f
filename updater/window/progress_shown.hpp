#pragma once
// The client's update with its progress in sight: in the progress window when a display can
// be opened, else on the terminal (a bar there, plain log lines otherwise).
#include "foundation/logger.hpp"
#include "updater/update_system.hpp"

namespace tovik {

inline constexpr const char* product_name = "Skivora";
// Where a user finds a fresh installer after a failed update.
inline constexpr const char* product_site = "https://www.skivora.test/";

// The exit code of run_client_update_program.
int run_client_update_shown(const logger::log_fn_t& log, const update_system_t& system);

}  // namespace tovik
