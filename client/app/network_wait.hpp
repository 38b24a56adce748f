#pragma once
// The start-up wait for a network interface.
#include <chrono>
#include <functional>

#include "foundation/logger.hpp"
#include "foundation/sleep_fn.hpp"

namespace tovik::app {

// True when some interface other than loopback is up and running.
bool is_network_alive();

// Asks up to three times, sleeping 10 seconds after each negative answer, and logs the outcome.
bool wait_for_network(const std::function<bool()>& alive, const sleep_fn_t& sleep,
                      const logger::log_fn_t& log);

}  // namespace tovik::app
