#pragma once
// Which local TCP ports have a listener, read from the system's TCP tables.
#include <cstdint>
#include <string>

namespace tovik {

inline constexpr std::uint16_t first_ui_port = 9980;

// True when a socket listens on the port, on any local address (IPv4 or IPv6); false also
// when the tables cannot be read.
bool is_port_listening(std::uint16_t port);

// The first port from first upwards on which nothing listens, as a decimal text.
std::string find_free_port(std::uint16_t first = first_ui_port);

}  // namespace tovik
