#pragma once
// The command API object: owns the groups of commands, the worker pool and the queues their
// background work runs on, and the services they share.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "client/api/api_machine.hpp"
#include "client/api/command_groups.hpp"
#include "client/api/page_delivery.hpp"
#include "foundation/logger.hpp"
#include "foundation/scheduler.hpp"

namespace tovik {

class base_api_t {
public:
    // Pushes a string map to the page function AppCallback of the named browser.
    using push_fn_t = std::function<bool(const std::string& browser_name,
                                         const std::map<std::string, std::string>& values)>;
    using deliver_fn_t = page_deliver_fn_t;

    base_api_t(logger::log_fn_t app_log, task::scheduler_t& scheduler, deliver_fn_t deliver,
               api_machine_t machine = {});
    ~base_api_t();
    base_api_t(const base_api_t&) = delete;
    base_api_t& operator=(const base_api_t&) = delete;

    // Start-up services, in order: the local data file, the player control channel, the
    // traffic monitor.
    void start_services();
    // The ping, player-command and page-push queues, in this order.
    void start_queues();
    // Exit: stops the traffic monitor, the control channel and the queues; what is still
    // queued is dropped. Safe to call more than once.
    void stop();

    // The client's executable name, given once at start-up.
    void set_exe_name(const std::string& name);

    // Every group, for the command table.
    command_groups_t groups();
    player_commands_t& player();

private:
    struct parts_t;
    std::unique_ptr<parts_t> parts_;
};

}  // namespace tovik
