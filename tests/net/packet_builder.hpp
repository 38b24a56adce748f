#pragma once
// Synthetic IPv4 packets for the sniffer's counting rule.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace net::test {

inline std::uint32_t addr(const char* text) {
    in_addr in{};
    inet_pton(AF_INET, text, &in);
    return in.s_addr;
}

struct packet_spec_t {
    std::uint8_t protocol = 6;
    const char* source = "10.0.0.5";
    const char* destination = "93.184.216.34";
    std::uint16_t source_port = 50000;
    std::uint16_t destination_port = 443;
    std::uint16_t total_length = 1500;
    std::uint8_t ip_header = 20;  // with options when larger
    std::uint16_t fragment_offset = 0;
};

// Only the headers: the rule reads the lengths from the IP header.
inline std::vector<std::uint8_t> make_packet(const packet_spec_t& spec) {
    std::vector<std::uint8_t> packet(spec.ip_header + 20, 0);
    packet[0] = static_cast<std::uint8_t>(0x40 | (spec.ip_header / 4));
    packet[2] = static_cast<std::uint8_t>(spec.total_length >> 8);
    packet[3] = static_cast<std::uint8_t>(spec.total_length & 0xff);
    packet[6] = static_cast<std::uint8_t>(spec.fragment_offset >> 8);
    packet[7] = static_cast<std::uint8_t>(spec.fragment_offset & 0xff);
    packet[8] = 64;
    packet[9] = spec.protocol;
    const std::uint32_t source = addr(spec.source);
    const std::uint32_t destination = addr(spec.destination);
    std::memcpy(&packet[12], &source, 4);
    std::memcpy(&packet[16], &destination, 4);
    packet[spec.ip_header] = static_cast<std::uint8_t>(spec.source_port >> 8);
    packet[spec.ip_header + 1] = static_cast<std::uint8_t>(spec.source_port & 0xff);
    packet[spec.ip_header + 2] = static_cast<std::uint8_t>(spec.destination_port >> 8);
    packet[spec.ip_header + 3] = static_cast<std::uint8_t>(spec.destination_port & 0xff);
    return packet;
}

}  // namespace net::test
