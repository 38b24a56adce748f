#pragma once
// One accepted connection: reads requests, answers each with a file or a stock reply, keeps
// the connection for the next request, and closes it when idle.
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/server/file_cache.hpp"
#include "client/server/request_parser.hpp"
#include "client/server/served_folder.hpp"
#include "client/server/server_config.hpp"
#include "client/server/shared_limits.hpp"
#include "foundation/unique_fd.hpp"

namespace tovik::server {

// State shared by the connections of one I/O thread.
struct worker_t {
    const server_config_t& config;
    const served_folder_t& folder;
    shared_limits_t& limits;
    file_cache_t cache;
};

class connection_t : public std::enable_shared_from_this<connection_t> {
public:
    // Every connection's receive buffer starts this large.
    static constexpr std::size_t initial_buffer_bytes = 8192;

    // The connection was admitted for peer, and initial_buffer_bytes were taken for it from
    // the worker's limits; it gives both back when it goes.
    connection_t(asio::ip::tcp::socket socket, worker_t& worker, std::string peer);
    ~connection_t();
    void start();

private:
    void read();
    void process();
    void answer(const request_t& request);
    void answer_file(const request_t& request, const std::string& path);
    void answer_stock(int status, bool keep_alive);
    void start_head(std::string_view status_line, bool keep_alive);
    void send(bool with_body);
    void send_from_disk();
    void finish_answer();
    void watch_idle();
    std::chrono::steady_clock::time_point deadline() const;
    void close();
    void linger();
    void touch() { last_activity_ = std::chrono::steady_clock::now(); }

    asio::ip::tcp::socket socket_;
    worker_t& worker_;
    std::string peer_;
    asio::steady_timer idle_timer_;
    std::chrono::steady_clock::time_point last_activity_;
    // While a request head is awaited, it must be complete by head_started_ + head time-out.
    bool awaiting_head_ = true;
    std::chrono::steady_clock::time_point head_started_;

    std::vector<char> buffer_;  // its size is taken from the worker's limits
    std::size_t begin_ = 0;     // first byte not yet consumed
    std::size_t end_ = 0;       // end of received bytes
    std::size_t scanned_ = 0;   // bytes after begin_ already searched for the end of a head
    std::uint64_t skip_body_ = 0;

    // The answer in progress.
    std::string head_;
    std::shared_ptr<const file_entry_t> entry_;
    const std::string* stock_body_ = nullptr;
    std::string path_;
    std::string relative_;
    unique_fd_t file_;
    std::uint64_t file_offset_ = 0;
    bool keep_alive_ = true;
    bool head_only_ = false;
    bool closed_ = false;
};

}  // namespace tovik::server
