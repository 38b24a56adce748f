/*
 * Drives connection_table_t with packet facts and reads its counters back through lookup on
 * watched_socket_t queries. The first packet of a connection creates an uncounted entry, and later
 * packets add bytes and packets per direction. TCP entries match on the whole four-tuple, while
 * UDP entries group by local endpoint and keep the last peer seen. A lookup marks its entry
 * watched, and when the bound is passed only the least recently counted unwatched entry is
 * dropped. Remove matches on all five fields.
 */
#include "net/connection_table.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/net/packet_builder.hpp"

namespace net {
namespace {

using test::addr;

packet_fact_t tcp(direction_t direction, std::uint16_t local_port, std::uint32_t payload,
                  const char* remote = "93.184.216.34") {
    return {protocol_tcp, direction, addr("10.0.0.5"), addr(remote), local_port, 443, payload};
}

packet_fact_t udp(direction_t direction, std::uint16_t local_port, const char* remote,
                  std::uint16_t remote_port, std::uint32_t payload) {
    return {protocol_udp, direction,   addr("10.0.0.5"), addr(remote),
            local_port,   remote_port, payload};
}

// Same four-tuple as tcp(), with the counters left at their defaults so lookup can fill them.
watched_socket_t tcp_query(std::uint16_t local_port, const char* remote = "93.184.216.34") {
    watched_socket_t query;
    query.protocol = protocol_tcp;
    query.local_addr = addr("10.0.0.5");
    query.remote_addr = addr(remote);
    query.local_port = local_port;
    query.remote_port = 443;
    return query;
}

TEST(connection_table, first_tcp_packet_creates_the_entry_uncounted) {
    connection_table_t table;
    // This packet only creates the entry, so the counters below stay zero.
    table.count(tcp(direction_t::up, 50000, 1460));
    watched_socket_t query = tcp_query(50000);
    ASSERT_TRUE(table.lookup(query));
    EXPECT_EQ(query.bytes_up, 0u);
    EXPECT_EQ(query.packets_up, 0u);

    table.count(tcp(direction_t::up, 50000, 1460));
    table.count(tcp(direction_t::down, 50000, 1000));
    // A zero-payload packet still counts as a packet: packets_down becomes 2 while bytes_down
    // stays 1000.
    table.count(tcp(direction_t::down, 50000, 0));
    query = tcp_query(50000);
    ASSERT_TRUE(table.lookup(query));
    EXPECT_EQ(query.bytes_up, 1460u);
    EXPECT_EQ(query.packets_up, 1u);
    EXPECT_EQ(query.bytes_down, 1000u);
    EXPECT_EQ(query.packets_down, 2u);
    // All four packets share one entry.
    EXPECT_EQ(table.size(), 1u);
}

TEST(connection_table, tcp_lookup_needs_the_whole_four_tuple) {
    connection_table_t table;
    table.count(tcp(direction_t::up, 50000, 10));
    watched_socket_t other_port = tcp_query(50001);
    watched_socket_t other_peer = tcp_query(50000, "1.1.1.1");
    // Changing the local port, the peer or the protocol alone is enough to miss.
    EXPECT_FALSE(table.lookup(other_port));
    EXPECT_FALSE(table.lookup(other_peer));
    watched_socket_t as_udp = tcp_query(50000);
    as_udp.protocol = protocol_udp;
    EXPECT_FALSE(table.lookup(as_udp));
}

TEST(connection_table, udp_counts_per_local_endpoint_and_takes_the_peer) {
    connection_table_t table;
    table.count(udp(direction_t::up, 40000, "8.8.8.8", 53, 1472));
    table.count(udp(direction_t::down, 40000, "1.1.1.1", 5353, 1472));
    EXPECT_EQ(table.size(), 1u);

    // Looked up by local port only, as the socket table names it (wildcard address, no peer).
    watched_socket_t query;
    query.protocol = protocol_udp;
    query.local_port = 40000;
    ASSERT_TRUE(table.lookup(query));
    // The up packet created the entry, so only the down packet shows.
    EXPECT_EQ(query.bytes_up, 0u);
    EXPECT_EQ(query.bytes_down, 1472u);
    EXPECT_EQ(query.packets_down, 1u);
    EXPECT_EQ(query.remote_addr, addr("1.1.1.1"));
    EXPECT_EQ(query.remote_port, 5353);
    // The query left the local address zero; lookup filled it from the entry.
    EXPECT_EQ(query.local_addr, addr("10.0.0.5"));
}

TEST(connection_table, remove_needs_every_field_and_matches_all_five) {
    connection_table_t table;
    table.count(tcp(direction_t::up, 50000, 10));
    table.count(udp(direction_t::up, 40000, "8.8.8.8", 53, 10));

    watched_socket_t no_peer_port = tcp_query(50000);
    no_peer_port.remote_port = 0;
    // A zero remote port is not treated as a wildcard, so nothing is removed.
    table.remove(no_peer_port);
    watched_socket_t udp_wrong_peer;
    udp_wrong_peer.protocol = protocol_udp;
    udp_wrong_peer.local_addr = addr("10.0.0.5");
    udp_wrong_peer.remote_addr = addr("8.8.4.4");
    udp_wrong_peer.local_port = 40000;
    udp_wrong_peer.remote_port = 53;
    table.remove(udp_wrong_peer);
    EXPECT_EQ(table.size(), 2u);

    table.remove(tcp_query(50000));
    udp_wrong_peer.remote_addr = addr("8.8.8.8");
    table.remove(udp_wrong_peer);
    EXPECT_EQ(table.size(), 0u);
    watched_socket_t query = tcp_query(50000);
    EXPECT_FALSE(table.lookup(query));
    // A new packet after removal starts a fresh, uncounted entry.
    table.count(tcp(direction_t::up, 50000, 10));
    query = tcp_query(50000);
    ASSERT_TRUE(table.lookup(query));
    EXPECT_EQ(query.bytes_up, 0u);
}

TEST(connection_table, bound_drops_the_least_recently_counted_unwatched_entry) {
    // Bound of 3 entries.
    connection_table_t table(3);
    table.count(tcp(direction_t::up, 1, 10));
    table.count(tcp(direction_t::up, 2, 10));
    table.count(tcp(direction_t::up, 3, 10));
    watched_socket_t watched = tcp_query(1);
    ASSERT_TRUE(table.lookup(watched));        // port 1 is now watched
    // Last counts are now 1, 3, 2; port 1 is watched, so port 3 is the eviction candidate.
    table.count(tcp(direction_t::up, 2, 10));  // port 3 is now the least recent
    // The fourth entry passes the bound and port 3 is dropped.
    table.count(tcp(direction_t::up, 4, 10));
    EXPECT_EQ(table.size(), 3u);
    // These lookups also mark ports 2 and 4 watched.
    for (std::uint16_t port : {1, 2, 4}) {
        watched_socket_t query = tcp_query(port);
        EXPECT_TRUE(table.lookup(query)) << port;
    }
    watched_socket_t dropped = tcp_query(3);
    EXPECT_FALSE(table.lookup(dropped));
    // Every entry is watched now: the table may exceed its bound rather than lose one.
    table.count(tcp(direction_t::up, 5, 10));
    EXPECT_EQ(table.size(), 4u);
    watched_socket_t first = tcp_query(1);
    ASSERT_TRUE(table.lookup(first));
    // Port 1 only ever saw its creating packet.
    EXPECT_EQ(first.bytes_up, 0u);
}

TEST(connection_table, udp_port_lookup_finds_the_oldest_of_several_local_addresses) {
    connection_table_t table;
    table.count(
        {protocol_udp, direction_t::up, addr("127.0.0.1"), addr("127.0.0.2"), 7000, 9000, 5});
    table.count({protocol_udp, direction_t::up, addr("10.0.0.5"), addr("8.8.8.8"), 7000, 53, 5});
    watched_socket_t query;
    query.protocol = protocol_udp;
    query.local_port = 7000;
    ASSERT_TRUE(table.lookup(query));
    EXPECT_EQ(query.local_addr, addr("127.0.0.1"));
    // Lookup filled all five fields, so remove matches that entry exactly.
    table.remove(query);
    // Resetting makes the next lookup go by port alone again.
    query = {};
    query.protocol = protocol_udp;
    query.local_port = 7000;
    ASSERT_TRUE(table.lookup(query));
    EXPECT_EQ(query.local_addr, addr("10.0.0.5"));
}

}  // namespace
}  // namespace net
