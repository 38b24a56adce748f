/*
 * Sends ICMP echo requests over IPv4 and briefly waits for the matching reply. The constructor
 * opens a raw or a datagram ICMP socket and settles the identifier. icmp_ping resolves the host
 * and sends one request stamped with ping_clock_ms; when a reply_t is given, wait_reply then polls
 * for up to 100 ms for a reply with the same sequence. Sequence numbers come from one counter
 * shared across the process.
 */
#include "net/icmp_pinger.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

#include "net/icmp_echo.hpp"
#include "net/ping_clock.hpp"

namespace net {

namespace {

// Total time wait_reply listens, in milliseconds.
constexpr std::uint32_t reply_window_ms = 100;
// Each poll waits at most this long, so the window is rechecked about every 10 ms.
constexpr int slice_ms = 10;

// Copies the first IPv4 address getaddrinfo returns; an empty host fails without a lookup.
bool resolve_ipv4(const std::string& host, sockaddr_in& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 ||
        found == nullptr) {
        return false;
    }
    std::memcpy(&address, found->ai_addr, sizeof address);
    freeaddrinfo(found);
    return true;
}

}  // namespace

// Atomic, so each call gets the next value even across threads; the first call returns 1, and the
// count wraps from 65535 to 0.
std::uint16_t next_echo_sequence() {
    static std::atomic<std::uint16_t> counter{0};
    return static_cast<std::uint16_t>(++counter);
}

// The identifier starts as the low 16 bits of the process id. Kind raw tries only a raw socket and
// kind datagram only a datagram socket; any other kind tries raw first and falls back to datagram.
// raw_ records which one opened, and when neither opens the socket stays empty.
icmp_pinger_t::icmp_pinger_t(icmp_socket_kind_t kind)
    : identifier_(static_cast<std::uint16_t>(getpid() & 0xffff)) {
    if (kind != icmp_socket_kind_t::datagram) {
        socket_.reset(socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
        raw_ = static_cast<bool>(socket_);
    }
    if (!socket_ && kind != icmp_socket_kind_t::raw) {
        socket_.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
        if (socket_) {
            // The kernel stamps the socket's bound number as identifier: ask for ours, and
            // take whatever it gives when another socket holds it.
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(identifier_);
            if (bind(socket_.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                local.sin_port = 0;
                bind(socket_.get(), reinterpret_cast<sockaddr*>(&local), sizeof local);
            }
            socklen_t length = sizeof local;
            if (getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&local), &length) == 0) {
                identifier_ = ntohs(local.sin_port);
            }
            const int on = 1;
            // Asks for each reply's TTL as a control message, read in wait_reply; if this fails
            // the reported ttl stays 0.
            setsockopt(socket_.get(), IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
        }
    }
}

bool icmp_pinger_t::icmp_ping(const std::string& host, reply_t* reply) {
    sockaddr_in to{};
    if (!ready() || !resolve_ipv4(host, to)) {
        return false;
    }
    // Drawn from the shared counter, so requests from different pingers never reuse a number until
    // it wraps.
    const std::uint16_t sequence = next_echo_sequence();
    const auto request = make_echo_request(identifier_, sequence, ping_clock_ms());
    if (sendto(socket_.get(), request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to) != static_cast<ssize_t>(request.size())) {
        return false;
    }
    // Without a reply_t the call succeeds as soon as the whole request is sent, without waiting.
    if (reply == nullptr) {
        return true;
    }
    return wait_reply(sequence, *reply);
}

// Polls in 10 ms slices until 100 ms have passed since the call. After each wake it drains every
// queued datagram without blocking, skipping any that fail to parse, are not echo replies or carry
// another sequence.
bool icmp_pinger_t::wait_reply(std::uint16_t sequence, reply_t& reply) {
    const std::uint32_t sent = ping_clock_ms();
    std::array<std::uint8_t, 1500> buffer{};
    while (ping_clock_ms() - sent < reply_window_ms) {
        pollfd ready{socket_.get(), POLLIN, 0};
        if (poll(&ready, 1, slice_ms) <= 0) {
            continue;
        }
        for (;;) {
            iovec io{buffer.data(), buffer.size()};
            // Room for one int-sized control message, enough for the IP_TTL value.
            std::array<char, CMSG_SPACE(sizeof(int))> control{};
            msghdr message{};
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            message.msg_control = control.data();
            message.msg_controllen = control.size();
            const ssize_t got = recvmsg(socket_.get(), &message, MSG_DONTWAIT);
            // Nothing more queued, or an error: go back to polling until the window ends.
            if (got <= 0) {
                break;
            }
            auto echo = read_echo_message({buffer.data(), static_cast<std::size_t>(got)}, raw_);
            // A datagram socket only ever sees replies to its own identifier.
            if (!echo || echo->type != icmp_echo_reply || echo->sequence != sequence ||
                (raw_ && echo->identifier != identifier_)) {
                continue;
            }
            // Raw sockets already took the TTL from the IP header; datagram sockets get it from
            // the IP_TTL control message.
            if (!raw_) {
                for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr;
                     c = CMSG_NXTHDR(&message, c)) {
                    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
                        int ttl = 0;
                        std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
                        echo->ttl = static_cast<std::uint8_t>(ttl);
                    }
                }
            }
            reply.sequence = echo->sequence;
            // The current clock minus the time echoed back, so the round trip runs from the
            // request's own send stamp.
            reply.round_trip_ms = ping_clock_ms() - echo->timestamp_ms;
            reply.data_bytes = echo->data_bytes;
            reply.ttl = echo->ttl;
            return true;
        }
    }
    return false;
}

}  // namespace net
