#pragma once
// The values the main page keeps in its local storage, pushed to it after every load.
#include <string>

#include "client/api/base_api.hpp"

namespace tovik {

// Pushes {"key","type":"localstorage","value"} for mac, ip and http_port, in this order, to the
// browser "main".
void push_local_storage(const base_api_t::push_fn_t& push, const std::string& mac,
                        const std::string& ip, const std::string& http_port);

}  // namespace tovik
