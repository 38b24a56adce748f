/*
 * A script decides each connection's reply, and a single thread serves connections one at a time:
 * accept, read the request, record it, call the script, wait out the delay, send or skip the
 * answer, then shut the connection down. requests_ is guarded by mutex_, while connections_ and
 * stopping_ are atomics read from the test thread. The destructor sets stopping_ and joins. Every
 * wait polls in short steps, so the thread notices stopping_ within about 20 ms.
 */
#pragma once
// A small HTTP server on loopback for client tests: each connection's request is handed to a
// script that chooses the raw answer, a delay, or a close without any answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_listener.hpp"

namespace test {

struct scripted_reply_t {
    std::string bytes;                   // sent as they are
    std::chrono::milliseconds delay{0};  // before answering
    // When set, bytes are not sent; the connection is shut down as soon as the delay ends.
    bool close_without_reply = false;
};

class scripted_server_t {
public:
    using script_t = std::function<scripted_reply_t(const std::string& request, int connection)>;

    explicit scripted_server_t(script_t script) : script_(std::move(script)) {
        const auto listener = testing_support::listen_on_loopback(16);
        listener_ = listener.fd;
        port_ = listener.port;
        // The thread starts only after listener_ and port_ are set, since serve reads them.
        thread_ = std::thread([this] { serve(); });
    }

    ~scripted_server_t() {
        // The join comes before closing the listener, so serve never polls a closed descriptor.
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }

    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Counted when a connection is accepted, before its request is read.
    int connections() const { return connections_; }
    std::vector<std::string> requests() const {
        // Returns a copy made under the lock, so the serving thread can keep appending.
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Canned answers.
    static std::string answer(int status, const std::string& reason, const std::string& body,
                              const std::string& extra_headers = {}) {
        // Always adds Content-Length and Connection: close. extra_headers must end each line with
        // \r\n. For example, answer(200, "OK", "hi") gives "HTTP/1.1 200 OK\r\nContent-Length:
        // 2\r\nConnection: close\r\n\r\nhi".
        return "HTTP/1.1 " + std::to_string(status) + " " + reason +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
               extra_headers + "\r\n" + body;
    }

private:
    static bool wait_readable(int fd, const std::atomic<bool>& stopping) {
        pollfd entry{fd, POLLIN, 0};
        while (!stopping) {
            // Polls in 20 ms steps so stopping is seen quickly. A poll error or time-out just
            // loops.
            int ready = ::poll(&entry, 1, 20);
            if (ready > 0) {
                return true;
            }
        }
        return false;
    }

    // Reads the header block and a body of the announced length.
    std::string read_request(int fd) {
        std::string request;
        char buffer[4096];
        // npos means the end of the header block has not yet been seen. Until then, reading
        // continues.
        std::size_t wanted = std::string::npos;
        while (request.size() < wanted && wait_readable(fd, stopping_)) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(n));
            const auto end = request.find("\r\n\r\n");
            if (wanted == std::string::npos && end != std::string::npos) {
                // For example, if the blank line starts at index 96, the headers are 100 bytes,
                // and Content-Length: 5000 makes wanted 5100.
                wanted = end + 4;
                const auto at = request.find("Content-Length: ");
                // The match is case sensitive and counts only inside the header block. Without it,
                // the request ends at the header block.
                if (at != std::string::npos && at < end) {
                    wanted += std::stoul(request.substr(at + 16));
                }
            }
        }
        return request;
    }

    void serve() {
        while (wait_readable(listener_, stopping_)) {
            // SOCK_CLOEXEC keeps the connection from being inherited by programs the tests exec.
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            // Connection numbers start at 1, which is what the scripts compare against.
            const int number = ++connections_;
            const std::string request = read_request(fd);
            {
                // The request is recorded before the script runs, so it is logged even when the
                // reply is a close without answer.
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            const scripted_reply_t reply = script_(request, number);
            const auto until = std::chrono::steady_clock::now() + reply.delay;
            // The delay is waited out in 10 ms steps, so destruction does not wait for the whole
            // delay.
            while (!stopping_ && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // MSG_NOSIGNAL keeps a peer that already closed from raising SIGPIPE in the test
            // process. Send errors are ignored.
            if (!reply.close_without_reply) {
                ::send(fd, reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
            }
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }

    script_t script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace test
