#pragma once
// The pages' commands, registered in table order, each behind its call log line.
#include <map>
#include <string>
#include <vector>

#include "client/api/base_api.hpp"
#include "client/api/command_groups.hpp"
#include "client/api/command_registry.hpp"
#include "foundation/logger.hpp"

namespace tovik {

// Operations that live outside the command API object (page windows, lock screen, display
// modes, the main frame's URL), by command name.
using outside_commands_t = std::map<std::string, command_fn_t>;

// Registers every command whose operation exists: those of the command API object and those
// found in outside. Returns the registered names in registration order.
std::vector<std::string> register_commands(command_registry_t& registry,
                                           const logger::log_fn_t& app_log, base_api_t& api,
                                           const outside_commands_t& outside);

// The same for the groups given: rows of a null group are left out.
std::vector<std::string> register_commands(command_registry_t& registry,
                                           const logger::log_fn_t& app_log,
                                           const command_groups_t& groups,
                                           const outside_commands_t& outside);

}  // namespace tovik
