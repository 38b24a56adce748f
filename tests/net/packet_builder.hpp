/*
 * Builds header-only IPv4 packets whose addresses, ports, lengths, header size and fragment field
 * a test picks, padding every other byte with zero. addr turns dotted text into the network-order
 * value the packet bytes and the rule's facts both use.
 */
#pragma once
// Synthetic IPv4 packets for the sniffer's counting rule.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace net::test {

// inet_pton stores the address in network order and s_addr is returned as stored, so it equals the
// bytes copied into packets; unparseable text leaves 0.
inline std::uint32_t addr(const char* text) {
    in_addr in{};
    inet_pton(AF_INET, text, &in);
    return in.s_addr;
}

struct packet_fields_t {
    std::uint8_t protocol = 6;
    const char* source = "10.0.0.5";
    const char* destination = "93.184.216.34";
    std::uint16_t source_port = 50000;
    std::uint16_t destination_port = 443;
    // Includes all headers; the rule's payload is this minus the IP and transport headers.
    std::uint16_t total_length = 1500;
    std::uint8_t ip_header = 20;  // with options when larger
    // Written raw into bytes 6 and 7, flag bits included.
    std::uint16_t fragment_offset = 0;
};

// Only the headers: the rule reads the lengths from the IP header.
inline std::vector<std::uint8_t> make_packet(const packet_fields_t& fields) {
    // IP header plus 20 bytes for a transport header; only the four port bytes of it are set.
    std::vector<std::uint8_t> packet(fields.ip_header + 20, 0);
    // Header length in 4-byte words: 20 gives 0x45, 24 gives 0x46.
    packet[0] = static_cast<std::uint8_t>(0x40 | (fields.ip_header / 4));
    packet[2] = static_cast<std::uint8_t>(fields.total_length >> 8);
    packet[3] = static_cast<std::uint8_t>(fields.total_length & 0xff);
    packet[6] = static_cast<std::uint8_t>(fields.fragment_offset >> 8);
    packet[7] = static_cast<std::uint8_t>(fields.fragment_offset & 0xff);
    packet[8] = 64;
    packet[9] = fields.protocol;
    const std::uint32_t source = addr(fields.source);
    const std::uint32_t destination = addr(fields.destination);
    // addr is already in network order, so the bytes are copied as they are.
    std::memcpy(&packet[12], &source, 4);
    std::memcpy(&packet[16], &destination, 4);
    packet[fields.ip_header] = static_cast<std::uint8_t>(fields.source_port >> 8);
    packet[fields.ip_header + 1] = static_cast<std::uint8_t>(fields.source_port & 0xff);
    packet[fields.ip_header + 2] = static_cast<std::uint8_t>(fields.destination_port >> 8);
    packet[fields.ip_header + 3] = static_cast<std::uint8_t>(fields.destination_port & 0xff);
    return packet;
}

}  // namespace net::test
