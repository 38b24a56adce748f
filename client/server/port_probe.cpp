#include "client/server/port_probe.hpp"

#include <fstream>
#include <sstream>

namespace tovik {

namespace {

// The kernel's number for a listening socket in the "st" column.
constexpr unsigned listen_state = 0x0A;

// Looks for a LISTEN row with the port in one table; false when the table cannot be read.
bool table_has_listener(const char* table, std::uint16_t port) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (!(fields >> slot >> local >> remote >> state)) {
            continue;
        }
        const auto colon = local.rfind(':');
        if (colon == std::string::npos) {
            continue;
        }
        try {
            if (std::stoul(state, nullptr, 16) == listen_state &&
                std::stoul(local.substr(colon + 1), nullptr, 16) == port) {
                return true;
            }
        } catch (const std::exception&) {
            continue;
        }
    }
    return false;
}

}  // namespace

bool is_port_listening(std::uint16_t port) {
    return table_has_listener("/proc/net/tcp", port) || table_has_listener("/proc/net/tcp6", port);
}

std::string find_free_port(std::uint16_t first) {
    std::uint32_t port = first;
    while (port < 65535 && is_port_listening(static_cast<std::uint16_t>(port))) {
        ++port;
    }
    return std::to_string(port);
}

}  // namespace tovik
