/*
 * Checks the port probe against real sockets. socket_t binds a TCP socket on a given family and
 * address, optionally listens, and reports the port it actually took. The first test expects
 * is_port_listening to count a listener on any local address, IPv4 or IPv6, and to ignore a socket
 * that is only bound. The second finds a run of three ports nothing listens on, then occupies the
 * first two to see find_free_port move past them.
 */
#include "client/server/port_probe.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

// A TCP socket bound to a loopback or wildcard address, listening or merely bound.
class socket_t {
public:
    // With port 0 the kernel chooses the port, and getsockname afterwards reads back the one
    // taken, so port_ holds the real number either way.
    socket_t(int family, const char* address, int port, bool listening) {
        fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int ok = -1;
        if (family == AF_INET) {
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(static_cast<std::uint16_t>(port));
            ::inet_pton(AF_INET, address, &at.sin_addr);
            ok = ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        } else {
            sockaddr_in6 at{};
            at.sin6_family = AF_INET6;
            at.sin6_port = htons(static_cast<std::uint16_t>(port));
            ::inet_pton(AF_INET6, address, &at.sin6_addr);
            ok = ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        }
        // bound_ is true only when bind succeeded and, for a listening socket, listen with a
        // backlog of 4 succeeded as well.
        bound_ = ok == 0 && (!listening || ::listen(fd_, 4) == 0);
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
        port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(local).sin_port
                                        : reinterpret_cast<sockaddr_in6&>(local).sin6_port);
    }
    ~socket_t() { ::close(fd_); }
    bool bound() const { return bound_; }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    bool bound_ = false;
    std::uint16_t port_ = 0;
};

TEST(is_port_listening, any_local_address_counts_and_only_listeners) {
    const struct {
        int family;
        const char* address;
        bool listening;
    } cases[] = {
        {AF_INET, "127.0.0.1", true},
        {AF_INET, "0.0.0.0", true},
        {AF_INET6, "::1", true},
        {AF_INET, "127.0.0.1", false},
    };
    for (const auto& entry : cases) {
        socket_t socket(entry.family, entry.address, 0, entry.listening);
        if (!socket.bound()) {
            // GTEST_SKIP leaves the whole test, so cases after an address that cannot be bound,
            // such as on a host without IPv6, are not run either.
            GTEST_SKIP() << "cannot bind " << entry.address;
        }
        EXPECT_EQ(tovik::is_port_listening(socket.port()), entry.listening) << entry.address;
    }
}

// The first port of three free ones in a row from start upwards.
int free_run_from(int start) {
    // Steps by 3 so runs never overlap: from 23000 it tries 23000 to 23002, then 23003 to 23005,
    // and returns 0 if no run starts below 65000.
    for (int base = start; base < 65000; base += 3) {
        if (!tovik::is_port_listening(static_cast<std::uint16_t>(base)) &&
            !tovik::is_port_listening(static_cast<std::uint16_t>(base + 1)) &&
            !tovik::is_port_listening(static_cast<std::uint16_t>(base + 2))) {
            return base;
        }
    }
    return 0;
}

TEST(find_free_port, skips_taken_ports) {
    // A range of our own: clients and servers of tests running beside this one take ports in the
    // client's own range at any moment.
    const int base = free_run_from(23000);
    EXPECT_EQ(tovik::find_free_port(static_cast<std::uint16_t>(base)), std::to_string(base));
    // The first port is taken on IPv4 loopback and the second on IPv6 loopback, so the probe must
    // see listeners of both families to skip both.
    socket_t first(AF_INET, "127.0.0.1", base, true);
    socket_t second(AF_INET6, "::1", base + 1, true);
    ASSERT_TRUE(first.bound() && second.bound()) << base;
    EXPECT_EQ(tovik::find_free_port(static_cast<std::uint16_t>(base)), std::to_string(base + 2));
    // The argument's default is first_ui_port, so both calls must give the same answer.
    EXPECT_EQ(tovik::find_free_port(), tovik::find_free_port(tovik::first_ui_port));
}

}  // namespace
