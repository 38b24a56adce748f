/*
 * Builds ICMP echo requests and parses echo messages. make_echo_request fills a zeroed 44-byte
 * array, writes identifier and sequence with their bytes swapped, copies the send time as raw
 * bytes, and then checksums the whole message. read_echo_message reads identifier and sequence
 * big-endian and copies the time back as raw bytes, so the time round-trips unchanged.
 */
#include "net/icmp_echo.hpp"

#include <cstring>

namespace net {

// Sums 16-bit words in memory order, copies an odd last byte into the first byte of a zeroed word,
// folds the carries back in and complements. A sum of 0x1fffe folds to 0xffff and yields 0.
std::uint16_t internet_checksum(std::span<const std::uint8_t> data) {
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 1 < data.size(); i += 2) {
        std::uint16_t word = 0;
        std::memcpy(&word, &data[i], 2);
        sum += word;
    }
    if (i < data.size()) {
        std::uint16_t word = 0;
        std::memcpy(&word, &data[i], 1);
        sum += word;
    }
    while (sum >> 16) {
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum);
}

echo_request_t make_echo_request(std::uint16_t identifier, std::uint16_t sequence,
                                 std::uint32_t timestamp_ms) {
    // Zero-initialised, so the checksum field counts as 0 while it is summed and bytes 12 to 43
    // stay zero.
    echo_request_t message{};
    message[0] = icmp_echo_request;
    message[1] = 0;
    // Swaps the two bytes: identifier 0x1234 is copied as 0x3412.
    const std::uint16_t id_be = static_cast<std::uint16_t>((identifier >> 8) | (identifier << 8));
    const std::uint16_t seq_be = static_cast<std::uint16_t>((sequence >> 8) | (sequence << 8));
    std::memcpy(&message[4], &id_be, 2);
    std::memcpy(&message[6], &seq_be, 2);
    // The peer echoes the time back untouched, so it stays in this host's byte order.
    std::memcpy(&message[8], &timestamp_ms, 4);
    // Computed in memory order, the checksum lands in network order.
    const std::uint16_t checksum = internet_checksum(message);
    std::memcpy(&message[2], &checksum, 2);
    return message;
}

std::optional<echo_reply_t> read_echo_message(std::span<const std::uint8_t> datagram,
                                              bool with_ip_header) {
    std::size_t offset = 0;
    echo_reply_t reply;
    if (with_ip_header) {
        if (datagram.empty()) {
            return std::nullopt;
        }
        // A first byte of 0x45 gives 5 * 4 = 20. Values below 20, or past the end of the datagram,
        // are rejected.
        offset = static_cast<std::size_t>(datagram[0] & 0x0f) * 4;
        if (offset < 20 || datagram.size() < offset) {
            return std::nullopt;
        }
        // The TTL sits at byte 8 of the IPv4 header.
        reply.ttl = datagram[8];
    }
    // At least the 8-byte ICMP header plus the 4-byte time must follow the offset.
    if (datagram.size() < offset + icmp_header_size + 4) {
        return std::nullopt;
    }
    const std::uint8_t* icmp = datagram.data() + offset;
    reply.type = icmp[0];
    reply.identifier = static_cast<std::uint16_t>((icmp[4] << 8) | icmp[5]);
    reply.sequence = static_cast<std::uint16_t>((icmp[6] << 8) | icmp[7]);
    std::memcpy(&reply.timestamp_ms, icmp + 8, 4);
    // A raw 64-byte reply with a 20-byte IP header leaves 64 - 20 - 8 - 4 = 32 data bytes.
    reply.data_bytes = static_cast<std::uint32_t>(datagram.size() - offset - icmp_header_size - 4);
    return reply;
}

}  // namespace net
