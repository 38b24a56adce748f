#pragma once
// The process side of a loopback TCP connection: which socket, and whose, is at its other end.
#include <netinet/in.h>

#include <cstdint>

namespace tovik::server {

// The inode of the peer's socket for a connection with these ends: the row of the kernel's
// IPv4 TCP table whose local end is our remote end and the other way round; 0 when there is
// none or its socket is closed.
std::uint64_t peer_socket_inode(const sockaddr_in& local, const sockaddr_in& peer);

// Whether the other end of the connected IPv4 socket fd is held by this process or one it
// started, directly or not (its browser, say). False when that cannot be told.
bool peer_is_own_process(int fd);

}  // namespace tovik::server
