#pragma once
// The command API object: owns the state behind the pages' commands and their background work.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "foundation/logger.hpp"
#include "foundation/scheduler.hpp"

namespace tovik {

class base_api_t {
public:
    // Pushes a string map to the page function AppCallback of the named browser.
    using push_fn_t = std::function<bool(const std::string& browser_name,
                                         const std::map<std::string, std::string>& values)>;
    // Hands content to the page function to_browser of the page with that wnd_id.
    using deliver_fn_t = std::function<void(const std::string& wnd_id, const std::string& content)>;

    base_api_t(logger::log_fn_t app_log, push_fn_t push, task::scheduler_t& scheduler,
               deliver_fn_t deliver);
    ~base_api_t();
    base_api_t(const base_api_t&) = delete;
    base_api_t& operator=(const base_api_t&) = delete;

    // Start-up services, in order: the local data file, the player control channel, the
    // traffic monitor.
    void start_services();
    // The ping, player-command and page-push queues, in this order.
    void start_queues();
    // Exit: stops the control channel and the queues; what is still queued is dropped.
    void stop();

    // The client's executable name, given once at start-up.
    void set_exe_name(const std::string& name);

    // The operations behind the commands, declared in base_api_impl.hpp.
    struct impl;
    impl& operations() { return *impl_; }

private:
    std::unique_ptr<impl> impl_;
};

}  // namespace tovik
