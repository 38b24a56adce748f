/*
 * Commits one pool task per address before waiting on any of them, so the measurements run side by
 * side. The futures are then collected in request order, which keeps the answers in the order of
 * request.ips.
 */
#include "net/ping_batch.hpp"

#include <future>
#include <vector>

namespace net {

Json::Value measure_batch(const ping_request_t& request, const std::string& type,
                          tovik::thread_pool_t& pool, const measure_fn_t& measure) {
    std::vector<std::future<ping_result_t>> pending;
    pending.reserve(request.ips.size());
    for (const auto& ip : request.ips) {
        pending.push_back(pool.commit(measure, ip, request.tries));
    }
    // With no addresses the answer still carries an empty "ips" array.
    Json::Value data(Json::objectValue);
    data["ips"] = Json::Value(Json::arrayValue);
    for (auto& future : pending) {
        const ping_result_t result = future.get();
        Json::Value entry(Json::objectValue);
        entry["ip"] = result.ip;
        entry["take_up_time"] = static_cast<Json::UInt>(result.take_up_time);
        data["ips"].append(entry);
    }
    data["type"] = type;
    return data;
}

}  // namespace net
