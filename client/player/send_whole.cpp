/*
 * Writes a whole message to a non-blocking socket within one deadline counted from the call.
 * Partial sends and interrupts retry, and a full buffer waits in poll for room.
 */
#include "client/player/send_whole.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace tovik::player {

int send_whole(int fd, std::string_view bytes, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a peer that went away must not take the client down with SIGPIPE.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        // A send that took no bytes is reported as EPIPE. Any error other than a full buffer ends
        // the loop with its errno.
        if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            return sent == 0 ? EPIPE : errno;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return ETIMEDOUT;
        }
        pollfd room{fd, POLLOUT, 0};
        // An interrupted poll, or one that timed out, loops back to send; an EAGAIN there then
        // meets the deadline check.
        if (::poll(&room, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace tovik::player
