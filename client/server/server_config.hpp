#pragma once
// What the page server is told before it runs.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tovik::server {

struct server_config_t {
    // Receives texts such as "server::handle_accept: ..." and "request size too large...".
    std::function<void(const std::string&)> on_error;
    // (address, port) pairs to listen on, in order.
    std::vector<std::pair<std::string, std::string>> listeners;
    // Files are served from below this folder.
    std::string document_root;
    // A request (head and body) larger than this is dropped without an answer.
    std::uint32_t max_request_bytes = 5242880;
    // A connection on which nothing happens for this long is closed.
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(60);
    // A request head must be complete this long after the connection began waiting for it,
    // however slowly its bytes arrive.
    std::chrono::milliseconds head_timeout = std::chrono::seconds(10);
    // A longer head (request line and header fields) is answered 431 and the connection closed.
    std::size_t max_head_bytes = 32 * 1024;
    // Connections beyond these counts are closed as soon as they are accepted.
    std::size_t max_connections = 512;
    std::size_t max_connections_per_peer = 128;
    // Places kept beyond those caps for the client's own processes (its browser), so that
    // connections held by other programs never lock the pages out.
    std::size_t own_connections = 64;
    // Whether an accepted connection comes from the client's own processes; asked only for a
    // connection the caps would refuse. Empty: none does.
    std::function<bool(int fd)> is_own_peer;
    // Receive buffers of all connections together; a connection that would pass it is closed.
    std::size_t max_buffered_bytes = 16 * 1024 * 1024;
    unsigned io_threads = std::thread::hardware_concurrency();
};

}  // namespace tovik::server
