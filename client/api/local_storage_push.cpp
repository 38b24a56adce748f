/*
 * Turns three connection values into one local-storage push each, through the caller's push
 * function, and sends nothing when that function is empty.
 */
#include "client/api/local_storage_push.hpp"

namespace tovik {

void push_local_storage(const base_api_t::push_fn_t& push, const std::string& mac,
                        const std::string& ip, const std::string& http_port) {
    if (!push) {
        return;
    }
    // The pairs bind references to the arguments, so nothing is copied, and the braced list fixes
    // the order mac, ip, http_port.
    for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"mac", mac},
                                     {"ip", ip},
                                     {"http_port", http_port}}) {
        push("main", {{"key", key}, {"type", "localstorage"}, {"value", value}});
    }
}

}  // namespace tovik
