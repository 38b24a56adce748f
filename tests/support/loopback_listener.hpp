#pragma once
// A listening TCP socket on 127.0.0.1 at a port the kernel picks, for test servers.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace testing_support {

struct loopback_listener_t {
    int fd = -1;
    std::uint16_t port = 0;
};

// Throws when no loopback port can be had.
inline loopback_listener_t listen_on_loopback(int backlog) {
    loopback_listener_t listener;
    listener.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener.fd < 0 ||
        ::bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.fd, backlog) != 0 ||
        ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener.fd >= 0) {
            ::close(listener.fd);
        }
        throw std::runtime_error("test server cannot listen on loopback");
    }
    listener.port = ntohs(address.sin_port);
    return listener;
}

}  // namespace testing_support
