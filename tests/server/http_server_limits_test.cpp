// The server's guards against peers that hold on to it: connection caps, a deadline and a
// size limit for request heads, a cap on buffered bytes, and sockets no child inherits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/server/connection.hpp"
#include "client/server/http_server.hpp"
#include "client/server/port_probe.hpp"
#include "tests/server/raw_client.hpp"
#include "tests/server/server_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using test::raw_client_t;

const std::string index_request = "GET /html/index.html HTTP/1.1\r\nHost: x\r\n\r\n";

// An http_server_t over a small document root, run on a thread with the given configuration.
class limited_server : public ::testing::Test {
protected:
    limited_server() : root_(temp_root()) {
        test::write_file(root_ / "html/index.html", "index");
        config_.document_root = root_.string();
        config_.io_threads = 2;
        config_.idle_timeout = 20s;
        config_.on_error = [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            errors_.push_back(line);
        };
    }

    ~limited_server() override {
        if (server_) {
            server_->stop();
            thread_.join();
        }
        std::filesystem::remove_all(root_);
    }

    void start(const char* address = "127.0.0.1") {
        port_ = test::unused_port();
        config_.listeners = {{address, std::to_string(port_)}};
        server_ = std::make_unique<tovik::server::http_server_t>(config_);
        server_->listen();
        thread_ = std::thread([this] { server_->run(); });
    }

    int errors_like(const std::string& line) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(errors_.begin(), errors_.end(), line));
    }

    // True when a request on the connection is answered 200.
    static bool served(raw_client_t& client) {
        const auto answer = client.exchange(index_request);
        return answer && answer->status == 200;
    }

    // True when the server closes the connection without a word.
    static bool turned_away(raw_client_t& client) {
        client.send(index_request);  // may fail once the server has closed
        std::string received;
        return client.read_until_closed(received) && received.empty();
    }

    static std::filesystem::path temp_root() {
        static int counter = 0;
        return std::filesystem::temp_directory_path() /
               ("http_limits_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    }

    std::filesystem::path root_;
    tovik::server::server_config_t config_;
    int port_ = 0;
    std::unique_ptr<tovik::server::http_server_t> server_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> errors_;
};

TEST_F(limited_server, connections_are_capped_in_all_and_per_peer_address) {
    config_.max_connections = 5;
    config_.max_connections_per_peer = 3;
    start();
    std::vector<std::unique_ptr<raw_client_t>> first;
    for (int i = 0; i < 3; ++i) {
        first.push_back(raw_client_t::from("127.0.0.1", port_));
        ASSERT_TRUE(served(*first.back())) << i;
    }
    EXPECT_TRUE(turned_away(*raw_client_t::from("127.0.0.1", port_)))
        << "a fourth connection from one address";
    EXPECT_EQ(errors_like("server::handle_accept: too many connections, refusing more"), 1);

    // Another address has connections of its own, up to the cap on all of them.
    const auto other_a = raw_client_t::from("127.0.0.2", port_);
    const auto other_b = raw_client_t::from("127.0.0.2", port_);
    EXPECT_TRUE(served(*other_a));
    EXPECT_TRUE(served(*other_b));
    EXPECT_TRUE(turned_away(*raw_client_t::from("127.0.0.3", port_))) << "a sixth in all";

    // A connection that goes gives its place back.
    first.pop_back();
    EXPECT_TRUE(test::eventually([&] { return served(*raw_client_t::from("127.0.0.1", port_)); }));
}

// Programs that hold every place the caps allow (several source addresses, each at its cap)
// leave the client's own browser its own places.
TEST_F(limited_server, the_clients_own_processes_have_places_of_their_own) {
    config_.max_connections = 4;
    config_.max_connections_per_peer = 2;
    config_.own_connections = 2;
    // Here the "own" connections are those from 127.0.0.9.
    config_.is_own_peer = [](int fd) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size);
        return peer.sin_addr.s_addr == htonl(0x7F000009);
    };
    start();
    std::vector<std::unique_ptr<raw_client_t>> flood;
    for (const char* address : {"127.0.0.2", "127.0.0.2", "127.0.0.3", "127.0.0.3"}) {
        flood.push_back(raw_client_t::from(address, port_));
        ASSERT_TRUE(served(*flood.back())) << address;
    }
    EXPECT_TRUE(turned_away(*raw_client_t::from("127.0.0.4", port_)));
    const auto own_a = raw_client_t::from("127.0.0.9", port_);
    const auto own_b = raw_client_t::from("127.0.0.9", port_);
    EXPECT_TRUE(served(*own_a));
    EXPECT_TRUE(served(*own_b));
    EXPECT_TRUE(turned_away(*raw_client_t::from("127.0.0.9", port_))) << "past its own places";
}

TEST_F(limited_server, a_head_trickling_in_is_cut_off_at_its_deadline) {
    config_.head_timeout = 500ms;
    start();
    raw_client_t slow(port_);
    ASSERT_TRUE(slow.send("GET /html/index.html HTTP/1.1\r\n"));
    const auto began = std::chrono::steady_clock::now();
    // A header line now and then keeps the connection busy, far beyond the head's deadline.
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - began < 10s) {
        std::this_thread::sleep_for(100ms);
        closed = !slow.send("X-Slow: 1\r\n") || slow.closed_now();
    }
    EXPECT_TRUE(closed) << "the head was still being read after 10 s";
    raw_client_t prompt(port_);
    EXPECT_TRUE(served(prompt));
}

TEST_F(limited_server, heads_larger_than_their_limit_are_refused_with_431) {
    config_.max_head_bytes = 1024;
    start();
    const std::string request_line = "GET /html/index.html HTTP/1.1\r\n";
    const auto filler = [&](std::size_t head_size) {
        // A head of exactly head_size bytes, closing blank line included.
        return "X: " + std::string(head_size - request_line.size() - 4 - 3, 'f') + "\r\n";
    };
    const struct {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"at the limit", request_line + filler(1024) + "\r\n", 200},
        {"one byte over", request_line + filler(1025) + "\r\n", 431},
        {"without end", request_line + "X: " + std::string(4096, 'f'), 431},
    };
    for (const auto& entry : cases) {
        raw_client_t client(port_);
        ASSERT_TRUE(client.send(entry.request)) << entry.name;
        const auto answer = client.read_response();
        ASSERT_TRUE(answer) << entry.name;
        EXPECT_EQ(answer->status, entry.status) << entry.name;
        if (entry.status == 431) {
            EXPECT_EQ(answer->header("Connection"), "close") << entry.name;
            std::string rest;
            EXPECT_TRUE(client.read_until_closed(rest)) << entry.name;
        }
    }
}

TEST_F(limited_server, buffered_bytes_are_capped_across_connections) {
    using tovik::server::connection_t;
    config_.max_buffered_bytes = 3 * connection_t::initial_buffer_bytes + 100;
    start();
    raw_client_t a(port_);
    raw_client_t b(port_);
    raw_client_t c(port_);
    ASSERT_TRUE(served(a) && served(b) && served(c));
    raw_client_t d(port_);
    EXPECT_TRUE(turned_away(d)) << "no room for a fourth buffer";
    // A head that outgrows its first buffer needs room that is not there.
    a.send("GET /html/index.html HTTP/1.1\r\nX: " +
           std::string(connection_t::initial_buffer_bytes + 10, 'f'));
    std::string received;
    EXPECT_TRUE(a.read_until_closed(received));
    EXPECT_EQ(received, "");
    EXPECT_TRUE(served(b));
}

TEST_F(limited_server, programs_started_meanwhile_inherit_no_socket) {
    start();
    raw_client_t client(port_);
    ASSERT_TRUE(served(client));
    // The child lists its own descriptors: those it inherited from this process.
    FILE* listing = ::popen("ls -l /proc/self/fd/", "r");
    ASSERT_NE(listing, nullptr);
    std::string text;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, listing) != nullptr) {
        text += buffer;
    }
    ::pclose(listing);
    EXPECT_NE(text.find("/proc/"), std::string::npos) << text;
    EXPECT_EQ(text.find("socket:"), std::string::npos) << text;
}

}  // namespace
