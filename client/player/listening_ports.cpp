/*
 * Finds the TCP ports in the LISTEN state from the kernel's /proc/net/tcp and tcp6 tables:
 * parse_listening_ports turns one table's text into a set of ports, and is_port_listening checks
 * both tables for one port.
 */
#include "client/player/listening_ports.hpp"

#include <charconv>
#include <sstream>

#include "foundation/whole_file.hpp"

namespace tovik::player {
namespace {

// The kernel's hexadecimal code for the LISTEN state in the st column.
constexpr std::string_view listen_state = "0A";

}  // namespace

std::set<std::uint16_t> parse_listening_ports(std::string_view table) {
    std::set<std::uint16_t> ports;
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line);  // column titles
    while (std::getline(lines, line)) {
        // "sl local_address rem_address st ...", the local address as "HEXADDR:HEXPORT".
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        // Lines with fewer than four fields, or in any other state, are skipped.
        if (!(fields >> slot >> local >> remote >> state) || state != listen_state) {
            continue;
        }
        const auto colon = local.rfind(':');
        if (colon == std::string::npos) {
            continue;
        }
        unsigned port = 0;
        const char* first = local.data() + colon + 1;
        const char* last = local.data() + local.size();
        // The port is hexadecimal and must fill the rest of the field: "0100007F:2706" gives 9990.
        const auto [end, error] = std::from_chars(first, last, port, 16);
        if (error == std::errc() && end == last && port <= 0xFFFF) {
            ports.insert(static_cast<std::uint16_t>(port));
        }
    }
    return ports;
}

bool is_port_listening(std::uint16_t port) {
    // Stops at the first table that lists the port.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        if (parse_listening_ports(read_whole_file(table)).contains(port)) {
            return true;
        }
    }
    return false;
}

}  // namespace tovik::player
