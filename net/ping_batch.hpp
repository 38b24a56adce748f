#pragma once
// One ping command's measurements: one pool task per address, answers in address order.
#include <functional>
#include <string>

#include <json/json.h>

#include "foundation/thread_pool.hpp"
#include "net/ping.hpp"
#include "net/ping_request.hpp"

namespace net {

using measure_fn_t = std::function<ping_result_t(const std::string& ip, int tries)>;

// {"ips": [{"ip", "take_up_time"}, ...], "type": type}; a silent address carries -1 as an
// unsigned 32-bit number, 4294967295.
Json::Value measure_batch(const ping_request_t& request, const std::string& type,
                          tovik::thread_pool_t& pool, const measure_fn_t& measure);

}  // namespace net
