/*
 * Runs ping commands off the caller's thread. ping queues a task on the serial queue, and that
 * task parses the request and measures its addresses side by side on the pool. It then delivers
 * the envelope to the "main" page, whether the measurement succeeded or not.
 */
#include "client/api/ping_commands.hpp"

#include <exception>
#include <utility>

#include "client/api/result_envelope.hpp"
#include "foundation/log_format.hpp"
#include "net/ping_batch.hpp"
#include "net/ping_request.hpp"

namespace tovik {

ping_commands_t::ping_commands_t(setup_t setup) : setup_(std::move(setup)) {}

std::string ping_commands_t::ping(const std::string& params, const std::string& type) {
    // params and type are captured by value, since the caller's strings may be gone by the time
    // the task runs.
    setup_.queue.push([this, params, type] { measure_and_deliver(params, type); });
    return {};
}

void ping_commands_t::measure_and_deliver(const std::string& params, const std::string& type) {
    // Starts as the failure envelope, so a request that doesn't parse or a measurement that throws
    // still delivers -1 to the page.
    std::string content = make_envelope(-1, "", "", false);
    try {
        if (const auto request = net::parse_ping_request(params)) {
            const Json::Value data = net::measure_batch(
                *request, type, setup_.pool, [this](const std::string& ip, int tries) {
                    return net::measure_address(ip, tries, setup_.log, setup_.options);
                });
            content = make_envelope(0, "", data, false);
            log_format(setup_.log, logger::level_t::debug, "本次ping结果：%s", content);
        }
    } catch (const std::exception& e) {
        log_format(setup_.log, logger::level_t::error, "ping failed: %s", e.what());
    }
    if (setup_.deliver) {
        setup_.deliver("main", content);
    }
}

}  // namespace tovik
