#pragma once
// What the page server is told before it runs.
#include <chrono>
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
    unsigned io_threads = std::thread::hardware_concurrency();
};

}  // namespace tovik::server
