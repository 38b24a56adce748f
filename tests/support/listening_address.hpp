#pragma once
// The IPv4 address a TCP port of this machine listens on, as the kernel's table shows it.
#include <arpa/inet.h>

#include <optional>
#include <string>

#include "foundation/whole_file.hpp"
#include "net/socket_table.hpp"

namespace testing_support {

// "127.0.0.1", "0.0.0.0", ...; none when nothing listens on the port over IPv4.
inline std::optional<std::string> listening_address(std::uint16_t port) {
    for (const auto& row :
         net::parse_socket_table(tovik::read_whole_file("/proc/net/tcp"), net::protocol_tcp)) {
        if (row.conn.state == net::tcp_state_listen && row.conn.local_port == port) {
            char text[INET_ADDRSTRLEN] = {};
            const in_addr address{row.conn.local_addr};
            ::inet_ntop(AF_INET, &address, text, sizeof text);
            return text;
        }
    }
    return std::nullopt;
}

}  // namespace testing_support
