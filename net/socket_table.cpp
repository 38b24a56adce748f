/*
 * Parses /proc socket-table text into rows, collects the socket inodes among one process's
 * descriptors, and joins the two on the inode. parse_socket_table yields rows with pid 0, and
 * socket_inodes gives the inode set for one pid. owned_rows keeps the matching rows, stamps the
 * pid and sorts them.
 */
#include "net/socket_table.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <system_error>
#include <tuple>

namespace net {

namespace {

// Kernel TCP states (1 ESTABLISHED ... 12 NEW_SYN_RECV) to MIB numbers.
constexpr std::array<std::uint8_t, 13> kernel_to_mib = {0, 5, 3, 4, 6, 7, 11, 1, 8, 10, 2, 9, 4};

// Splits on runs of spaces and tabs; leading and trailing blanks yield no empty fields, so "  1: a
// " gives "1:" and "a".
std::vector<std::string_view> split_blanks(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > start) {
            fields.push_back(line.substr(start, i - start));
        }
    }
    return fields;
}

template <class T>
bool parse_number(std::string_view text, T& value, int base) {
    // The parse succeeds only when every character is consumed, so empty text, a trailing
    // non-digit or a value too large for T all fail.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

// "0100007F:1F90": the address as the kernel stores it (network order), the port in host order.
// An IPv6 address (32 digits) is checked but not kept: the record has room for IPv4 only.
bool parse_endpoint(std::string_view text, std::uint32_t& addr, std::uint16_t& port) {
    const auto colon = text.find(':');
    // A colon at index 32 marks an IPv6 address; each of its four 8-digit hex groups must parse
    // before the address is stored as 0.
    if (colon == 32) {
        for (std::size_t part = 0; part < 32; part += 8) {
            std::uint32_t ignored = 0;
            if (!parse_number(text.substr(part, 8), ignored, 16)) {
                return false;
            }
        }
        addr = 0;
    } else if (colon != 8 || !parse_number(text.substr(0, 8), addr, 16)) {
        return false;
    }
    // The port is hex into 16 bits: "1F90" gives 8080, and anything above FFFF overflows and
    // fails.
    return parse_number(text.substr(colon + 1), port, 16);
}

}  // namespace

std::vector<socket_row_t> parse_socket_table(std::string_view text, std::uint8_t protocol) {
    std::vector<socket_row_t> rows;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A last line without a newline is still parsed, and the loop then ends.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const auto fields = split_blanks(line);
        // Data lines begin with a slot number ending in ':' and carry the inode as field 9; the
        // heading line fails this test.
        if (fields.size() < 10 || fields[0].empty() || fields[0].back() != ':') {
            continue;
        }
        socket_row_t row;
        row.conn.protocol = protocol;
        unsigned state = 0;
        if (!parse_endpoint(fields[1], row.conn.local_addr, row.conn.local_port) ||
            !parse_endpoint(fields[2], row.conn.remote_addr, row.conn.remote_port) ||
            !parse_number(fields[3], state, 16) || !parse_number(fields[9], row.inode, 10)) {
            continue;
        }
        if (protocol == protocol_tcp) {
            // The state is hex: "0A" is kernel state 10, which maps to 2, the listen state. States
            // beyond the table become 0, and UDP rows keep 0.
            row.conn.state = state < kernel_to_mib.size() ? kernel_to_mib[state] : 0;
        }
        rows.push_back(row);
    }
    return rows;
}

const char* tcp_state_text(std::uint8_t state) {
    static constexpr std::array<const char*, 13> texts = {
        "<ERR>",     "CLOSED",     "LISTEN",  "SYN_SENT", "SYN_RCVD",  "ESTAB",     "FIN_WAIT1",
        "FIN_WAIT2", "CLOSE WAIT", "CLOSING", "LAST ACK", "TIME WAIT", "DELETE TCB"};
    // State 0 and anything above 12 give "<ERR>".
    return state < texts.size() ? texts[state] : "<ERR>";
}

std::unordered_set<std::uint64_t> socket_inodes(std::uint32_t pid,
                                                const std::filesystem::path& proc) {
    std::unordered_set<std::uint64_t> inodes;
    std::error_code error;
    // If the process has gone or its fd directory is denied, error is set, the loop never runs and
    // the set stays empty.
    std::filesystem::directory_iterator it(proc / std::to_string(pid) / "fd", error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const auto target = std::filesystem::read_symlink(it->path(), error);
        if (error) {
            // An unreadable entry is skipped; clearing the error keeps the loop going.
            error.clear();
            continue;
        }
        const std::string text = target.string();
        constexpr std::string_view prefix = "socket:[";
        std::uint64_t inode = 0;
        // Socket descriptors link to "socket:[12345]", and the digits between the brackets are the
        // inode. "socket:[]" fails the number parse.
        if (text.starts_with(prefix) && text.back() == ']' &&
            parse_number(
                std::string_view(text).substr(prefix.size(), text.size() - prefix.size() - 1),
                inode, 10)) {
            inodes.insert(inode);
        }
    }
    return inodes;
}

std::vector<watched_socket_t> owned_rows(const std::vector<socket_row_t>& rows,
                                         const std::unordered_set<std::uint64_t>& inodes,
                                         std::uint32_t pid) {
    std::vector<watched_socket_t> owned;
    for (const auto& row : rows) {
        // Inode 0 never matches, even if the set holds it.
        if (row.inode != 0 && inodes.contains(row.inode)) {
            owned.push_back(row.conn);
            owned.back().pid = pid;
        }
    }
    std::stable_sort(owned.begin(), owned.end(),
                     [](const watched_socket_t& a, const watched_socket_t& b) {
                         return std::make_tuple(ntohl(a.local_addr), a.local_port,
                                                ntohl(a.remote_addr), a.remote_port) <
                                std::make_tuple(ntohl(b.local_addr), b.local_port,
                                                ntohl(b.remote_addr), b.remote_port);
                     });
    return owned;
}

}  // namespace net
