// The command table, in registration order.
//
// Adding a command:
// 1. Give its group's class (page_commands_t, local_data_commands_t, launch_commands_t,
//    query_commands_t, file_commands_t, player_commands_t, ping_commands_t) the operation
//    `std::string name(const std::string& params);`, defined in the group's .cpp. It answers
//    with make_result() (an envelope prepared for the callback's literal) or, where the command
//    answers plain text, with text passed through js_literal_encode() when it can hold outside
//    input. A new group gets a member in command_groups_t, set by base_api_t::groups().
// 2. Insert its row below at its place in the table: the name, how its call is logged, and the
//    operation bound to its group with on(). Commands whose operation lives outside the
//    command API object get a row with `outside`; the program passes their handlers to
//    register_commands by name.
// A row exists only once its operation exists; nothing answers for a command not yet built.
#include "client/api/command_table.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "client/api/file_commands.hpp"
#include "client/api/launch_commands.hpp"
#include "client/api/local_data_commands.hpp"
#include "client/api/page_commands.hpp"
#include "client/api/ping_commands.hpp"
#include "client/api/player_commands.hpp"
#include "client/api/query_commands.hpp"
#include "client/api/result_envelope.hpp"
#include "foundation/log_format.hpp"

namespace tovik {
namespace {

// Binds a row to its group: the command's handler, or empty when the group is absent.
using binder_t = std::function<command_fn_t(const command_groups_t&)>;

template <typename group_t>
binder_t on(group_t* command_groups_t::*group,
            std::string (group_t::*operation)(const std::string&)) {
    return [group, operation](const command_groups_t& groups) -> command_fn_t {
        group_t* target = groups.*group;
        if (target == nullptr) {
            return {};
        }
        return
            [target, operation](const std::string& params) { return (target->*operation)(params); };
    };
}

// A ping command of the given type.
binder_t ping_of(const char* type) {
    return [type](const command_groups_t& groups) -> command_fn_t {
        ping_commands_t* ping = groups.ping;
        if (ping == nullptr) {
            return {};
        }
        return [ping, type](const std::string& params) { return ping->ping(params, type); };
    };
}

// Commands that answer empty and do nothing but their call log line.
command_fn_t no_operation(const command_groups_t&) {
    return [](const std::string&) { return std::string(); };
}

// How a command's call is written to the app channel before it runs.
enum class call_log_t {
    params,       // debug "name(params)"
    params_info,  // info "name(params)"
    bare,         // debug "name()"
    interface,    // debug "[interface=name][params=params]"
    none,
};

struct row_t {
    const char* name;
    call_log_t log;
    binder_t bind;  // empty: the operation lives outside the command API object
};

const binder_t outside;
using page_t = page_commands_t;
using local_t = local_data_commands_t;
using launch_t = launch_commands_t;
using query_t = query_commands_t;
using files_t = file_commands_t;
using player_t = player_commands_t;
constexpr auto page = &command_groups_t::page;
constexpr auto local = &command_groups_t::local_data;
constexpr auto launch = &command_groups_t::launch;
constexpr auto queries = &command_groups_t::queries;
constexpr auto files = &command_groups_t::files;
constexpr auto player = &command_groups_t::player;

const std::vector<row_t>& command_rows() {
    static const std::vector<row_t> rows = {
        {"pop_wnd", call_log_t::params_info, outside},
        {"close_pop_wnd", call_log_t::params, outside},
        {"show_pop_wnd", call_log_t::params, outside},
        {"hide_pop_wnd", call_log_t::params, outside},
        {"flip_hoverball", call_log_t::params, no_operation},
        {"show_minsized", call_log_t::params, outside},
        {"show_maxsized", call_log_t::params, outside},
        {"show_restore", call_log_t::params, outside},
        {"drag_wnd", call_log_t::params, outside},
        {"to_browser", call_log_t::none, outside},
        {"open_default_browser", call_log_t::params, on(launch, &launch_t::open_default_browser)},
        {"run_process", call_log_t::params, on(launch, &launch_t::run_process)},
        {"run_game", call_log_t::params, on(launch, &launch_t::run_game)},
        {"create_desk_shortcut", call_log_t::params, on(files, &files_t::create_desk_shortcut)},
        {"download_file", call_log_t::params, on(files, &files_t::download_file)},
        {"create_desk_image", call_log_t::params, on(files, &files_t::create_desk_image)},
        {"query_process", call_log_t::params, on(queries, &query_t::query_process)},
        {"query_system_info", call_log_t::params, on(queries, &query_t::query_system_info)},
        {"query_jf_netbar_info", call_log_t::params, on(queries, &query_t::query_jf_netbar_info)},
        {"query_wql_netbar_info", call_log_t::params, on(queries, &query_t::query_wql_netbar_info)},
        {"query_index_url", call_log_t::params, outside},
        {"query_netbar_info", call_log_t::params, on(queries, &query_t::query_netbar_info)},
        {"kill_progress", call_log_t::params, on(launch, &launch_t::kill_progress)},
        {"app_path", call_log_t::params, on(queries, &query_t::app_path)},
        {"query_computer_info", call_log_t::params, on(queries, &query_t::query_computer_info)},
        {"read_cache_data", call_log_t::params, on(local, &local_t::read_cache_data)},
        {"write_cache_data", call_log_t::params, on(local, &local_t::write_cache_data)},
        {"clear_cache_data", call_log_t::params, on(local, &local_t::clear_cache_data)},
        {"lock_screen", call_log_t::params, outside},
        {"unlock_screen", call_log_t::params, outside},
        {"pc_shutdown", call_log_t::params, on(launch, &launch_t::pc_shutdown)},
        {"pc_reboot", call_log_t::params, on(launch, &launch_t::pc_reboot)},
        {"query_hwinfo", call_log_t::params, no_operation},
        {"is_process_exist", call_log_t::interface, on(launch, &launch_t::is_process_exist)},
        {"is_file_exist", call_log_t::params, on(files, &files_t::is_file_exist)},
        {"query_hero_location", call_log_t::params, no_operation},
        {"write_to_local", call_log_t::params, on(local, &local_t::write_to_local)},
        {"read_from_local", call_log_t::params, on(local, &local_t::read_from_local)},
        {"write_file", call_log_t::params, on(local, &local_t::write_file)},
        {"read_file", call_log_t::params, on(local, &local_t::read_file)},
        {"remove_file", call_log_t::params, on(local, &local_t::remove_file)},
        {"query_process_params", call_log_t::params, on(launch, &launch_t::query_process_params)},
        {"ping", call_log_t::params, ping_of("ping")},
        {"s_ping", call_log_t::params, ping_of("s_ping")},
        {"get_support_fps", call_log_t::bare, outside},
        {"get_support_w_h_fps", call_log_t::bare, outside},
        {"change_monitor_fps", call_log_t::bare, no_operation},
        {"read_ini", call_log_t::params, on(local, &local_t::read_ini)},
        {"write_ini", call_log_t::params, on(local, &local_t::write_ini)},
        {"varnel_window", call_log_t::params, outside},
        {"varnel_delay", call_log_t::none, on(player, &player_t::varnel_delay)},
        {"varnel_reset_conn", call_log_t::params, on(player, &player_t::varnel_reset_conn)},
        {"varnel_cfg_video", call_log_t::params, on(player, &player_t::varnel_cfg_video)},
        {"varnel_show_toast", call_log_t::params, on(player, &player_t::varnel_show_toast)},
        {"get_sys_resolution_ratio", call_log_t::params, outside},
        {"write_log", call_log_t::params, on(page, &page_t::write_log)},
        {"varnel_connect_status", call_log_t::params, on(player, &player_t::varnel_connect_status)},
        {"varnel_nooptime", call_log_t::params, on(player, &player_t::varnel_nooptime)},
        {"cmd_opt", call_log_t::params, on(page, &page_t::cmd_opt)},
    };
    return rows;
}

void log_call(const logger::log_fn_t& log, const std::string& name, call_log_t how,
              const std::string& params) {
    switch (how) {
        case call_log_t::params:
            log_format(log, logger::level_t::debug, "%s(%s)", name, params);
            break;
        case call_log_t::params_info:
            log_format(log, logger::level_t::info, "%s(%s)", name, params);
            break;
        case call_log_t::bare:
            log_format(log, logger::level_t::debug, "%s()", name);
            break;
        case call_log_t::interface:
            log_format(log, logger::level_t::debug, "[interface=%s][params=%s]", name, params);
            break;
        case call_log_t::none:
            break;
    }
}

struct handler_t {
    logger::log_fn_t log;
    std::string name;
    call_log_t how;
    command_fn_t operation;
};

// Logs the call, runs the operation and answers unchanged. An operation that throws answers
// with a failure envelope instead of taking the browser's UI thread down with it. The state is
// shared, so the copy that every lookup takes stays cheap.
command_fn_t make_handler(handler_t handler) {
    return [state = std::make_shared<const handler_t>(std::move(handler))](
               const std::string& params) -> std::string {
        log_call(state->log, state->name, state->how, params);
        try {
            return state->operation(params);
        } catch (const std::exception& e) {
            const std::string text = state->name + " failed: " + e.what();
            log_format(state->log, logger::level_t::error, "%s", text);
            return make_result(-1, text, "", false);
        }
    };
}

}  // namespace

std::vector<std::string> register_commands(command_registry_t& registry,
                                           const logger::log_fn_t& app_log, base_api_t& api,
                                           const outside_commands_t& outside_operations) {
    return register_commands(registry, app_log, api.groups(), outside_operations);
}

std::vector<std::string> register_commands(command_registry_t& registry,
                                           const logger::log_fn_t& app_log,
                                           const command_groups_t& groups,
                                           const outside_commands_t& outside_operations) {
    std::vector<std::string> registered;
    for (const row_t& row : command_rows()) {
        command_fn_t operation;
        if (row.bind) {
            operation = row.bind(groups);
            if (!operation) {
                continue;
            }
        } else {
            const auto found = outside_operations.find(row.name);
            if (found == outside_operations.end() || !found->second) {
                continue;
            }
            operation = found->second;
        }
        registry.add(row.name, make_handler({app_log, row.name, row.log, std::move(operation)}));
        registered.emplace_back(row.name);
    }
    return registered;
}

}  // namespace tovik
