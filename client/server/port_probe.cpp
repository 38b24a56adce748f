#include "client/server/port_probe.hpp"

#include "foundation/whole_file.hpp"
#include "net/socket_table.hpp"

namespace tovik {

namespace {

// Looks for a LISTEN row with the port in one table; false when the table cannot be read.
bool table_has_listener(const char* table, std::uint16_t port) {
    for (const auto& row : net::parse_socket_table(read_whole_file(table), net::protocol_tcp)) {
        if (row.conn.state == net::tcp_state_listen && row.conn.local_port == port) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool is_port_listening(std::uint16_t port) {
    return table_has_listener("/proc/net/tcp", port) || table_has_listener("/proc/net/tcp6", port);
}

std::string find_free_port(std::uint16_t first) {
    std::uint32_t port = first;
    while (port < 65535 && is_port_listening(static_cast<std::uint16_t>(port))) {
        ++port;
    }
    return std::to_string(port);
}

}  // namespace tovik
