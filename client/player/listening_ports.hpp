#pragma once
// Which local TCP ports are in the listening state, from the system's TCP tables.
#include <cstdint>
#include <set>
#include <string_view>

namespace tovik::player {

// The local ports of the LISTEN entries of one /proc/net/tcp or tcp6 text.
std::set<std::uint16_t> parse_listening_ports(std::string_view table);

// True when /proc/net/tcp or /proc/net/tcp6 lists a listening socket on the port.
bool is_port_listening(std::uint16_t port);

}  // namespace tovik::player
