#pragma once
// One ICMP echo measurement: a raw ICMP socket when the process may open one, otherwise an
// ICMP datagram socket (the kernel then keeps the identifier and checksum).
#include <cstdint>
#include <string>

#include "foundation/unique_fd.hpp"

namespace net {

enum class icmp_socket_kind_t : std::uint8_t { any, raw, datagram };

// Process-wide; incremented before each request.
std::uint16_t next_echo_sequence();

class icmp_pinger_t {
public:
    struct reply_t {
        std::uint16_t sequence = 0;
        std::uint32_t round_trip_ms = 0;
        std::uint32_t data_bytes = 0;
        std::uint8_t ttl = 0;
    };

    explicit icmp_pinger_t(icmp_socket_kind_t kind = icmp_socket_kind_t::any);
    icmp_pinger_t(const icmp_pinger_t&) = delete;
    icmp_pinger_t& operator=(const icmp_pinger_t&) = delete;

    // Sends one echo request to host (IPv4). With a reply record, waits up to 100 ms in
    // 10 ms slices for the matching reply and fills the record.
    bool icmp_ping(const std::string& host, reply_t* reply);

    bool ready() const { return static_cast<bool>(socket_); }
    bool raw() const { return raw_; }
    std::uint16_t identifier() const { return identifier_; }

private:
    bool wait_reply(std::uint16_t sequence, reply_t& reply);

    tovik::unique_fd_t socket_;
    bool raw_ = false;
    std::uint16_t identifier_ = 0;
};

}  // namespace net
