#include "client/player/peer_process.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "foundation/process_list.hpp"
#include "foundation/whole_file.hpp"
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
    // The peer's socket is the row whose local end is our remote end and the other way round.
    std::uint64_t inode = 0;
    for (const auto& row :
         net::parse_socket_table(read_whole_file("/proc/net/tcp"), net::protocol_tcp)) {
        if (row.conn.local_addr == peer.sin_addr.s_addr &&
            row.conn.local_port == ntohs(peer.sin_port) &&
            row.conn.remote_addr == local.sin_addr.s_addr &&
            row.conn.remote_port == ntohs(local.sin_port)) {
            inode = row.inode;
            break;
        }
    }
    // A peer that closed before we looked has no row, or one without an inode.
    if (inode == 0) {
        return peer_t::unknown;
    }
    for (const pid_t pid : process_ids_by_name(name)) {
        if (net::socket_inodes(static_cast<std::uint32_t>(pid)).contains(inode)) {
            return peer_t::named_process;
        }
    }
    return peer_t::other_process;
}

}  // namespace tovik::player
