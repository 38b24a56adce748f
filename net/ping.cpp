/*
 * Measures the delay to one address. The first tries - 1 echoes, 10 ms apart, are sent and their
 * answers ignored, then one echo is measured. If that echo gets no answer, http_ping is asked
 * instead, and -1 is the result when both fail. One pinger, and so one socket, serves every
 * attempt, and a tries value of 1 or less sends only the measured echo.
 */
#include "net/ping.hpp"

#include <thread>

#include "foundation/log_format.hpp"

namespace net {

ping_result_t measure_address(const std::string& ip, int tries, const logger::log_fn_t& log,
                              const measure_options_t& options) {
    icmp_pinger_t pinger(options.socket_kind);
    for (int i = 0; i < tries - 1; ++i) {
        log_format(log, logger::level_t::debug, "try ping ip=%s,try_cnt=%d", ip, i);
        pinger.icmp_ping(ip, nullptr);
        // A sleep can be injected through the options, so tests need not wait.
        if (options.sleep) {
            options.sleep(std::chrono::milliseconds(10));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ping_result_t result{ip, -1};
    icmp_pinger_t::reply_t reply;
    if (pinger.icmp_ping(ip, &reply)) {
        result.take_up_time = static_cast<std::int32_t>(reply.round_trip_ms);
    } else {
        std::int64_t elapsed = 0;
        // elapsed is filled by http_ping and used only when the call succeeds.
        if (!http_ping(ip, static_cast<int>(options.http_timeout.count()), elapsed,
                       options.http_port)) {
            log_format(log, logger::level_t::debug, "单 ping ip=%s failed, time=INFINITE", ip);
            return result;
        }
        result.take_up_time = static_cast<std::int32_t>(elapsed);
    }
    log_format(log, logger::level_t::debug, "单 ping ip=%s,time=%d", ip, result.take_up_time);
    return result;
}

}  // namespace net
