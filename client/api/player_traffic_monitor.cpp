/*
 * Builds the player's traffic monitor with three process hooks: a pid found by name, a pid named
 * from the process list, and whether a pid can be queried. Here that means the pid is non-zero and
 * its /proc entry exists.
 */
#include "client/api/player_traffic_monitor.hpp"

#include <filesystem>
#include <string>

#include "foundation/platform_constants.hpp"
#include "foundation/process_list.hpp"
#include "foundation/text_conversion.hpp"

namespace tovik {

std::unique_ptr<net::net_flow_t> make_player_traffic_monitor(const logger::log_fn_t& log,
                                                             task::scheduler_t& scheduler) {
    net::net_flow_t::process_fns_t process;
    process.find_pid = [](const std::string& name) {
        return static_cast<std::uint32_t>(find_process_id(utf8_to_wide(name)));
    };
    process.name_of = [](std::uint32_t pid) {
        for (const auto& entry : list_processes()) {
            if (static_cast<std::uint32_t>(entry.id) == pid) {
                return wide_to_utf8(entry.name);
            }
        }
        // A pid absent from the list gives an empty name.
        return std::string();
    };
    process.can_query = [](std::uint32_t pid) {
        // The error_code form keeps exists from throwing, for instance on a permission failure;
        // any error reads as false.
        std::error_code error;
        return pid != 0 && std::filesystem::exists("/proc/" + std::to_string(pid), error);
    };
    return std::make_unique<net::net_flow_t>(
        log, scheduler, platform::program_file_name(platform::player_program), process);
}

}  // namespace tovik
