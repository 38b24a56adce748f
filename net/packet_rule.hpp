#pragma once
// What one captured IPv4 packet means for the per-connection counters: its direction seen
// from this machine, its connection and the bytes it adds.
#include <cstdint>
#include <optional>
#include <span>

namespace net {

enum class direction_t : std::uint8_t { up, down };

struct packet_fact_t {
    std::uint8_t protocol = 0;
    direction_t direction = direction_t::up;
    std::uint32_t local_addr = 0;  // network order
    std::uint32_t remote_addr = 0;
    std::uint16_t local_port = 0;  // host order
    std::uint16_t remote_port = 0;
    std::uint32_t payload = 0;  // IP total length minus the IP and transport headers
};

// Nothing for packets that are not TCP or UDP over IPv4, that touch no local address, that
// are later fragments (no transport header) or that are cut short before the ports. The
// first local address in list order that is the source makes the packet "up", the first
// that is the destination makes it "down".
std::optional<packet_fact_t> read_packet(std::span<const std::uint8_t> packet,
                                         std::span<const std::uint32_t> local_addrs);

}  // namespace net
