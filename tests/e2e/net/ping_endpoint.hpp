/*
 * Serves HTTP-like requests on a background thread, one connection at a time, over a listening
 * socket whose ownership it takes. serve polls the listener in 50 ms steps so it notices stop_,
 * and hands each accepted connection to answer. answer splits the byte stream at each blank line,
 * records each header block and sends a fixed reply. The destructor sets stop_, joins the thread
 * and only then closes the listener. The test thread may read requests and connections while it
 * serves.
 */
#pragma once
// A stand-in for a streaming server's reachability endpoint: answers every request on a kept
// connection with a fixed status and records what it was asked.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test {

class ping_endpoint_t {
public:
    // listener: a socket already bound and listening (made wherever the test wants it).
    ping_endpoint_t(int listener, int status) : listener_(listener), status_(status) {
        thread_ = std::thread([this] { serve(); });
    }
    ~ping_endpoint_t() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }

    // Returns -1 when bind or listen fails; SO_REUSEADDR lets a test bind a port that an earlier
    // one has just used.
    static int listen_on(const std::string& ip, std::uint16_t port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd, 8) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }

    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int connections() const { return connections_; }

private:
    void serve() {
        while (!stop_) {
            pollfd ready{listener_, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0) {
                continue;
            }
            const int connection = accept(listener_, nullptr, nullptr);
            if (connection < 0) {
                continue;
            }
            ++connections_;
            answer(connection);
            close(connection);
        }
    }

    // Keeps the connection open until the peer closes it or stop_ is set. Bytes after the last
    // blank line wait in buffer, so a chunk that ends with a second request's first line keeps
    // that line for the next recv.
    void answer(int connection) {
        std::string buffer;
        char chunk[2048];
        while (!stop_) {
            pollfd ready{connection, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0) {
                continue;
            }
            const ssize_t got = recv(connection, chunk, sizeof chunk, 0);
            if (got <= 0) {
                return;
            }
            buffer.append(chunk, static_cast<std::size_t>(got));
            std::size_t end;
            while ((end = buffer.find("\r\n\r\n")) != std::string::npos) {
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back(buffer.substr(0, end + 4));
                }
                buffer.erase(0, end + 4);
                // A 204 gets no Content-Length; any other status gets the reason OK and an empty
                // body, so 503 is sent as HTTP/1.1 503 OK.
                const std::string reply = status_ == 204 ? "HTTP/1.1 204 No Content\r\n\r\n"
                                                         : "HTTP/1.1 " + std::to_string(status_) +
                                                               " OK\r\nContent-Length: 0\r\n\r\n";
                send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
    }

    int listener_;
    int status_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace test
