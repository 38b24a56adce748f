/*
 * Tests two ways of finding listening TCP ports: parsing a socket table given as text into a set
 * of ports, and checking whether a live port is listening.
 */
#include "client/player/listening_ports.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using tovik::player::is_port_listening;
using tovik::player::parse_listening_ports;

TEST(listening_ports, only_entries_in_the_listen_state_count) {
    const char* table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n"
        "   0: 00000000:2706 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0\n"
        "   1: 0100007F:2707 0100007F:D431 01 00000000:00000000 00:00000000 00000000 0\n"
        "   2: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 "
        "0A 00000000:00000000 00:00000000 00000000 0\n"
        "   3: garbage\n";
    // Only rows with state 0A count, in both the short and the long address form; the row in
    // another state and the garbage row are skipped.
    EXPECT_EQ(parse_listening_ports(table), (std::set<std::uint16_t>{9990, 8080}));
}

TEST(listening_ports, sees_a_socket_listening_on_loopback) {
    // Port zero, left by the value-initialised address, lets the system choose a free port, which
    // getsockname then reads back.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::uint16_t port = ntohs(address.sin_port);
    EXPECT_FALSE(is_port_listening(port)) << "bound but not yet listening";
    ASSERT_EQ(::listen(fd, 1), 0);
    EXPECT_TRUE(is_port_listening(port));
    ::close(fd);
    // Once the socket is closed, the port no longer counts.
    EXPECT_FALSE(is_port_listening(port));
}

}  // namespace
