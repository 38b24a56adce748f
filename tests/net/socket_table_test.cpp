/*
 * Checks parsing of kernel socket tables in the /proc/net/tcp text layout, the mapping of TCP
 * states to texts, matching rows to this process's sockets by inode, and the watcher's scan. The
 * tests build table text with row() and header, or read the live table. test_socket_t opens real
 * sockets so that their kernel-chosen ports and inodes can be placed in that text. In the last
 * test the watcher reads injected text instead of the live tables, so which rows reach its
 * callbacks is fully known.
 */
#include "net/socket_table.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/whole_file.hpp"
#include "net/socket_watcher.hpp"
#include "tests/net/packet_builder.hpp"

namespace net {
namespace {

using test::addr;

// A socket of this process and its inode.
struct test_socket_t {
    // The port is left at zero, so the kernel picks a free one; getsockname then reads back the
    // chosen port.
    explicit test_socket_t(int type, const char* ip = "127.0.0.1") {
        fd = socket(AF_INET, type, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = addr(ip);
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        port = ntohs(local.sin_port);
        // The socket's inode from fstat is the number the kernel tables list in their inode
        // column, which is how rows are matched to this process.
        struct stat info {};
        fstat(fd, &info);
        inode = info.st_ino;
    }
    ~test_socket_t() { close(fd); }
    int fd = -1;
    std::uint16_t port = 0;
    std::uint64_t inode = 0;
};

// Builds one table line in the kernel layout: slot, local and remote endpoints as
// HEX_ADDR:HEX_PORT, the state in hex, zeroed queue, timer and uid fields, and the inode as the
// tenth field.
std::string row(int slot, const char* local, const char* remote, const char* state,
                std::uint64_t inode) {
    return "   " + std::to_string(slot) + ": " + local + " " + remote + " " + state +
           " 00000000:00000000 00:00000000 00000000     0        0 " + std::to_string(inode) +
           " 1 0000000000000000 100 0 0 10 0\n";
}

constexpr const char* header =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
    "timeout inode\n";

TEST(socket_table, parses_rows_with_addresses_ports_and_mib_states) {
    const std::string text =
        std::string(header) + row(0, "0100007F:1F90", "00000000:0000", "0A", 11) +
        row(1, "0500000A:C350", "22D8B85D:01BB", "01", 12) +
        row(2, "0500000A:C351", "22D8B85D:01BB", "06", 0) + "   3: garbage line\n";
    const auto rows = parse_socket_table(text, protocol_tcp);
    // Three rows: the garbage line is skipped, while the row with inode 0 is still kept.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].conn.local_addr, addr("127.0.0.1"));
    EXPECT_EQ(rows[0].conn.local_port, 8080);
    // Kernel state 0A becomes MIB state 2 and kernel 01 becomes 5, so states are translated, not
    // copied.
    EXPECT_EQ(rows[0].conn.state, 2);  // LISTEN
    EXPECT_EQ(rows[0].inode, 11u);
    EXPECT_EQ(rows[1].conn.remote_addr, addr("93.184.216.34"));
    EXPECT_EQ(rows[1].conn.remote_port, 443);
    EXPECT_EQ(rows[1].conn.state, 5);  // ESTAB
    EXPECT_EQ(rows[2].conn.state, tcp_state_time_wait);
}

TEST(socket_table, state_texts) {
    // 0 and 13 fall outside the known states, and both yield "<ERR>".
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "CLOSED"},     {2, "LISTEN"},      {5, "ESTAB"}, {8, "CLOSE WAIT"}, {10, "LAST ACK"},
        {11, "TIME WAIT"}, {12, "DELETE TCB"}, {0, "<ERR>"}, {13, "<ERR>"}};
    for (const auto& [state, text] : cases) {
        EXPECT_EQ(tcp_state_text(static_cast<std::uint8_t>(state)), text) << state;
    }
}

TEST(socket_table, finds_the_sockets_this_process_owns) {
    test_socket_t listener(SOCK_STREAM);
    ASSERT_EQ(listen(listener.fd, 1), 0);
    // Reads the live kernel table, so the listener must already be in LISTEN (state 2) before
    // parsing.
    const auto rows = parse_socket_table(tovik::read_whole_file("/proc/net/tcp"), protocol_tcp);
    const auto owned = owned_rows(rows, socket_inodes(static_cast<std::uint32_t>(getpid())),
                                  static_cast<std::uint32_t>(getpid()));
    bool found = false;
    // Each row owned_rows returns must carry this pid, and one of them must be the listener's port
    // in state 2.
    for (const auto& conn : owned) {
        found = found || (conn.local_port == listener.port && conn.state == 2);
        EXPECT_EQ(conn.pid, static_cast<std::uint32_t>(getpid()));
    }
    EXPECT_TRUE(found);
}

TEST(connection_monitor, scan_skips_time_wait_and_reports_only_the_first_udp_socket) {
    test_socket_t tcp_a(SOCK_STREAM);
    test_socket_t tcp_b(SOCK_STREAM);
    test_socket_t udp_low(SOCK_DGRAM, "127.0.0.1");
    test_socket_t udp_high(SOCK_DGRAM, "127.0.0.2");
    // Prints the address word as it sits in memory, which on a little-endian host gives the
    // kernel's byte-reversed form, then the port in host order. 8 + 1 + 4 characters plus the
    // terminator fit in 16.
    auto endpoint = [](const char* ip, std::uint16_t port) {
        char text[16];
        std::snprintf(text, sizeof text, "%08X:%04X", addr(ip), port);
        return std::string(text);
    };
    // Rows of other processes (unknown inodes) around ours; the UDP rows out of order.
    const std::string tcp_text =
        std::string(header) +
        row(0, endpoint("127.0.0.1", tcp_a.port).c_str(), "0100007F:0050", "06", tcp_a.inode) +
        row(1, "0100007F:0051", "0100007F:0052", "01", 999999999) +
        row(2, endpoint("127.0.0.1", tcp_b.port).c_str(), "0100007F:0050", "01", tcp_b.inode);
    const std::string udp_text =
        std::string(header) +
        row(0, endpoint("127.0.0.2", udp_high.port).c_str(), "00000000:0000", "07",
            udp_high.inode) +
        row(1, endpoint("127.0.0.1", udp_low.port).c_str(), "00000000:0000", "07", udp_low.inode);

    // The fourth argument hands back table text per protocol, so the scan reads the strings above
    // instead of /proc.
    socket_watcher_t monitor(
        "net_tests", [](const std::string&) { return 0u; }, {},
        [&](std::uint8_t protocol) { return protocol == protocol_tcp ? tcp_text : udp_text; });
    std::vector<watched_socket_t> tcp_seen;
    std::vector<watched_socket_t> udp_seen;
    monitor.set_callbacks([&](const watched_socket_t& c) { tcp_seen.push_back(c); },
                          [&](const watched_socket_t& c) { udp_seen.push_back(c); }, [] {});
    monitor.scan(static_cast<std::uint32_t>(getpid()));
    // Only tcp_b is reported: tcp_a's row is in state 06 (time wait) and row 1's inode belongs to
    // no socket here.
    ASSERT_EQ(tcp_seen.size(), 1u);
    EXPECT_EQ(tcp_seen[0].local_port, tcp_b.port);
    EXPECT_EQ(tcp_seen[0].protocol, protocol_tcp);
    ASSERT_EQ(udp_seen.size(), 1u);
    EXPECT_EQ(udp_seen[0].local_addr, addr("127.0.0.1"));
    EXPECT_EQ(udp_seen[0].local_port, udp_low.port);
    EXPECT_EQ(udp_seen[0].pid, static_cast<std::uint32_t>(getpid()));
}

}  // namespace
}  // namespace net
