#pragma once
// The delay to one address: ICMP echo first, the HTTP reachability probe when the last echo
// gets no answer.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/logger.hpp"
#include "net/http_ping.hpp"
#include "net/icmp_pinger.hpp"

namespace net {

struct ping_result_t {
    std::string ip;
    std::int32_t take_up_time = -1;  // milliseconds; -1 when the address did not answer
};

struct measure_options_t {
    std::uint16_t http_port = http_ping_port;
    std::chrono::milliseconds http_timeout{100};
    icmp_socket_kind_t socket_kind = icmp_socket_kind_t::any;
    std::function<void(std::chrono::milliseconds)> sleep;  // between attempts
};

// tries - 1 attempts whose answers are discarded, then the measured one.
ping_result_t measure_address(const std::string& ip, int tries, const logger::log_fn_t& log,
                              const measure_options_t& options = {});

}  // namespace net
