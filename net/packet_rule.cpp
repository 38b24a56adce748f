/*
 * Reads one captured IPv4 packet into a packet_fact_t. It checks the version, header length,
 * protocol and fragment offset. It then picks the direction from the local address list, takes the
 * ports just past the IP header and derives the payload from the header's total length. Addresses
 * stay in network order and ports are turned into host order.
 */
#include "net/packet_rule.hpp"

#include <cstring>

#include "net/watched_socket.hpp"

namespace net {

namespace {

// Big-endian read: the bytes 0x01 0xbb give 443.
std::uint16_t read_be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// memcpy keeps the bytes in network order and avoids an unaligned load.
std::uint32_t read_raw32(const std::uint8_t* p) {
    std::uint32_t value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

constexpr std::size_t tcp_header = 20;
constexpr std::size_t udp_header = 8;

}  // namespace

std::optional<packet_fact_t> read_packet(std::span<const std::uint8_t> packet,
                                         std::span<const std::uint32_t> local_addrs) {
    // 20 bytes is the smallest IPv4 header, and the high nibble of byte 0 is the version.
    if (packet.size() < 20 || (packet[0] >> 4) != 4) {
        return std::nullopt;
    }
    // Honour the header length, so packets with IP options still yield their real ports.
    const std::size_t ip_header = static_cast<std::size_t>(packet[0] & 0x0f) * 4;
    const std::uint8_t protocol = packet[9];
    if (ip_header < 20 || (protocol != protocol_tcp && protocol != protocol_udp)) {
        return std::nullopt;
    }
    // The low 13 bits of bytes 6–7 are the fragment offset. The size check keeps both ports inside
    // the captured bytes: a header-length field of 6 means a 24-byte header and needs at least 28
    // bytes.
    if ((read_be16(&packet[6]) & 0x1fff) != 0 || packet.size() < ip_header + 4) {
        return std::nullopt;
    }
    const std::uint32_t source = read_raw32(&packet[12]);
    const std::uint32_t destination = read_raw32(&packet[16]);
    std::optional<direction_t> direction;
    for (std::uint32_t local : local_addrs) {
        if (local == source) {
            direction = direction_t::up;
            break;
        }
        if (local == destination) {
            direction = direction_t::down;
            break;
        }
    }
    if (!direction) {
        return std::nullopt;
    }
    const std::uint16_t source_port = read_be16(&packet[ip_header]);
    const std::uint16_t destination_port = read_be16(&packet[ip_header + 2]);
    const bool up = *direction == direction_t::up;

    packet_fact_t fact;
    fact.protocol = protocol;
    fact.direction = *direction;
    fact.local_addr = up ? source : destination;
    fact.remote_addr = up ? destination : source;
    fact.local_port = up ? source_port : destination_port;
    fact.remote_port = up ? destination_port : source_port;
    // A total length too short for the headers counts nothing rather than wrapping around.
    const std::size_t headers = ip_header + (protocol == protocol_tcp ? tcp_header : udp_header);
    // The length comes from the header rather than from packet.size(), so a capture cut short
    // still counts in full. TCP with a 20-byte IP header and a total of 1500 gives 1460.
    const std::size_t total = read_be16(&packet[2]);
    fact.payload = total > headers ? static_cast<std::uint32_t>(total - headers) : 0;
    return fact;
}

}  // namespace net
