/*
 * Checks the byte layout and checksum of an echo request and that read_echo_message parses a reply
 * both behind an IPv4 header and alone. A request is 44 bytes: type, code, checksum, big-endian
 * identifier and sequence, a host-order timestamp, then 32 zero bytes.
 */
#include "net/icmp_echo.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace net {
namespace {

TEST(icmp_echo, request_layout_and_checksum) {
    const auto request = make_echo_request(0x1234, 0xabcd, 0x01020304);
    ASSERT_EQ(request.size(), 44u);
    // Type 8, code 0 is an echo request.
    EXPECT_EQ(request[0], 8);
    EXPECT_EQ(request[1], 0);
    EXPECT_EQ(request[4], 0x12);
    EXPECT_EQ(request[5], 0x34);
    EXPECT_EQ(request[6], 0xab);
    EXPECT_EQ(request[7], 0xcd);
    std::uint32_t stamp = 0;
    // The stamp is copied in host byte order, unlike the identifier and sequence.
    std::memcpy(&stamp, &request[8], 4);
    EXPECT_EQ(stamp, 0x01020304u);
    for (std::size_t i = 12; i < request.size(); ++i) {
        EXPECT_EQ(request[i], 0) << i;
    }
    // A message with a correct checksum sums to zero.
    EXPECT_EQ(internet_checksum(request), 0);
    // The checksum field is nonzero, so the zero sum comes from a filled field.
    EXPECT_NE(request[2] | request[3], 0);
}

TEST(icmp_echo, checksum_matches_the_rfc_1071_example) {
    const std::vector<std::uint8_t> data = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    // The RFC sums to 0xddf2 in network order; the checksum is its complement.
    const std::uint16_t checksum = internet_checksum(data);
    // The checksum comes back in network order as it lies in memory: the complement of 0xddf2 is
    // 0x220d, read here byte by byte.
    const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(&checksum);
    EXPECT_EQ(bytes[0], 0x22);
    EXPECT_EQ(bytes[1], 0x0d);
}

std::vector<std::uint8_t> reply_datagram(std::size_t ip_header, std::uint8_t ttl) {
    auto message = make_echo_request(0x0102, 7, 555);
    message[0] = icmp_echo_reply;
    std::vector<std::uint8_t> datagram(ip_header, 0);
    // Version 4 in the high nibble, header length in 32-bit words in the low one: 20 gives 0x45,
    // 60 gives 0x4F.
    datagram[0] = static_cast<std::uint8_t>(0x40 | (ip_header / 4));
    // The TTL sits at byte 8 of the IPv4 header and comes back as reply->ttl.
    datagram[8] = ttl;
    datagram.insert(datagram.end(), message.begin(), message.end());
    return datagram;
}

TEST(icmp_echo, reads_replies_behind_an_ip_header_of_any_length) {
    for (std::size_t ip_header : {20u, 24u, 60u}) {
        const auto datagram = reply_datagram(ip_header, 57);
        const auto reply = read_echo_message(datagram, true);
        ASSERT_TRUE(reply) << ip_header;
        EXPECT_EQ(reply->type, icmp_echo_reply);
        EXPECT_EQ(reply->identifier, 0x0102);
        EXPECT_EQ(reply->sequence, 7);
        EXPECT_EQ(reply->timestamp_ms, 555u);
        // 32 matches the zero bytes that follow the 12 bytes of header and stamp.
        EXPECT_EQ(reply->data_bytes, 32u);
        EXPECT_EQ(reply->ttl, 57);
    }
}

TEST(icmp_echo, refuses_short_datagrams) {
    const auto datagram = reply_datagram(20, 64);
    // A 20-byte IP header plus 12 bytes of header and stamp needs 32 bytes, so 31 is refused.
    EXPECT_FALSE(read_echo_message(std::span(datagram).first(31), true));
    EXPECT_TRUE(read_echo_message(std::span(datagram).first(32), true));
    EXPECT_FALSE(read_echo_message({}, true));
    // This header claims a length of one word, and the datagram holds nothing behind it.
    const std::vector<std::uint8_t> bad_header = {0x41, 0, 0, 0};
    EXPECT_FALSE(read_echo_message(bad_header, true));
    // Datagram sockets hand over the ICMP message alone.
    const auto alone = std::span(datagram).subspan(20);
    const auto reply = read_echo_message(alone, false);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->sequence, 7);
    // Without an IP header there is no TTL, so it reads 0.
    EXPECT_EQ(reply->ttl, 0);
}

}  // namespace
}  // namespace net
