// Outside input of the network tools: captured packets, echo replies, socket table text and the
// ping commands' parameters. The first byte picks the reader; the rest is its input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "net/connection_table.hpp"
#include "net/icmp_echo.hpp"
#include "net/packet_rule.hpp"
#include "net/ping_request.hpp"
#include "net/socket_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    switch (data[0] % 4) {
        case 0: {
            // Every address is local, so every well-formed packet reaches the table.
            std::vector<std::uint32_t> locals;
            if (input.size() >= 20) {
                locals.push_back(
                    static_cast<std::uint32_t>(input[12] | input[13] << 8 | input[14] << 16 |
                                               static_cast<std::uint32_t>(input[15]) << 24));
            }
            net::connection_table_t table(4);
            for (int i = 0; i < 3; ++i) {
                if (auto fact = net::read_packet(input, locals)) {
                    table.count(*fact);
                }
            }
            break;
        }
        case 1:
            net::read_echo_message(input, true);
            net::read_echo_message(input, false);
            break;
        case 2:
            net::parse_socket_table(text, net::protocol_tcp);
            break;
        default:
            net::parse_ping_request(text);
            break;
    }
    return 0;
}
