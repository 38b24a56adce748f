#pragma once
// A static-file HTTP/1.1 server: one I/O context per pool thread, connections handed to the
// contexts in turn, within the connection and buffer caps of its configuration. Its sockets
// are not inherited by programs the process starts.
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <memory>
#include <vector>

#include "client/server/connection.hpp"
#include "client/server/server_config.hpp"

namespace tovik::server {

class http_server_t {
public:
    // Throws std::invalid_argument "io_service_pool size is 0" for an empty pool.
    explicit http_server_t(server_config_t config);
    ~http_server_t();
    http_server_t(const http_server_t&) = delete;
    http_server_t& operator=(const http_server_t&) = delete;

    // Listens on every configured listener; throws std::system_error when one fails.
    void listen();
    // Runs the pool until stop; returns when every context has stopped.
    void run();
    // Stops every context; callable from any thread.
    void stop();

private:
    struct listener_t {
        asio::ip::tcp::acceptor acceptor;
        asio::steady_timer pause;
    };

    void accept(listener_t& listener);
    void take_connection(listener_t& listener);
    void rest(listener_t& listener);
    std::size_t next_index();

    server_config_t config_;
    served_folder_t folder_;
    shared_limits_t limits_;
    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::vector<std::unique_ptr<worker_t>> workers_;
    std::vector<std::unique_ptr<listener_t>> listeners_;
    std::atomic<std::size_t> next_{0};
};

}  // namespace tovik::server
