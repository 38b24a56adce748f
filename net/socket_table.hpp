#pragma once
// The kernel's socket tables in /proc: the TCP and UDP sockets of one process, and the
// listening ports of the machine.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "net/watched_socket.hpp"

namespace net {

// MIB TCP state numbers.
inline constexpr std::uint8_t tcp_state_listen = 2;
inline constexpr std::uint8_t tcp_state_time_wait = 11;

struct socket_row_t {
    watched_socket_t conn;  // pid left 0; addresses left 0 in a row of an IPv6 table
    std::uint64_t inode = 0;
};

// Rows of /proc/net/tcp, tcp6, udp or udp6 text; malformed lines are skipped. TCP states are
// turned into their MIB numbers.
std::vector<socket_row_t> parse_socket_table(std::string_view text, std::uint8_t protocol);

// Text for a MIB TCP state number ("ESTAB", "TIME WAIT", ... "<ERR>").
const char* tcp_state_text(std::uint8_t state);

// Socket inodes among the open descriptors of a process.
std::unordered_set<std::uint64_t> socket_inodes(std::uint32_t pid,
                                                const std::filesystem::path& proc = "/proc");

// The rows the process owns, sorted by local address, local port, remote address and remote
// port, with pid filled in.
std::vector<watched_socket_t> owned_rows(const std::vector<socket_row_t>& rows,
                                         const std::unordered_set<std::uint64_t>& inodes,
                                         std::uint32_t pid);

}  // namespace net
