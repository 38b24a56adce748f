#pragma once
// Sending on a non-blocking socket without ever leaving part of a message in the stream.
#include <chrono>
#include <string_view>

namespace tovik::player {

// Sends every byte, waiting for room in the socket's buffer up to patience in all. Returns 0,
// or the errno of the failure (ETIMEDOUT when the peer did not take the bytes in time); after
// a failure part of the bytes may have gone, so the caller must drop the connection.
int send_whole(int fd, std::string_view bytes, std::chrono::milliseconds patience);

}  // namespace tovik::player
