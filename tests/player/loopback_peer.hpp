/*
 * The socket is made in the constructor and closed by close() or the destructor, so each instance
 * owns one descriptor and cannot be copied. Connecting can be deferred so a test can hold an
 * unconnected socket first. read_packet reads the header, takes the total length from it and then
 * reads the rest, each step through read_exactly with its own patience. closed_by_peer only peeks,
 * so it consumes nothing that read_packet would need.
 */
#pragma once
// A player's end of the control channel for tests: connects on loopback, sends raw bytes and
// reads whole packets back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "client/player/packet.hpp"
#include "tests/support/eventually.hpp"

namespace player_testing {

using testing_support::eventually;

class loopback_peer_t {
public:
    // connect_now false: the socket is made now and connect() called later.
    explicit loopback_peer_t(std::uint16_t port, bool connect_now = true) : port_(port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect_now) {
            connect();
        }
    }

    // Failure is only recorded in connected_, so tests check connected() rather than catching
    // anything.
    void connect() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_);
        connected_ =
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~loopback_peer_t() { close(); }
    loopback_peer_t(const loopback_peer_t&) = delete;
    loopback_peer_t& operator=(const loopback_peer_t&) = delete;

    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    // True only when a single send call takes every byte. MSG_NOSIGNAL makes a closed peer return
    // an error instead of raising SIGPIPE.
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    void close() {
        // Setting fd_ to -1 makes any second close, including the destructor's, do nothing.
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    // The next whole packet, header included; nothing when the stream ended or stayed quiet.
    std::optional<std::string> read_packet(
        std::chrono::milliseconds patience = std::chrono::seconds(10)) {
        std::string header = read_exactly(tovik::player::header_size, patience);
        if (header.size() != tovik::player::header_size) {
            return std::nullopt;
        }
        // The length counts the header, so a 20-byte header announcing 33 leaves 13 body bytes to
        // read.
        const auto length = tovik::player::decode_header(header.data()).length;
        std::string body = read_exactly(length - tovik::player::header_size, patience);
        if (body.size() != length - tovik::player::header_size) {
            return std::nullopt;
        }
        return header + body;
    }

    // True when the client closed the connection within the patience.
    bool closed_by_peer(std::chrono::milliseconds patience = std::chrono::seconds(10)) {
        pollfd entry{fd_, POLLIN, 0};
        // A timeout or a failed poll counts as not closed. Readable with data pending is also not
        // closed; only a recv of zero or an error means the peer is gone.
        if (::poll(&entry, 1, static_cast<int>(patience.count())) <= 0) {
            return false;
        }
        char byte;
        return ::recv(fd_, &byte, 1, MSG_PEEK) <= 0;
    }

private:
    // Collects size bytes under one deadline shared by all its reads, and returns fewer on
    // timeout, end of stream or error. Each recv asks for no more than is still missing, so bytes
    // of the next packet stay in the socket.
    std::string read_exactly(std::size_t size, std::chrono::milliseconds patience) {
        std::string bytes;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (bytes.size() < size) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd entry{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char buffer[4096];
            const ssize_t got =
                ::recv(fd_, buffer, std::min(sizeof buffer, size - bytes.size()), 0);
            if (got <= 0) {
                break;
            }
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
        return bytes;
    }

    // port_ is kept for a deferred connect(), and fd_ is -1 once closed.
    std::uint16_t port_ = 0;
    int fd_ = -1;
    bool connected_ = false;
};

}  // namespace player_testing
