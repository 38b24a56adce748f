/*
 * Checks peer_is_own_process on the server side of loopback TCP connections. accepted_connection
 * binds a listener to a kernel-chosen loopback port, connect_client dials it, and each test
 * accepts one connection and asks whether its peer counts as own. A peer in this process or in a
 * forked child counts as own. A peer in a grandchild whose parent has already exited does not.
 */
#include "client/server/peer_socket.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/server/server_fixture.hpp"

namespace {

// A loopback listener and the server's side of one connection to it.
class accepted_connection : public ::testing::Test {
protected:
    // Binding to port zero lets the kernel pick the port, and getsockname stores it in address_
    // for connect_client.
    accepted_connection() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        address_ = address;
    }
    ~accepted_connection() override { ::close(listener_); }

    int connect_client() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_);
        return fd;
    }

    int listener_ = -1;
    sockaddr_in address_{};
};

TEST_F(accepted_connection, a_peer_of_this_process_or_its_child_is_own) {
    const int client = connect_client();
    const int accepted = ::accept(listener_, nullptr, nullptr);
    EXPECT_TRUE(tovik::server::peer_is_own_process(accepted));
    ::close(accepted);
    ::close(client);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child connects before writing its byte, so the parent's accept finds a pending
    // connection. pause keeps the child and its socket alive until it is killed.
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = connect_client();
        // Only the fact of the write matters; the byte is a signal.
        [[maybe_unused]] const auto told = ::write(ready[1], &fd, 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const int from_child = ::accept(listener_, nullptr, nullptr);
    EXPECT_TRUE(tovik::server::peer_is_own_process(from_child));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(from_child);
    ::close(ready[0]);
    ::close(ready[1]);
}

// A process the client did not start (here one whose parent left, so that it belongs to no
// process of ours) is not own.
TEST_F(accepted_connection, a_peer_of_another_process_is_not_own) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The middle child exits at once and is reaped, so the grandchild's parent is no longer
        // this process. The grandchild sends its pid so it can be killed.
        if (::fork() == 0) {
            [[maybe_unused]] const int fd = connect_client();
            const pid_t self = ::getpid();
            [[maybe_unused]] const auto told = ::write(ready[1], &self, sizeof self);
            ::sleep(10);
            ::_exit(0);
        }
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    pid_t grandchild = 0;
    ASSERT_EQ(::read(ready[0], &grandchild, sizeof grandchild),
              static_cast<ssize_t>(sizeof grandchild));
    const int accepted = ::accept(listener_, nullptr, nullptr);
    EXPECT_FALSE(tovik::server::peer_is_own_process(accepted));
    ::kill(grandchild, SIGKILL);
    ::close(accepted);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
