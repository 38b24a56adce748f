#pragma once
// The traffic monitor of the streaming player, wired to the process list of this machine.
#include <memory>

#include "foundation/logger.hpp"
#include "foundation/scheduler.hpp"
#include "net/net_flow.hpp"

namespace tovik {

std::unique_ptr<net::net_flow_t> make_player_traffic_monitor(const logger::log_fn_t& log,
                                                             task::scheduler_t& scheduler);

}  // namespace tovik
