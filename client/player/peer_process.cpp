#include "client/player/peer_process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "client/server/peer_socket.hpp"
#include "foundation/process_list.hpp"
#include "net/socket_table.hpp"

namespace tovik::player {

peer_t identify_peer(int fd, std::wstring_view name) {
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t size = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        local.sin_family != AF_INET) {
        return peer_t::unknown;
    }
    size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
        return peer_t::unknown;
    }
    // A connection from this machine comes from a loopback address or from the address it
    // reached; any other peer is elsewhere and spared the table reads.
    const bool loopback = (ntohl(peer.sin_addr.s_addr) >> 24) == 127;
    if (!loopback && peer.sin_addr.s_addr != local.sin_addr.s_addr) {
        return peer_t::other_process;
    }
    const std::uint64_t inode = server::peer_socket_inode(local, peer);
    // A peer that closed before we looked has no row, or one without an inode.
    if (inode == 0) {
        return peer_t::unknown;
    }
    for (const pid_t pid : process_ids_by_name(name)) {
        if (net::socket_inodes(static_cast<std::uint32_t>(pid)).contains(inode)) {
            return peer_t::named_process;
        }
    }
    // Not among the named process's sockets: another process holds it, unless it was closed
    // while we looked.
    return server::peer_socket_inode(local, peer) == inode ? peer_t::other_process
                                                           : peer_t::unknown;
}

}  // namespace tovik::player
