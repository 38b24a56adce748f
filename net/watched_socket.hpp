#pragma once
// One socket of a watched process together with the sniffer's counters for it.
#include <cstdint>

namespace net {

inline constexpr std::uint8_t protocol_tcp = 6;
inline constexpr std::uint8_t protocol_udp = 17;

// Addresses in network order, ports in host order.
struct watched_socket_t {
    std::uint8_t protocol = 0;
    std::uint8_t state = 0;  // MIB TCP state number
    std::uint32_t local_addr = 0;
    std::uint32_t remote_addr = 0;
    std::uint16_t local_port = 0;
    std::uint16_t remote_port = 0;
    std::uint32_t pid = 0;
    std::uint32_t bytes_up = 0;
    std::uint32_t bytes_down = 0;
    std::uint32_t packets_up = 0;
    std::uint32_t packets_down = 0;
};

}  // namespace net
