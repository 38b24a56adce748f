#pragma once
// The ping commands: delays to a list of streaming servers, measured in the background and
// delivered to the main page's to_browser.
#include <string>

#include "client/api/page_delivery.hpp"
#include "foundation/logger.hpp"
#include "foundation/task_queue.hpp"
#include "foundation/thread_pool.hpp"
#include "net/ping.hpp"

namespace tovik {

class ping_commands_t {
public:
    struct setup_t {
        logger::log_fn_t log;
        // Runs the measurements, one call after the other.
        tovik::task_queue_t& queue;
        // Measures the addresses of one call side by side.
        tovik::thread_pool_t& pool;
        page_deliver_fn_t deliver;
        net::measure_options_t options;
    };

    explicit ping_commands_t(setup_t setup);

    // Queues the measurement and answers empty; type is "ping" or "s_ping".
    std::string ping(const std::string& params, const std::string& type);

private:
    void measure_and_deliver(const std::string& params, const std::string& type);

    setup_t setup_;
};

}  // namespace tovik
