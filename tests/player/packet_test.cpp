/*
 * Checks the wire form of player packets: a 20-byte header holding a four-byte magic, a
 * little-endian 32-bit total length, a 16-bit type, a 16-bit flag and eight zero bytes, followed
 * by the body.
 */
#include "client/player/packet.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tovik::player;
using namespace std::string_literals;

TEST(packet, quit_packet_is_a_bare_twenty_byte_header) {
    const std::string expected =
        "gkp."s + "\x14\0\0\0"s + "\x41\0"s + "\x03\0"s + std::string(8, '\0');
    EXPECT_EQ(make_packet(packet_type::quit, ""), expected);
}

// The packet is 31 bytes: a 20-byte header, 10 body characters and 1 NUL, so the length field
// reads 0x1f. The quit packet above has an empty body, which gets no NUL at all.
TEST(packet, text_body_carries_its_nul_in_the_length) {
    const std::string packet = make_packet(packet_type::cfg_video, R"({"fps":60})");
    ASSERT_EQ(packet.size(), 31u);
    EXPECT_EQ(packet.substr(0, 12), "gkp."s + "\x1f\0\0\0"s + "\x48\0"s + "\x03\0"s);
    EXPECT_EQ(packet.substr(12, 8), std::string(8, '\0'));
    EXPECT_EQ(packet.substr(20), R"({"fps":60})"s + '\0');
}

// Every field is set by hand so that the byte order can be read off the encoded length, and the
// decoded header can be compared field by field.
TEST(packet, header_reads_back_little_endian) {
    packet_header_t header;
    header.length = 0x01020304;
    header.type = 0xA1B2;
    header.flag = 7;
    const std::string bytes = encode_packet(header, "");
    EXPECT_EQ(bytes.substr(4, 4), "\x04\x03\x02\x01"s);
    const packet_header_t back = decode_header(bytes.data());
    EXPECT_EQ(back.magic, packet_magic);
    EXPECT_EQ(back.length, 0x01020304u);
    EXPECT_EQ(back.type, 0xA1B2);
    EXPECT_EQ(back.flag, 7);
}

TEST(packet, logged_text_stops_at_the_first_nul) {
    // The "{}" packet's length is 20 + 2 + 1 = 23, written as 0x17 and followed by zero bytes, so
    // the logged text ends right after that byte.
    EXPECT_EQ(bytes_as_text(make_packet(packet_type::cfg_video, "{}")), "gkp.\x17");
    EXPECT_EQ(bytes_as_text("abc"), "abc");
}

}  // namespace
