#pragma once
// ICMP echo messages of the reachability probe: a 44-byte request carrying identifier,
// sequence number and a millisecond send time, and the reading of a reply.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace net {

inline constexpr std::size_t echo_request_size = 44;
inline constexpr std::size_t icmp_header_size = 8;
inline constexpr std::uint8_t icmp_echo_reply = 0;
inline constexpr std::uint8_t icmp_echo_request = 8;

using echo_request_t = std::array<std::uint8_t, echo_request_size>;

// Internet checksum (RFC 1071) over whole 16-bit words, an odd last byte padded.
std::uint16_t internet_checksum(std::span<const std::uint8_t> data);

// Type 8, code 0, checksum, identifier, sequence, 32-bit send time, 32 zero bytes.
echo_request_t make_echo_request(std::uint16_t identifier, std::uint16_t sequence,
                                 std::uint32_t timestamp_ms);

struct echo_reply_t {
    std::uint8_t type = 0;
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp_ms = 0;
    std::uint32_t data_bytes = 0;  // after the ICMP header and the timestamp
    std::uint8_t ttl = 0;          // 0 when the IP header was not part of the datagram
};

// with_ip_header: the datagram starts with an IPv4 header (raw sockets) whose length is its
// first byte's low nibble times 4. Nothing for datagrams too short to hold the message.
std::optional<echo_reply_t> read_echo_message(std::span<const std::uint8_t> datagram,
                                              bool with_ip_header);

}  // namespace net
