/*
 * Tells whether a loopback IPv4 peer belongs to this process tree by reading /proc. The kernel's
 * TCP table gives the inode of the socket at the connection's other end. A pass over every
 * process's stat file builds the descendants of this process, and their socket inodes are searched
 * for that inode. Each call reads these tables afresh.
 */
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "client/server/peer_socket.hpp"
#include "foundation/whole_file.hpp"
#include "net/socket_table.hpp"

namespace tovik::server {

namespace {

// This process and every process below it in the process tree.
std::vector<pid_t> own_processes() {
    std::multimap<pid_t, pid_t> children;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            // Only all-digit names under /proc are processes; every other entry is skipped.
            if (pid <= 0 || *end != '\0') {
                continue;
            }
            // "pid (name) state ppid ...": the name may hold blanks and parentheses.
            const std::string stat =
                read_whole_file("/proc/" + std::string(entry->d_name) + "/stat");
            const auto close = stat.rfind(')');
            // The parent pid starts four characters after the last ')', past a blank, a one-letter
            // state and a blank. A stat too short to hold it is skipped.
            if (close == std::string::npos || close + 4 >= stat.size()) {
                continue;
            }
            const long parent = std::strtol(stat.c_str() + close + 4, nullptr, 10);
            children.emplace(static_cast<pid_t>(parent), static_cast<pid_t>(pid));
        }
        ::closedir(proc);
    }
    std::vector<pid_t> own{::getpid()};
    // This is a breadth-first walk of the parent map. own grows while it is walked, so indexes are
    // used, since push_back would invalidate iterators.
    for (std::size_t i = 0; i < own.size(); ++i) {
        const auto [first, last] = children.equal_range(own[i]);
        for (auto it = first; it != last; ++it) {
            own.push_back(it->second);
        }
    }
    return own;
}

}  // namespace

std::uint64_t peer_socket_inode(const sockaddr_in& local, const sockaddr_in& peer) {
    for (const auto& row :
         net::parse_socket_table(read_whole_file("/proc/net/tcp"), net::protocol_tcp)) {
        if (row.conn.local_addr == peer.sin_addr.s_addr &&
            row.conn.local_port == ntohs(peer.sin_port) &&
            row.conn.remote_addr == local.sin_addr.s_addr &&
            row.conn.remote_port == ntohs(local.sin_port)) {
            return row.inode;
        }
    }
    return 0;
}

bool peer_is_own_process(int fd) {
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t size = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        local.sin_family != AF_INET) {
        return false;
    }
    size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) {
        return false;
    }
    const std::uint64_t inode = peer_socket_inode(local, peer);
    // Without a matching row there is no socket to look for in any process.
    if (inode == 0) {
        return false;
    }
    for (const pid_t pid : own_processes()) {
        if (net::socket_inodes(static_cast<std::uint32_t>(pid)).contains(inode)) {
            return true;
        }
    }
    return false;
}

}  // namespace tovik::server
