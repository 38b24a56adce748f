/*
 * A parameter table builds packets with make_packet, reads them with read_packet against three
 * local addresses, and checks whether a fact comes back and what it says. Direction follows which
 * end is local, and the payload is the total length minus the IP header minus 20 for TCP or 8 for
 * UDP, floored at zero. Foreign addresses, other protocols and later fragments give no fact, and a
 * separate test refuses cut and non-IPv4 packets.
 */
#include "net/packet_rule.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/net/packet_builder.hpp"

namespace net {
namespace {

using test::addr;
using test::make_packet;
using test::packet_fields_t;

// name becomes the test suffix; the fields after counted are read only when counted is true.
struct rule_case_t {
    const char* name;
    packet_fields_t fields;
    bool counted;
    direction_t direction;
    const char* local;
    std::uint16_t local_port;
    const char* remote;
    std::uint16_t remote_port;
    std::uint32_t payload;
};

class packet_rule_test : public ::testing::TestWithParam<rule_case_t> {};

TEST_P(packet_rule_test, reads_direction_connection_and_payload) {
    const rule_case_t& c = GetParam();
    const std::vector<std::uint32_t> locals = {addr("10.0.0.5"), addr("127.0.0.1"),
                                               addr("192.168.1.7")};
    const auto packet = make_packet(c.fields);
    const auto fact = read_packet(packet, locals);
    ASSERT_EQ(fact.has_value(), c.counted);
    if (!c.counted) {
        return;
    }
    EXPECT_EQ(fact->protocol, c.fields.protocol);
    EXPECT_EQ(fact->direction, c.direction);
    EXPECT_EQ(fact->local_addr, addr(c.local));
    EXPECT_EQ(fact->local_port, c.local_port);
    EXPECT_EQ(fact->remote_addr, addr(c.remote));
    EXPECT_EQ(fact->remote_port, c.remote_port);
    EXPECT_EQ(fact->payload, c.payload);
}

// Payloads follow the rule: 1500-20-20=1460 for TCP, 1500-20-8=1472 for UDP, 1500-24-8=1468 with
// options, 100-40=60 for both-local, and 30-40 is floored to 0.
INSTANTIATE_TEST_SUITE_P(
    cases, packet_rule_test,
    ::testing::Values(
        rule_case_t{"tcp_up",
                    {6, "10.0.0.5", "93.184.216.34", 50000, 443, 1500},
                    true,
                    direction_t::up,
                    "10.0.0.5",
                    50000,
                    "93.184.216.34",
                    443,
                    1460},
        rule_case_t{"tcp_down",
                    {6, "93.184.216.34", "10.0.0.5", 443, 50000, 1500},
                    true,
                    direction_t::down,
                    "10.0.0.5",
                    50000,
                    "93.184.216.34",
                    443,
                    1460},
        rule_case_t{"udp_down",
                    {17, "8.8.8.8", "192.168.1.7", 53, 40000, 1500},
                    true,
                    direction_t::down,
                    "192.168.1.7",
                    40000,
                    "8.8.8.8",
                    53,
                    1472},
        // Both ends local: the first local address in list order that matches decides.
        rule_case_t{"both_local_source_first",
                    {6, "10.0.0.5", "192.168.1.7", 1000, 2000, 100},
                    true,
                    direction_t::up,
                    "10.0.0.5",
                    1000,
                    "192.168.1.7",
                    2000,
                    60},
        rule_case_t{"both_local_destination_first",
                    {6, "192.168.1.7", "10.0.0.5", 2000, 1000, 100},
                    true,
                    direction_t::down,
                    "10.0.0.5",
                    1000,
                    "192.168.1.7",
                    2000,
                    60},
        rule_case_t{"foreign", {6, "1.2.3.4", "5.6.7.8", 1, 2, 1500}, false},
        rule_case_t{"other_protocol", {1, "10.0.0.5", "8.8.8.8", 0, 0, 84}, false},
        // Options move the transport header; the ports are read behind them.
        rule_case_t{"ip_options",
                    {17, "10.0.0.5", "8.8.8.8", 4000, 53, 1500, 24},
                    true,
                    direction_t::up,
                    "10.0.0.5",
                    4000,
                    "8.8.8.8",
                    53,
                    1468},
        rule_case_t{"later_fragment", {17, "10.0.0.5", "8.8.8.8", 4000, 53, 1500, 20, 185}, false},
        rule_case_t{"length_shorter_than_headers",
                    {6, "10.0.0.5", "8.8.8.8", 1, 2, 30},
                    true,
                    direction_t::up,
                    "10.0.0.5",
                    1,
                    "8.8.8.8",
                    2,
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

// Packets need the IP header plus four port bytes: 23 of the default 40 bytes is too short, 62 of
// 80 with a 60-byte header cuts the ports, and 64 holds them.
TEST(packet_rule, refuses_cut_and_non_ipv4_packets) {
    const std::vector<std::uint32_t> locals = {addr("10.0.0.5")};
    auto packet = make_packet({});
    EXPECT_FALSE(read_packet(std::span(packet).first(23), locals));
    packet[0] = 0x65;  // IPv6 version nibble
    EXPECT_FALSE(read_packet(packet, locals));
    auto options = make_packet({.ip_header = 60});
    EXPECT_FALSE(read_packet(std::span(options).first(62), locals));
    EXPECT_TRUE(read_packet(std::span(options).first(64), locals));
}

}  // namespace
}  // namespace net
