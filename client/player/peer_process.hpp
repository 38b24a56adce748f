#pragma once
// Which local process holds the other end of an accepted TCP connection.
#include <string_view>

namespace tovik::player {

enum class peer_t {
    named_process,  // a socket of a process with the name asked for
    other_process,  // another machine, or a live socket of some other process
    unknown,        // the peer's socket is gone already, or the tables could not be read
};

// Who is at the other end of the connected IPv4 socket fd.
peer_t identify_peer(int fd, std::wstring_view name);

}  // namespace tovik::player
