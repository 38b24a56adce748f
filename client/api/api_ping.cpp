// The ping commands: delays to a list of streaming servers, measured in the background.
#include <exception>

#include "client/api/base_api_impl.hpp"
#include "client/api/result_envelope.hpp"
#include "foundation/log_format.hpp"
#include "net/ping_batch.hpp"
#include "net/ping_request.hpp"

namespace tovik {

std::string base_api_t::impl::ping(const std::string& params, const std::string& type) {
    // Returns an empty string at once. The measurement runs later on the ping queue, and its
    // result reaches the page through deliver.
    ping_queue.push([this, params, type] { measure_and_deliver(params, type); });
    return {};
}

void base_api_t::impl::measure_and_deliver(const std::string& params, const std::string& type) {
    // Starts as a failure envelope, so a request that does not parse, or a thrown exception, still
    // delivers code -1 to the page named main.
    std::string content = make_envelope(-1, "", "", false);
    try {
        if (const auto request = net::parse_ping_request(params)) {
            const Json::Value data =
                net::measure_batch(*request, type, pool, [this](const std::string& ip, int tries) {
                    return net::measure_address(ip, tries, app_log, ping_options);
                });
            content = make_envelope(0, "", data, false);
            log_format(app_log, logger::level_t::debug, "本次ping结果：%s", content);
        }
    } catch (const std::exception& e) {
        log_format(app_log, logger::level_t::error, "ping failed: %s", e.what());
    }
    if (deliver) {
        deliver("main", content);
    }
}

}  // namespace tovik
