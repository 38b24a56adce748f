/*
 * Re-reads the ini value on each call. Any value other than "on", including the default "off",
 * gives loopback.
 */
#include "client/server/listen_address.hpp"

#include "foundation/config.hpp"

namespace tovik::server {

std::string configured_listen_address() {
    return read_ini_value(L"config/config.ini", L"net", L"listen_all", L"off") == L"on"
               ? all_interfaces_address
               : loopback_address;
}

}  // namespace tovik::server
