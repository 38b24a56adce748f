#pragma once
// The updater program's start-up: the executor mode, the updater's own update, then the
// client's update with its progress shown.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "foundation/logger.hpp"
#include "updater/auto_updater.hpp"
#include "updater/update_system.hpp"

namespace tovik {

// How long an instance that has started the executor waits to be ended by it before it goes
// on with the client's update itself.
inline constexpr std::chrono::seconds executor_takeover_wait{60};

// What runs before the progress window: the executor mode, which ends the program with the
// returned exit code, or else the updater's own update (nothing returned).
std::optional<int> run_before_client_update(const std::vector<std::wstring>& arguments,
                                            const logger::log_fn_t& log,
                                            const update_system_t& system);

// The client's update, reporting progress; the exit code is 0 when it ended as it should.
int run_client_update_program(const logger::log_fn_t& log, const update_system_t& system,
                              const progress_fn_t& progress);

// Both of the above in turn, with the program's arguments (the program name left out).
int run_update_program(const std::vector<std::wstring>& arguments, const logger::log_fn_t& log,
                       const update_system_t& system, const progress_fn_t& progress);

}  // namespace tovik
